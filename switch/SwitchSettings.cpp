/*
 * Keeps the application settings behind one mutex and maps every field to a JSON key through one
 * table, kSettingsKeys. Loading, saving, the shared save, the merge of received settings and the
 * debug text all walk that table in order. Each row pairs a key with a pointer to a
 * TSettingsValues member, held in a variant, so the visit helpers choose the JSON call by the
 * member's type at compile time. JSON work runs on a copy taken or stored in one locked step, not
 * on the live fields. The Secret, Credential and Local flags decide masking, what the shared form
 * leaves out and what the merge restores.
 */
#include "switch/SwitchSettings.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "config/Configuration.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/NoDestructor.h"
#include "switch/SecretText.h"

namespace {

using TSettingsField = std::variant<std::string TSettingsValues::*, bool TSettingsValues::*,
                                    int64_t TSettingsValues::*>;

// Filled by aggregate initialisation in member order, so {key, field, false, true} marks a
// credential and {key, field, false, false, true} a local field. Flags left out stay false. Every
// visitor below treats any member type that is neither std::string nor bool as a number.
struct TSettingsKey {
  const char* Key;
  TSettingsField Field;
  bool Secret = false;      // masked in ToString
  bool Credential = false;  // shared only with m_SyncCredentials
  bool Local = false;       // never shared: this computer's own choice
};

// Every field, in the order of the JSON form.
const TSettingsKey kSettingsKeys[] = {
    {"default.switch.button", &TSettingsValues::m_DefaultSwitchButton},
    {"login.required", &TSettingsValues::m_LoginRequired},
    // The hash means nothing without its salt and name: they travel together.
    {"user.name", &TSettingsValues::m_UserName, false, true},
    {"user.passw", &TSettingsValues::m_UserPassw, true, true},
    {"user.salt", &TSettingsValues::m_UserSalt, false, true},
    {"email.notifications.enabled", &TSettingsValues::m_EmailNotificationsOn},
    // So is the mail account: its password must not go to another server.
    {"smtp.server", &TSettingsValues::m_SmtpServer, false, true},
    {"smtp.serverport", &TSettingsValues::m_SmtpServerPort, false, true},
    {"smtp.username", &TSettingsValues::m_SmtpUsername, false, true},
    {"smtp.password", &TSettingsValues::m_SmtpPassword, true, true},
    {"smtp.ssl", &TSettingsValues::m_SmtpSSL, false, true},
    {"smtp.from", &TSettingsValues::m_SmtpFrom},
    {"email.send.to", &TSettingsValues::m_EmailNotifRecipient},
    {"avatar.enabled", &TSettingsValues::m_AvatarEnabled},
    {"avatar.email", &TSettingsValues::m_AvatarEmail},
    {"avatar.random", &TSettingsValues::m_AvatarRandom},
    {"settings.synchronization", &TSettingsValues::m_SettingsSync},
    {"switches.synchronization", &TSettingsValues::m_SwitchesSync},
    {"allow.user.cancel.shutdown", &TSettingsValues::m_AllowUserCancelShutdown},
    // Whether the other computers may switch this one off is not theirs to set.
    {"allow.remote.actions", &TSettingsValues::m_AllowRemoteActions, false, false, true},
    {"settings.hibernate", &TSettingsValues::m_Hibernate},
    {"language.autodetected", &TSettingsValues::m_LanguageAuto},
    {"respect.inhibitors", &TSettingsValues::m_RespectInhibitors},
    {"inhibit.max.wait.minutes", &TSettingsValues::m_InhibitMaxWaitMinutes},
    {"sync.credentials", &TSettingsValues::m_SyncCredentials},
};

// Passes the field's current value as the fallback, so a missing key leaves the field as it is. In
// LoadFromJSON that value is the default of a fresh TSettingsValues. values is non-const here, so
// removing the reference alone gives the plain member type.
void ReadField(const TJSONObject& object, const TSettingsKey& key, TSettingsValues& values) {
  std::visit(
      [&](auto field) {
        using T = std::remove_reference_t<decltype(values.*field)>;
        if constexpr (std::is_same_v<T, std::string>) {
          values.*field = object.GetValueString(key.Key, values.*field);
        } else if constexpr (std::is_same_v<T, bool>) {
          values.*field = object.GetValueBoolean(key.Key, values.*field);
        } else {
          values.*field = object.GetValueNumber(key.Key, values.*field);
        }
      },
      key.Field);
}

// values is const, so values.*field is a const reference, and std::remove_cvref_t is needed for
// the is_same checks to match; without it, strings and bools would reach the number branch.
void WriteField(TJSONObject& object, const TSettingsKey& key, const TSettingsValues& values) {
  std::visit(
      [&](auto field) {
        using T = std::remove_cvref_t<decltype(values.*field)>;
        if constexpr (std::is_same_v<T, std::string>) {
          object.SetValueString(key.Key, values.*field);
        } else if constexpr (std::is_same_v<T, bool>) {
          object.SetValueBoolean(key.Key, values.*field);
        } else {
          object.SetValueNumber(key.Key, values.*field);
        }
      },
      key.Field);
}

// Secret strings go through MaskSecret, booleans become True or False, and numbers are written in
// decimal, so the default salt shows as -1.
std::string FieldText(const TSettingsKey& key, const TSettingsValues& values) {
  return std::visit(
      [&](auto field) -> std::string {
        using T = std::remove_cvref_t<decltype(values.*field)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return key.Secret ? MaskSecret(values.*field) : values.*field;
        } else if constexpr (std::is_same_v<T, bool>) {
          return values.*field ? "True" : "False";
        } else {
          return std::to_string(values.*field);
        }
      },
      key.Field);
}

}  // namespace

