/*
 * Builds the two e-mails the program sends, the notice of a switch that acted and the settings
 * page's test mail, from text resources in a chosen language. Both bodies are lines joined with
 * CRLF and end in the same two-line signature. TSwitchNotifier holds the mail service, the
 * settings and the text sources. At each notice it reads the settings, builds the notice and hands
 * it to TMailService::SendOrQueue.
 */
#include "mail/NotificationMail.h"

#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "mail/MailService.h"
#include "mail/MimeText.h"
#include "switch/ProgrammedSwitch.h"
#include "switch/SwitchSettings.h"
#include "switch/SwitchTexts.h"

namespace {

constexpr const char* kCRLF = "\r\n";
// The longest computer name the notice shows, as the system reports names.
constexpr size_t kComputerNameLength = 15;

// Reboot and sleep have their own action line; every other action, shutdown included, uses the
// line of key "email.txt.5".
const char* ActionLineKey(TSwitchActionType action) {
  switch (action) {
    case TSwitchActionType::actionReboot:
      return "email.txt.6";
    case TSwitchActionType::actionSleep:
      return "email.txt.7";
    default:
      return "email.txt.5";
  }
}

std::string Signature(const std::string& webAddress) {
  // No CRLF follows the address, so each body ends on the web address.
  return std::string("Vantiro Nodrix,") + kCRLF + webAddress;
}

}  // namespace

std::string WebInterfaceAddress(const std::string& address, int64_t port, bool https) {
  return (https ? "https://" : "http://") + address + ":" + std::to_string(port) + "/nodrix";
}

TMailMessagePtr BuildSwitchNotification(const TMailTexts& texts, const TSettingsValues& settings,
                                        const TProgrammedSwitch& activated,
                                        const std::string& computerName,
                                        const std::string& webAddress) {
  // A language of 0 is shown in language 1, as the tests expect for English; every other value is
  // passed to the resources as it is.
  const int language = settings.m_LanguageAuto == 0 ? 1 : static_cast<int>(settings.m_LanguageAuto);
  const TResourceManager& res = texts.m_Resources;
  const TDateTime last = activated.GetLastActivation();
  auto message = std::make_unique<TMailMessage>();
  // A line break in a stored address would fail every send of the notice.
  message->m_From = StripLineBreaks(settings.m_SmtpFrom);
  message->m_Recipient = StripLineBreaks(settings.m_EmailNotifRecipient);
  // The switch name goes into the subject as it is. A line break in it is removed later, when the
  // MIME text is built.
  message->m_Subject = res.FormatString("email.subject", language, activated.GetName());
  // Lines in order: greeting, blank, computer name cut to 15 characters ("WORKSTATION-OFFICE-7"
  // becomes "WORKSTATION-OFF"), blank, name, period, action, condition, activation date and time,
  // blank, signature.
  message->m_ContentBody =
      res.GetString("email.txt.1", language) + kCRLF + kCRLF +
      res.FormatString("email.txt.2", language, computerName.substr(0, kComputerNameLength)) +
      kCRLF + kCRLF + res.FormatString("email.txt.3", language, activated.GetName()) + kCRLF +
      res.FormatString("email.txt.4", language,
                       texts.m_SwitchTexts.TimeRestrictionAsText(language, activated.GetPeriod())) +
      kCRLF + res.GetString(ActionLineKey(activated.GetAction()), language) + kCRLF +
      res.FormatString(
          "email.txt.8", language,
          texts.m_SwitchTexts.ConditionAsText(language, activated.GetCondition(), false)) +
      kCRLF +
      res.FormatString(
          "email.txt.10", language,
          texts.m_TimeSettings.FormatDate(last) + " " + texts.m_TimeSettings.FormatTime(last)) +
      kCRLF + kCRLF + Signature(webAddress);
  return message;
}

TMailMessagePtr BuildTestMail(const TResourceManager& resources, int language,
                              const std::string& from, const std::string& to,
                              const std::string& webAddress) {
  auto message = std::make_unique<TMailMessage>();
  message->m_From = from;
  message->m_Recipient = to;
  message->m_Subject = resources.GetString("test.email.subject", language);
  message->m_ContentBody = resources.GetString("test.email.line1", language) + kCRLF + kCRLF +
                           resources.GetString("test.email.line2", language) + kCRLF +
                           resources.GetString("test.email.line3", language) + kCRLF + kCRLF +
                           Signature(webAddress);
  return message;
}

// TMailTexts holds only references, so the resources, switch texts and time settings must outlive
// the notifier.
TSwitchNotifier::TSwitchNotifier(TMailService& mail, const TSettings& settings, TMailTexts texts,
                                 std::function<std::string()> computerName,
                                 std::function<std::string()> webAddress)
    : m_Mail(mail),
      m_Settings(settings),
      m_Texts(texts),
      m_ComputerName(std::move(computerName)),
      m_WebAddress(std::move(webAddress)) {}

// Settings are read anew at each notice, so turning notices on or off takes effect at the next
// switch. The computer name and web address functions are also called only for notices that are
// sent.
void TSwitchNotifier::Notify(const TProgrammedSwitch& activated) {
  const TSettingsValues settings = m_Settings.GetValues();
  if (!settings.m_EmailNotificationsOn) {
    return;
  }
  // With the notification time-out a failed attempt ends soon; SendOrQueue then decides whether
  // the message is queued.
  m_Mail.SendOrQueue(
      BuildSwitchNotification(m_Texts, settings, activated, m_ComputerName(), m_WebAddress()),
      TMailService::kNotificationTimeoutSeconds);
}
