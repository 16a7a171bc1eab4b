#pragma once

#include <mutex>
#include <string>

#include "foundation/json/JSON.h"

class TAdminAccount;
class TAvatar;
class TConfiguration;
class ISyncLink;
class TEventLog;
class THttpsSetup;
class TLanguageChoice;
class TMqttLink;
class TOwnHostNames;
class TPageContext;
class TPagePreparation;
class TResourceManager;
class TSettings;
class TTwitterLink;
struct TSettingsValues;
class TWebApplicationContext;
class TWebServer;

// What the settings page works with; every member must outlive it.
struct TSettingsLinks {
  TSettings& m_Settings;
  TConfiguration& m_Config;  // nodrix.cfg
  std::string m_ConfigPath;
  TAdminAccount& m_Admin;
  TAvatar& m_Avatar;
  TEventLog& m_EventLog;
  const TResourceManager& m_Resources;
  const TPagePreparation& m_Pages;
  // The linked Twitter account shown on the page; none: no Twitter link.
  const TTwitterLink* m_Twitter = nullptr;
  ISyncLink& m_Sync;
  // The aliases the page shows and saves ("hostnames").
  TOwnHostNames& m_HostNames;
  // The language of the pages ("language").
  TLanguageChoice& m_Language;
  // HTTPS ("https", "httpsPort", "tlsCert", "tlsKey").
  THttpsSetup& m_Https;
  // The MQTT link ("mqtt", "mqttUrl", ...; MqttConfig.h), applied on saving.
  TMqttLink& m_Mqtt;
};

// The settings page: "settings" (the page), its data for resources.js,
// "saveSettings", and the settings another computer sends.
//
// Secrets never leave the service: the page gets the placeholder in place
// of the stored password hash and of the SMTP password, and the placeholder
// posted back keeps the stored value. The log-in is required only with a
// complete account, so a saved file never asks for a log-in nobody can give.
//
// Threading: actions run on any request thread; saving and applying
// received settings are serialised by m_SaveLock, and the settings, the
// account and the configuration guard themselves.
class TSettingsActions {
 public:
  // Four "*", U+024F, four "*".
  static constexpr const char* kPasswordPlaceholder = "****\u024F****";

  TSettingsActions(TWebServer& server, TSettingsLinks links);

  // Registers "settings", "saveSettings" and "mqttStatus" (POST: the MQTT
  // link's status line, {"text", "failed"}, which the page asks for while
  // the link is on).
  void Register(TWebApplicationContext& application);

  // The labels and data of "resources.js?p=settings".
  void AddScriptData(int language, TJSONObject& labels, TJSONObject& data) const;

  void Settings(TPageContext& context) const;
  // {} or {"syncEnabledMsg": text} when synchronisation was just turned on;
  // {"ok": false, "fail": field, "msg": text} for a value it refuses, with
  // nothing stored: synchronisation needs a network pass phrase
  // ("syncPassphrase", shown as the placeholder once set), and a new one
  // must be strong (JudgePassPhrase).
  void SaveSettings(TPageContext& context);

  // Settings from another computer: stored, logged with the sender. The
  // account comes with them only when the sender shares the credentials;
  // otherwise this computer keeps its own (and its SMTP password).
  void ApplyReceivedSettings(const TSettings& received, const std::string& peerHost,
                             const std::string& peerAddress);

 private:
  // Stores the settings, rebuilds the account and tells the server whether
  // to ask for a log-in.
  // Stores the settings. A new password ends every log-in but the session
  // keptSessionId (the saver's; empty for settings from another computer).
  void Apply(const TSettingsValues& values, bool loginRequired, const std::string& keptSessionId);

  TWebServer& m_Server;
  TSettingsLinks m_Links;
  std::mutex m_SaveLock;
};