// A function-local static is constructed once, even when the first calls race. TNoDestructor keeps
// it from being destroyed at exit.
TSettings& TSettings::Instance() {
  static TNoDestructor<TSettings> settings;
  return *settings;
}

TSettingsValues TSettings::GetValues() const {
  TMutexLock lock(m_Lock);
  return m_Values;
}

void TSettings::SetValues(const TSettingsValues& values) {
  TMutexLock lock(m_Lock);
  m_Values = values;
}

void TSettings::Update(const std::function<void(TSettingsValues& values)>& change) {
  TMutexLock lock(m_Lock);
  change(m_Values);
}

// Self-assignment is skipped. Otherwise the copy is taken under other's lock and stored under this
// object's lock, one at a time, so two objects assigning to each other do not wait on each other.
void TSettings::Assign(const TSettings& other) {
  if (&other != this) {
    SetValues(other.GetValues());
  }
}

void TSettings::LoadFromJSON(const TJSONObject* object) {
  if (object == nullptr || !object->IsObject()) {
    throw Exception("Unable to load settings");
  }
  // Starts from defaults rather than from m_Values, so an absent key resets its field:
  // {"smtp.serverport":587} leaves every other field at its default. A type error raised inside
  // the loop skips SetValues, so the stored settings stay as they were.
  TSettingsValues values;
  for (const TSettingsKey& key : kSettingsKeys) {
    ReadField(*object, key, values);
  }
  SetValues(values);
}

void TSettings::SaveToJSON(TJSONObject* object) const {
  if (object == nullptr || !object->IsObject()) {
    throw Exception("Unable to save settings");
  }
  const TSettingsValues values = GetValues();
  for (const TSettingsKey& key : kSettingsKeys) {
    WriteField(*object, key, values);
  }
}

void TSettings::SaveSharedToJSON(TJSONObject* object) const {
  if (object == nullptr || !object->IsObject()) {
    throw Exception("Unable to save settings");
  }
  const TSettingsValues values = GetValues();
  for (const TSettingsKey& key : kSettingsKeys) {
    // With m_SyncCredentials false, the eight credential rows and allow.remote.actions are left
    // out, which writes 16 of the 25 keys; with it true, 24 keys are written. sync.credentials
    // itself is always written, so the receiver can tell which case it got.
    if (!key.Local && (!key.Credential || values.m_SyncCredentials)) {
      WriteField(*object, key, values);
    }
  }
}

void KeepOwnValues(TSettingsValues& received, const TSettingsValues& own) {
  // A received form without sync.credentials loads it as false, so a sender that sent no flag also
  // leaves the own credentials in place.
  const bool credentialsSent = received.m_SyncCredentials;
  for (const TSettingsKey& key : kSettingsKeys) {
    // Restores exactly the rows that the sender's shared form left out, replacing the defaults
    // LoadFromJSON put there, such as an empty name with salt -1.
    if (key.Local || (key.Credential && !credentialsSent)) {
      std::visit([&](auto field) { received.*field = own.*field; }, key.Field);
    }
  }
}

void TSettings::LoadFromConfiguration(const TConfiguration& configuration) {
  if (TJSONObjectPtr object = configuration.GetValueJSON(TSettings::kConfigurationKey)) {
    LoadFromJSON(object.get());
  }
}

void TSettings::SaveToConfiguration(TConfiguration& configuration,
                                    const std::string& filePath) const {
  // A fresh object replaces the stored one whole, while other configuration keys stay.
  // SetValueJSON runs before SaveToFile, so if the file write raises, the configuration in memory
  // already holds the new settings.
  TJSONObjectPtr object = TJSONObject::CreateObject();
  SaveToJSON(object.get());
  configuration.SetValueJSON(TSettings::kConfigurationKey, std::move(object));
  configuration.SaveToFile(filePath);
}

std::unique_ptr<TEntityObject> TSettings::Clone() const {
  // The clone gets a copy of the values and its own mutex, so later changes to either object do
  // not reach the other.
  return std::make_unique<TSettings>(GetValues());
}

std::string TSettings::ToString() const {
  const TSettingsValues values = GetValues();
  // &key == kSettingsKeys holds only for the first row, so a separator precedes every later entry:
  // [default.switch.button=shutdown, login.required=False, ...].
  std::string text = "Settings@" + ObjectAddress(this) + "[";
  for (const TSettingsKey& key : kSettingsKeys) {
    text += std::string(&key == kSettingsKeys ? "" : ", ") + key.Key + "=" + FieldText(key, values);
  }
  return text + "]";
}
