#pragma once

#include <mutex>
#include <string>

#include "platform/PlatformPower.h"

class TConfiguration;
class TPageContext;
class TResourceManager;
class TSettings;
struct TSettingsValues;

// What every page action does first: browsers too old for the pages go to
// ie6.do; the others get the request parameters all pages show (version,
// computer name, help links in the request's language) and the flags
// "login.req" and "panel.dryrun" (the band that says power actions are only
// logged).
class TPagePreparation {
 public:
  TPagePreparation(std::string version, std::string computerName, TPowerMode powerMode,
                   const TResourceManager& resources);

  // False when the browser was redirected (the action then stops).
  bool Prepare(TPageContext& context) const;

  const std::string& ComputerName() const { return m_ComputerName; }
  TPowerMode PowerMode() const { return m_PowerMode; }

 private:
  const std::string m_Version;
  const std::string m_ComputerName;  // at most 15 characters
  const TPowerMode m_PowerMode;
  const TResourceManager& m_Resources;
};

// The address of the user's picture on the login page and the dashboard:
// "images/who.png" unless avatars are on; then a Gravatar image of the
// e-mail in the settings, or of a random value kept in the configuration.
// Pages show a picture from another host only when avatars are on.
//
// Threading: the random value is created once under m_Lock.
class TAvatar {
 public:
  static constexpr const char* kLocalImage = "images/who.png";
  static constexpr const char* kRandomValueKey = "avatar.random.value";

  TAvatar(TConfiguration& config, std::string configPath, const TSettings& settings);

  std::string ImageAddress();
  // Keeps the random value in step with saved settings: made when a random
  // picture is chosen, forgotten when avatars are turned off.
  void SettingsChanged(const TSettingsValues& settings);

 private:
  std::string RandomValue();

  TConfiguration& m_Config;
  const std::string m_ConfigPath;
  const TSettings& m_Settings;
  std::mutex m_Lock;
};

// https://www.gravatar.com/avatar/<md5 of the trimmed, lower-cased text>.jpg
// ?s=<size>&d=<default image>. The default images used are names
// ("identicon", "mm"), never addresses, so they need no encoding.
std::string GravatarAddress(const std::string& text, int size, const std::string& defaultImage);
