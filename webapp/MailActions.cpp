#include "webapp/MailActions.h"

#include <charconv>

#include "config/Configuration.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/runtime/TextCase.h"
#include "mail/MailSender.h"
#include "mail/MimeText.h"
#include "mail/NotificationMail.h"
#include "webserver/HttpRequest.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

constexpr const char* kCAFileKey = "smtp.cafile";

// "true"/"false" in any case, or a number (not 0 is true); anything else is
// false.
bool LenientBoolean(std::string_view text) {
  const std::string_view value = Trim(text);
  if (SameText(value, "true")) {
    return true;
  }
  double number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  return error == std::errc() && end == value.data() + value.size() && number != 0;
}

int64_t IntegerOr(std::string_view text, int64_t fallback) {
  const std::string_view value = Trim(text);
  int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  return error == std::errc() && end == value.data() + value.size() ? number : fallback;
}

TJSONObjectPtr Answer(bool ok, std::string message) {
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueBoolean("ok", ok);
  answer->SetValueString("msg", std::move(message));
  return answer;
}

}  // namespace

TMailActions::TMailActions(const TConfiguration& config, const TResourceManager& resources,
                           std::function<std::string()> webAddress)
    : m_Config(config), m_Resources(resources), m_WebAddress(std::move(webAddress)) {}

void TMailActions::Register(TWebServer& server, TWebApplicationContext& application) {
  server.RegisterActionEvent(
      application, "testNotification", {THttpMethod::hmPOST},
      [this](TWebServer&, TPageContext& context) {
        const THttpRequest& request = context.GetRequest();
        const TTestMailForm form{request.GetFormParameter("smtpServer"),
                                 IntegerOr(request.GetFormParameter("smtpPort"), 25),
                                 request.GetFormParameter("smtpUser"),
                                 request.GetFormParameter("smtpPwd"),
                                 LenientBoolean(request.GetFormParameter("smtpSsl")),
                                 request.GetFormParameter("smtpFrom"),
                                 request.GetFormParameter("smtpTo")};
        TJSONObjectPtr answer = TestNotification(request.GetLanguageId(), form);
        context.SetJSONResponse(answer);
      });
}

TJSONObjectPtr TMailActions::TestNotification(int language, const TTestMailForm& form) const {
  for (const std::string* value : {&form.m_Server, &form.m_User, &form.m_From, &form.m_To}) {
    if (!IsSafeHeaderValue(*value)) {
      return Answer(false, m_Resources.FormatString("testing.smtp.msg.error", language,
                                                    "line breaks are not allowed"));
    }
  }
  TMailSender sender(TSmtpAccount{std::string(Trim(form.m_Server)), form.m_Port, form.m_User,
                                  form.m_Password, form.m_SSL,
                                  m_Config.GetValueString(kCAFileKey, "")});
  const TMailMessagePtr message =
      BuildTestMail(m_Resources, language, form.m_From, form.m_To, m_WebAddress());
  if (sender.SendMessage(*message, 0)) {
    return Answer(true, m_Resources.GetString("testing.smtp.msg.ok", language));
  }
  const std::string& error = sender.GetLastError();
  switch (sender.GetLastErrorType()) {
    case TMailErrorType::meConnection:
      return Answer(false,
                    m_Resources.FormatString("testing.smtp.msg.error.connection", language, error));
    case TMailErrorType::meSMTP: {
      const std::string& code = sender.GetLastErrorEnhancedCode();
      const std::string text =
          code.empty() ? error : (error.empty() ? code : error + " (" + code + ")");
      return Answer(false, m_Resources.FormatString("testing.smtp.msg.error", language, text));
    }
    default:
      return Answer(false, m_Resources.FormatString("testing.smtp.msg.error", language, error));
  }
}
