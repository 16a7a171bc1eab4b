/*
 * Serves the "testNotification" action. The handler reads the posted SMTP fields into a
 * TTestMailForm and passes it to TestNotification, which answers with a JSON object of "ok" and
 * "msg". TestNotification rejects line breaks in the server, user, sender and recipient fields. It
 * then builds a sender from the form, the password that Password resolves and the configured CA
 * file, and sends one test mail. A failed send is turned into a localized message according to the
 * sender's last error type. The form's values are used only for this send.
 */
#include "webapp/MailActions.h"

#include "config/Configuration.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/runtime/TextCase.h"
#include "mail/MailSender.h"
#include "mail/MimeText.h"
#include "mail/NotificationMail.h"
#include "switch/SwitchSettings.h"
#include "webapp/FormValues.h"
#include "webapp/SettingsActions.h"
#include "webserver/HttpRequest.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

constexpr const char* kCAFileKey = "smtp.cafile";

// Every reply has this one shape, for a success and for a failure alike.
TJSONObjectPtr Answer(bool ok, std::string message) {
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueBoolean("ok", ok);
  answer->SetValueString("msg", std::move(message));
  return answer;
}

}  // namespace

TMailActions::TMailActions(const TConfiguration& config, const TSettings& settings,
                           const TResourceManager& resources,
                           std::function<std::string()> webAddress)
    : m_Config(config),
      m_Settings(settings),
      m_Resources(resources),
      m_WebAddress(std::move(webAddress)) {}

void TMailActions::Register(TWebServer& server, TWebApplicationContext& application) {
  server.RegisterActionEvent(
      application, "testNotification", {THttpMethod::hmPOST},
      [this](TWebServer&, TPageContext& context) {
        const THttpRequest& request = context.GetRequest();
        const TTestMailForm form{request.GetFormParameter("smtpServer"),
                                 FormInt64(request, "smtpPort", 25),
                                 request.GetFormParameter("smtpUser"),
                                 request.GetFormParameter("smtpPwd"),
                                 LenientBoolean(request.GetFormParameter("smtpSsl")),
                                 request.GetFormParameter("smtpFrom"),
                                 request.GetFormParameter("smtpTo")};
        TJSONObjectPtr answer = TestNotification(request.GetLanguageId(), form);
        context.SetJSONResponse(answer);
      });
}

std::string TMailActions::Password(const TTestMailForm& form) const {
  // Any value other than the placeholder is used as typed, an empty one included.
  if (form.m_Password != TSettingsActions::kPasswordPlaceholder) {
    return form.m_Password;
  }
  const TSettingsValues stored = m_Settings.GetValues();
  const bool sameAccount =
      Trim(form.m_Server) == Trim(stored.m_SmtpServer) && form.m_User == stored.m_SmtpUsername;
  return sameAccount ? stored.m_SmtpPassword : "";
}

TJSONObjectPtr TMailActions::TestNotification(int language, const TTestMailForm& form) const {
  // The check runs before any sender is built, so a value with a line break never reaches an SMTP
  // server. The password is not checked.
  for (const std::string* value : {&form.m_Server, &form.m_User, &form.m_From, &form.m_To}) {
    if (!IsSafeHeaderValue(*value)) {
      return Answer(false, m_Resources.FormatString("testing.smtp.msg.error", language,
                                                    "line breaks are not allowed"));
    }
  }
  TMailSender sender(TSmtpAccount{std::string(Trim(form.m_Server)), form.m_Port, form.m_User,
                                  Password(form), form.m_SSL,
                                  m_Config.GetValueString(kCAFileKey, "")});
  const TMailMessagePtr message =
      BuildTestMail(m_Resources, language, form.m_From, form.m_To, m_WebAddress());
  const TResult<void> sent = sender.SendMessage(*message, 0);
  if (sent) {
    return Answer(true, m_Resources.GetString("testing.smtp.msg.ok", language));
  }
  const std::string& error = sent.error().m_Message;
  // Connection failures get a text of their own. SMTP replies add their enhanced status code, and
  // every other error type uses the generic text.
  switch (sender.GetLastErrorType()) {
    case TMailErrorType::meConnection:
      return Answer(false,
                    m_Resources.FormatString("testing.smtp.msg.error.connection", language, error));
    case TMailErrorType::meSMTP: {
      const std::string& code = sender.GetLastErrorEnhancedCode();
      // Example: error "Mailbox unknown" with code "5.1.1" gives "Mailbox unknown (5.1.1)". With
      // no error text only the code shows, and with no code only the error.
      const std::string text =
          code.empty() ? error : (error.empty() ? code : error + " (" + code + ")");
      return Answer(false, m_Resources.FormatString("testing.smtp.msg.error", language, text));
    }
    default:
      return Answer(false, m_Resources.FormatString("testing.smtp.msg.error", language, error));
  }
}
