#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mail/MailMessage.h"

class TDateTimeSettings;
class TMailService;
class TProgrammedSwitch;
class TResourceManager;
class TSettings;
class TSwitchTexts;
struct TSettingsValues;

// "http://<address>:<port>/nodrix" ("https://..." with https), the web
// interface named in e-mails.
std::string WebInterfaceAddress(const std::string& address, int64_t port, bool https = false);

// What the texts of the e-mails are made from.
struct TMailTexts {
  const TResourceManager& m_Resources;
  const TSwitchTexts& m_SwitchTexts;
  const TDateTimeSettings& m_TimeSettings;
};

// The notice of a switch that acts, from the settings' sender to their
// recipient, in the settings' language. computerName is cut to 15
// characters.
TMailMessagePtr BuildSwitchNotification(const TMailTexts& texts, const TSettingsValues& settings,
                                        const TProgrammedSwitch& activated,
                                        const std::string& computerName,
                                        const std::string& webAddress);

// The test e-mail of the settings page.
TMailMessagePtr BuildTestMail(const TResourceManager& resources, int language,
                              const std::string& from, const std::string& to,
                              const std::string& webAddress);

// Sends the notice of a switch that acts when the settings ask for notices:
// at once with the short time-out, queued when that fails. The settings are
// read at each notice.
class TSwitchNotifier {
 public:
  TSwitchNotifier(TMailService& mail, const TSettings& settings, TMailTexts texts,
                  std::function<std::string()> computerName,
                  std::function<std::string()> webAddress);

  void Notify(const TProgrammedSwitch& activated);

 private:
  TMailService& m_Mail;
  const TSettings& m_Settings;
  const TMailTexts m_Texts;
  const std::function<std::string()> m_ComputerName;
  const std::function<std::string()> m_WebAddress;
};
