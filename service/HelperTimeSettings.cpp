/*
 * Validates a helper's date-time settings by loading them into a settings object, then writes that
 * object's own JSON under kHelperTimeSettingsKey in the helper configuration file, keeping the
 * file's other keys when it loads.
 */
#include "service/HelperTimeSettings.h"

#include <filesystem>

#include "config/Configuration.h"
#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"

THelperTimeSettingsStore::THelperTimeSettingsStore(std::string helperConfigPath,
                                                   TFileIOManager& files, TLogger& logger)
    : m_Path(std::move(helperConfigPath)), m_Files(files), m_Logger(logger) {}

void THelperTimeSettingsStore::Store(const std::string& userId, const TJSONObject& settings) {
  // Only what reads as settings goes to the file, and in the settings' own
  // form, so a helper cannot put anything else into the service's folder.
  auto parsed = TDateTimeSettings::CreateUnitedStates();
  // Input that is not an object or that LoadFromJSON rejects is logged and dropped with the file
  // untouched.
  try {
    if (!settings.IsObject()) {
      throw EConvertError("Not a JSON object");
    }
    parsed->LoadFromJSON(settings);
  } catch (const std::exception& e) {
    m_Logger.warn("Ignored date time settings of user [" + userId +
                  "]: " + DescribeException(e, " - "));
    return;
  }
  auto json = TJSONObject::CreateObject();
  parsed->SaveToJSON(*json);
  // Parsing runs outside the lock; only the file's read-modify-write is serialised, so concurrent
  // saves cannot lose each other's changes.
  std::lock_guard lock(m_SaveLock);
  try {
    TConfigurationFile helperConfig(m_Files);
    if (std::filesystem::exists(m_Path)) {
      if (const TResult<void> loaded = helperConfig.LoadFromFile(m_Path); !loaded) {
        m_Logger.warn("Could not load helper configuration, writing it anew: " +
                      loaded.error().Text());
        // An unreadable file is replaced by one holding only these settings.
        helperConfig.Clear();
      }
    }
    helperConfig.SetValueJSON(kHelperTimeSettingsKey, std::move(json));
    helperConfig.SaveToFile(m_Path);
    m_Logger.info("Date time settings of user [" + userId +
                  "] saved for the next start: " + parsed->ToString());
  } catch (const std::exception& e) {
    m_Logger.error("Could not write helper configuration file: " + DescribeException(e, " - "));
  }
}
