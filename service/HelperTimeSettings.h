#pragma once

#include <mutex>
#include <string>

class TFileIOManager;
class TJSONObject;
class TLogger;

// Where helper.cfg keeps the user's date and time formats.
constexpr const char* kHelperTimeSettingsKey = "time.settings";

// Keeps the date-time settings a helper reports when it starts in helper.cfg
// of the data folder, which the service reads at its next start. The helper
// cannot write there itself: the data folder is private to the service.
//
// Threading: Store may be called from any thread; saves are serialised.
class THelperTimeSettingsStore {
 public:
  // helper.cfg is written through files.
  THelperTimeSettingsStore(std::string helperConfigPath, TFileIOManager& files, TLogger& logger);

  // Saves the settings in their own form when they read as date-time
  // settings; others are ignored with a warning.
  void Store(const std::string& userId, const TJSONObject& settings);

 private:
  const std::string m_Path;
  TFileIOManager& m_Files;
  TLogger& m_Logger;
  std::mutex m_SaveLock;  // one save of helper.cfg at a time
};
