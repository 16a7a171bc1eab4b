/*
 * Serves the single administrator's log-in over HTTP. Prelogin answers a salt and a one-time token
 * issued for the client's address. The page then posts the name, the token and a hash it computes
 * from them, and LoginPost checks that against the account. The shared throttle may refuse the
 * address before anything is read. After a failed check, the throttle, the logger and the failure
 * events are told, and the login page is shown again. A match or a redeemed recovery code starts a
 * session and redirects to the dashboard or the settings.
 */
#include "webapp/LoginActions.h"

#include <cctype>

#include "foundation/crypt/Crypt.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/TextCase.h"
#include "webapp/AdminAccount.h"
#include "webapp/FailedLoginEvents.h"
#include "webapp/PagePreparation.h"
#include "webapp/RecoveryCode.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

// The length of a SHA-256 digest written as hex: 32 bytes at two characters each. A shorter
// passwdhash is refused before any hashing.
constexpr size_t kHashLength = 64;

// A name from the form as it may appear in the log: printable ASCII only,
// at most 64 characters, so that nobody can forge log lines.
std::string LoggableName(const std::string& name) {
  // Each byte is kept if printable and becomes '?' otherwise, so a newline cannot start a second
  // log line; for example "ad\nmin" becomes "ad?min".
  std::string text;
  for (unsigned char c : name.substr(0, 64)) {
    text += std::isprint(c) ? static_cast<char>(c) : '?';
  }
  return text;
}

}  // namespace

// The initialisers follow the order of declaration in the header, which is the order in which they
// run; the throttle is held by reference, shared with others.
TLoginActions::TLoginActions(const TAdminAccount& admin, TRecoveryCode& recovery, TAvatar& avatar,
                             const TPagePreparation& pages, TFailedLoginEvents& failures,
                             TLoginThrottle& throttle, TLogger& logger, const std::string& dataDir,
                             const TClock& clock)
    : m_Admin(admin),
      m_Recovery(recovery),
      m_Avatar(avatar),
      m_Pages(pages),
      m_Failures(failures),
      m_Logger(logger),
      m_UnknownNames(dataDir),
      m_Tokens(clock),
      m_Throttle(throttle) {}

// Only "prelogin" is limited to POST; "login" takes GET for the page and POST for the attempt.
// "ie6" forwards to a fixed page.
void TLoginActions::Register(TWebServer& server, TWebApplicationContext& application) {
  server.RegisterActionEvent(application, "login",
                             [this](TWebServer&, TPageContext& context) { Login(context); });
  server.RegisterActionEvent(application, "prelogin", {THttpMethod::hmPOST},
                             [this](TWebServer&, TPageContext& context) { Prelogin(context); });
  server.RegisterActionEvent(application, "logoff",
                             [this](TWebServer&, TPageContext& context) { Logoff(context); });
  // The default answer of an action is all "nojs" needs.
  server.RegisterActionEvent(application, "nojs", [](TWebServer&, TPageContext&) {});
  server.RegisterActionEvent(application, "ie6", [](TWebServer&, TPageContext& context) {
    context.GetResponse().m_ForwardDocumentUrl = "ie6.html";
  });
}

// Preparation runs first and may answer by itself, in which case nothing else happens. A GET shows
// the login page only when there is no authenticated session and the server requires
// authentication; otherwise it redirects to the dashboard, so a logged-in user skips the page.
void TLoginActions::Login(TPageContext& context) {
  if (!m_Pages.Prepare(context)) {
    return;
  }
  THttpRequest& request = context.GetRequest();
  THttpResponse& response = context.GetResponse();
  if (request.IsPOST()) {
    LoginPost(context);
    return;
  }
  const THttpSessionPtr& session = request.GetSession();
  if ((session == nullptr || !session->GetAuthenticated()) &&
      context.GetServer().GetAuthenticationRequired()) {
    request.SetParameter("avatar.image", m_Avatar.ImageAddress());
    response.m_ForwardDocumentUrl = "login.html";
  } else {
    response.m_RedirectDocumentUrl = "dashboard.do";
  }
}

