#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Runtime.h"

class TConfiguration;
class TJSONObject;

// The values of the application settings: a plain copy with the defaults of
// a new object, which are also the defaults of keys missing on reading.
struct TSettingsValues {
  std::string m_DefaultSwitchButton = "shutdown";  // "shutdown", "reboot" or "sleep"
  bool m_LoginRequired = false;
  std::string m_UserName;   // the administrator
  std::string m_UserPassw;  // password hash
  int64_t m_UserSalt = -1;  // -1 with an empty name or hash: no administrator
  bool m_EmailNotificationsOn = false;
  std::string m_SmtpServer;
  int64_t m_SmtpServerPort = 25;
  std::string m_SmtpUsername;
  std::string m_SmtpPassword;  // in clear; nodrix.cfg itself is encrypted
  bool m_SmtpSSL = false;
  std::string m_SmtpFrom;
  std::string m_EmailNotifRecipient;
  bool m_AvatarEnabled = false;
  std::string m_AvatarEmail;
  bool m_AvatarRandom = false;
  bool m_SettingsSync = false;
  bool m_SwitchesSync = false;
  bool m_AllowUserCancelShutdown = false;  // a 60-second countdown with Cancel first
  bool m_AllowRemoteActions = false;       // other computers may ask for power actions
  bool m_Hibernate = false;                // sleep hibernates
  int64_t m_LanguageAuto = 1;              // language of the e-mails; 0 counts as 1
  bool m_RespectInhibitors = true;         // switches wait for programs' block locks
  int64_t m_InhibitMaxWaitMinutes = 120;   // ... at most this long, then give up this time
  bool m_SyncCredentials = false;          // the credentials travel with the settings

  bool operator==(const TSettingsValues&) const = default;
};

// Settings from another computer keep this computer's own values of what
// never travels ("allow.remote.actions": each computer decides for itself)
// and, when they came without the credentials, its own (own's log-in name,
// password hash and salt, and its mail account: SMTP server, port, user,
// password and SSL, replace received's) instead of blanking or mixing them.
void KeepOwnValues(TSettingsValues& received, const TSettingsValues& own);

// The application settings that the settings page edits, stored as one JSON
// object under "nodrix.settings" in the main configuration.
//
// Threading: shared by web requests, the switch engine and the
// synchronisation manager. Every operation holds m_Lock, so each read is a
// consistent copy and each change one step; a caller that changes several
// fields together uses Update. Saves to the configuration are serialised by
// the caller (the application core).
class TSettings : public TEntityObject {
 public:
  // Where the configuration keeps the settings.
  static constexpr const char* kConfigurationKey = "nodrix.settings";

  // The process's settings, created on first use; they live until the
  // program ends.
  static TSettings& Instance();

  TSettings() = default;
  explicit TSettings(const TSettingsValues& values) : m_Values(values) {}

  TSettingsValues GetValues() const;
  void SetValues(const TSettingsValues& values);
  // One field: settings.Get(&TSettingsValues::m_Hibernate).
  template <class T>
  T Get(T TSettingsValues::*field) const {
    TMutexLock lock(m_Lock);
    return m_Values.*field;
  }
  template <class T>
  void Set(T TSettingsValues::*field, std::type_identity_t<T> value) {
    TMutexLock lock(m_Lock);
    m_Values.*field = std::move(value);
  }
  // Runs change on the fields under the lock. change must not call back into
  // this object.
  void Update(const std::function<void(TSettingsValues& values)>& change);

  // Copies every field of other.
  void Assign(const TSettings& other);

  // Reads every key; a missing key gives its default. Raises Exception
  // "Unable to load settings" when object is none or not a JSON object, and
  // the JSON layer's type error for a value of the wrong type; the settings
  // are unchanged then.
  void LoadFromJSON(const TJSONObject* object);
  // Writes every key in declaration order. Raises Exception "Unable to save
  // settings" when object is none or not a JSON object.
  void SaveToJSON(TJSONObject* object) const;
  // What travels to the other computers: as SaveToJSON, but the credentials
  // (the administrator's name, password hash and salt, and the SMTP
  // password) only when m_SyncCredentials is on, and never what each
  // computer decides for itself ("allow.remote.actions").
  void SaveSharedToJSON(TJSONObject* object) const;

  // Loads the object stored under "nodrix.settings"; without one the
  // settings stay as they are.
  void LoadFromConfiguration(const TConfiguration& configuration);
  // Stores the settings under "nodrix.settings" and saves the configuration
  // to filePath (raising what the file layer raises).
  void SaveToConfiguration(TConfiguration& configuration, const std::string& filePath) const;

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // "Settings@ADDRESS[key=value, ...]" in JSON key order; the password hash
  // and the SMTP password appear masked.
  std::string ToString() const override;

 private:
  mutable TMutex m_Lock;
  TSettingsValues m_Values NODRIX_GUARDED_BY(m_Lock);
};
