#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Runtime.h"

// The mail providers with a preset; the numbers are stored in settings.
enum class TMailProvider : int { Custom, Gmail, Yahoo, Live, FastMail, AOL };

// "custom", "gmail", ... in the order of TMailProvider.
const char* MailProviderKey(TMailProvider provider);

// An SMTP server: host, port, SSL, and the provider it is the preset of
// ("custom" for one the user typed). Immutable once made, so the shared
// presets may be read from any thread.
class TSmtpSettings : public TEntityObject {
 public:
  TSmtpSettings(std::string host, int64_t port, bool ssl,
                TMailProvider provider = TMailProvider::Custom);

  // The shared preset of a provider; Custom (or an unknown value) raises
  // Exception "Invalid mail provider: <ordinal>".
  static const TSmtpSettings& ForMailProvider(TMailProvider provider);
  // Raises Exception "Unable to read mail settings" unless json is an
  // object; an unknown or missing provider is Custom, a missing host empty,
  // a missing port -1 and a missing ssl false.
  static TSmtpSettings LoadFromJSON(const TJSONObject* json);
  // {"provider", "host", "port", "ssl"} in that order.
  TJSONObjectPtr SaveToJSON() const;

  const std::string& GetHost() const { return m_Host; }
  int64_t GetPort() const { return m_Port; }
  bool GetSSL() const { return m_SSL; }
  TMailProvider GetProvider() const { return m_Provider; }
  const std::string& GetName() const { return m_Name; }

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // "SmtpSettings@ADDRESS[Provider: gmail, Host: ..., Port: 587, SSL: True, ]".
  std::string ToString() const override;

 private:
  std::string m_Host;
  int64_t m_Port;
  bool m_SSL;
  TMailProvider m_Provider;
  std::string m_Name;
};

// The presets as the settings page takes them: one member per provider
// except custom, keyed by its key, each {"host", "port", "ssl", "email",
// "name"} where "email" is an example address at the provider's mail domain
// and "name" what the page shows ("Gmail", not the key "gmail").
TJSONObjectPtr SmtpProvidersJSON();