void TLoginActions::LoginPost(TPageContext& context) {
  THttpRequest& request = context.GetRequest();
  const std::string& address = request.GetRemoteIP();
  bool firstRefusal = false;
  // Checked before the form is read, so a refused address gets 429 without using up a token.
  // firstRefusal is set only for the first refusal of a run, so the warning is written once per
  // run.
  if (!m_Throttle.Allows(address, &firstRefusal)) {
    if (firstRefusal) {
      m_Logger.warn("Too many failed log-ins from " + address + ", refusing for now");
    }
    context.GetResponse().SetErrorResult(429, "Too Many Requests");
    return;
  }
  const std::string typedName = request.GetFormParameter("username");
  // The lowered name is written back into the form, so the page shown again after a failure
  // carries it, and Redeem sees the lowered text.
  const std::string userName = LowerCase(typedName);
  request.SetFormParameter("username", userName);
  const std::string passwdHash = request.GetFormParameter("passwdhash");
  const std::string token = request.GetFormParameter("token");
  // A token counts once, whatever the outcome.
  const bool tokenIssuedHere = m_Tokens.Consume(token);
  const bool remember = request.GetFormBoolean("rememberme");

  // All three must hold: a token this instance issued and that was still unused, the
  // administrator's name, and a matching hash.
  if (tokenIssuedHere && m_Admin.IsNamed(userName) &&
      PasswordMatches(*m_Admin.Get(), passwdHash, token)) {
    StartSession(context, remember, "dashboard.do");
    return;
  }
  // The recovery code arrives in the user-name field and needs a non-empty hash beside it; Redeem
  // succeeds once, after which the code file holds a new code.
  if (!passwdHash.empty() && m_Recovery.Redeem(userName)) {
    m_Logger.warn("Log-in with the recovery code from " + address);
    StartSession(context, remember, "settings.do");
    return;
  }
  // Every other outcome counts as one failure of the address toward the throttle's limit.
  m_Throttle.RecordFailure(address);
  // Only the administrator's name reaches the logs: whatever else was typed
  // may be a password or the recovery code in the wrong field.
  const std::string adminName = m_Admin.IsNamed(userName) ? LoggableName(userName) : "";
  m_Logger.warn(adminName.empty() ? "Failed log-in with an unknown user name from " + address
                                  : "Failed log-in as '" + adminName + "' from " + address);
  m_Failures.Record(address, adminName);
  request.SetParameter("login.error.class", "error");
  request.SetParameter("avatar.image", m_Avatar.ImageAddress());
  // Cleared so that the page shown again does not fill the password field back in.
  request.SetFormParameter("password", "");
  context.GetResponse().m_ForwardDocumentUrl = "login.html";
}

// The page sends SHA-256(token + stored hash); the stored hash never travels.
bool TLoginActions::PasswordMatches(const TUser& admin, const std::string& passwdHash,
                                    const std::string& token) const {
  // Too short a token or hash is refused before hashing, and an account without a stored hash
  // never matches, so an empty form cannot match an empty hash.
  if (token.size() < TLoginTokens::kTokenLength || passwdHash.size() < kHashLength ||
      admin.GetPassHash().empty()) {
    return false;
  }
  // The sent hash is upper-cased before the comparison, so lower-case hex from the page matches as
  // well.
  return TCipherKeySha256(token + admin.GetPassHash()).ToString() == UpperCase(passwdHash);
}

void TLoginActions::StartSession(TPageContext& context, bool remember, const char* target) {
  // A fresh copy of the account is fetched; the session is keyed by its user name, and remember
  // decides whether it is kept once the browser closes.
  std::unique_ptr<TUser> admin = m_Admin.Get();
  context.StartSession(admin->GetUsername(), remember);
  context.SetSessionUser(*admin);
  context.GetResponse().m_RedirectDocumentUrl = target;
}

void TLoginActions::Prelogin(TPageContext& context) {
  const THttpRequest& request = context.GetRequest();
  // The name is used as typed; IsNamed ignores case, so "ADMIN" gets the administrator's salt.
  const std::string name = request.GetFormParameter("u");
  // An unknown name gets a salt of its own that never changes either, so the
  // answer does not tell whether the name exists. Decimal text: a 64-bit
  // number does not survive a JavaScript number.
  const int64_t salt =
      m_Admin.IsNamed(name) ? m_Admin.Get()->GetSalt() : m_UnknownNames.SaltFor(name);
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueString("s", std::to_string(salt));
  // The token is bound to the client's address, which limits how many tokens one client can hold
  // at once.
  answer->SetValueString("t", m_Tokens.Issue(request.GetRemoteIP()));
  context.SetJSONResponse(answer);
}

void TLoginActions::Logoff(TPageContext& context) {
  // The session ends before the redirect, so the browser's next request finds none and is sent to
  // log in again.
  context.EndSession();
  context.GetResponse().m_RedirectDocumentUrl = "login.do";
}
