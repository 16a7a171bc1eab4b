/*
 * Holds the SMTP server settings and the built-in presets of the known mail providers.
 * kProviderKeys maps each TMailProvider ordinal to its stored key, and kPresets gives each
 * provider other than Custom its host, port, example address and display name. ForMailProvider
 * turns the presets into shared TSmtpSettings objects, built once. LoadFromJSON, SaveToJSON and
 * SmtpProvidersJSON convert settings to and from the JSON the settings store and page use.
 */
#include "mail/SmtpSettings.h"

#include <array>

#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/TextCase.h"

namespace {

// Position is the TMailProvider ordinal, Custom at 0 to AOL at 5; a new provider must be added
// here at the same position as in the enum.
constexpr std::array<const char*, 6> kProviderKeys = {"custom", "gmail",    "yahoo",
                                                      "live",   "fastmail", "aol"};

// One provider's preset; every preset is made with SSL on.
struct TPreset {
  TMailProvider m_Provider;
  const char* m_Host;  // the provider's public submission host
  int64_t m_Port;
  const char* m_ExampleAddress;
  const char* m_DisplayName;  // the name users know the service by, in every language
};

// Public facts; nothing here is ever contacted by a test.
constexpr std::array<TPreset, 5> kPresets = {{
    {TMailProvider::Gmail, "smtp.gmail.com", 587, "user@gmail.com", "Gmail"},
    {TMailProvider::Yahoo, "smtp.mail.yahoo.com", 587, "user@yahoo.com", "Yahoo Mail"},
    {TMailProvider::Live, "smtp-mail.outlook.com", 587, "user@outlook.com",
     "Outlook.com (Hotmail, Live)"},
    {TMailProvider::FastMail, "smtp.fastmail.com", 465, "user@fastmail.com", "Fastmail"},
    {TMailProvider::AOL, "smtp.aol.com", 587, "user@aol.com", "AOL Mail"},
}};

// Compared with SameText against each key in turn. A key that matches none, "" included, gives
// Custom, and so does "custom" itself.
TMailProvider ProviderOfKey(std::string_view key) {
  for (size_t i = 0; i < kProviderKeys.size(); ++i) {
    if (SameText(key, kProviderKeys[i])) {
      return static_cast<TMailProvider>(i);
    }
  }
  return TMailProvider::Custom;
}

}  // namespace

// An ordinal outside the table gives "custom" instead of reading past the array.
const char* MailProviderKey(TMailProvider provider) {
  const auto index = static_cast<size_t>(provider);
  return index < kProviderKeys.size() ? kProviderKeys[index] : kProviderKeys[0];
}

// m_Name is always derived from the provider, so a settings object cannot carry a key that
// disagrees with it.
TSmtpSettings::TSmtpSettings(std::string host, int64_t port, bool ssl, TMailProvider provider)
    : m_Host(std::move(host)),
      m_Port(port),
      m_SSL(ssl),
      m_Provider(provider),
      m_Name(MailProviderKey(provider)) {}

// The static array is built once, at the first call; the language makes that first build run only
// once even with concurrent callers.
const TSmtpSettings& TSmtpSettings::ForMailProvider(TMailProvider provider) {
  static const std::array<TSmtpSettings, kPresets.size()> presets = [] {
    auto make = [](const TPreset& p) {
      return TSmtpSettings(p.m_Host, p.m_Port, true, p.m_Provider);
    };
    // TSmtpSettings has no default constructor, so this list must name every entry of kPresets.
    return std::array<TSmtpSettings, kPresets.size()>{make(kPresets[0]), make(kPresets[1]),
                                                      make(kPresets[2]), make(kPresets[3]),
                                                      make(kPresets[4])};
  }();
  // Custom has no entry, so it and any unknown ordinal fall through to the exception, e.g.
  // "Invalid mail provider: 0".
  for (const TSmtpSettings& preset : presets) {
    if (preset.m_Provider == provider) {
      return preset;
    }
  }
  throw Exception("Invalid mail provider: " + std::to_string(static_cast<int>(provider)));
}

TSmtpSettings TSmtpSettings::LoadFromJSON(const TJSONObject* json) {
  // Null and anything that is not an object, such as an array, a string or null, raise the
  // exception rather than giving defaults.
  if (json == nullptr || !json->IsObject()) {
    throw Exception("Unable to read mail settings");
  }
  // Only the provider key is stored, not the ordinal. An unknown key loads as Custom while keeping
  // the stored host and port.
  return TSmtpSettings(json->GetValueString("host", ""), json->GetValueNumber("port", -1),
                       json->GetValueBoolean("ssl", false),
                       ProviderOfKey(json->GetValueString("provider", "")));
}

TJSONObjectPtr TSmtpSettings::SaveToJSON() const {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  // Members are written in this order, which is the order Serialize shows: provider, host, port,
  // ssl.
  json->SetValueString("provider", m_Name);
  json->SetValueString("host", m_Host);
  json->SetValueNumber("port", m_Port);
  json->SetValueBoolean("ssl", m_SSL);
  return json;
}

std::unique_ptr<TEntityObject> TSmtpSettings::Clone() const {
  return std::make_unique<TSmtpSettings>(*this);
}

std::string TSmtpSettings::ToString() const {
  // Address first, then all four values; the list ends in ", ]".
  return "SmtpSettings@" + ObjectAddress(this) + "[Provider: " + m_Name + ", Host: " + m_Host +
         ", Port: " + std::to_string(m_Port) + ", SSL: " + (m_SSL ? "True" : "False") + ", ]";
}

// Goes through kPresets rather than the provider keys, so custom, which has no preset, gets no
// entry.
TJSONObjectPtr SmtpProvidersJSON() {
  TJSONObjectPtr providers = TJSONObject::CreateObject();
  for (const TPreset& preset : kPresets) {
    // Host, port and SSL are read from the shared preset, so they match ForMailProvider exactly.
    const TSmtpSettings& settings = TSmtpSettings::ForMailProvider(preset.m_Provider);
    TJSONObjectPtr entry = TJSONObject::CreateObject();
    entry->SetValueString("host", settings.GetHost());
    entry->SetValueNumber("port", settings.GetPort());
    entry->SetValueBoolean("ssl", settings.GetSSL());
    entry->SetValueString("email", preset.m_ExampleAddress);
    entry->SetValueString("name", preset.m_DisplayName);
    // Keyed by the provider key ("gmail"), while "name" holds what the page shows.
    providers->SetValue(settings.GetName(), std::move(entry));
  }
  return providers;
}
