/*
 * Registers two POST actions that link a Twitter account in two steps and share their state
 * through the TTwitterLink. AuthorizeTwitter asks the API for a request token, keeps it in the
 * link and answers the authorisation address. EnableTwitter must come after it: it reads that
 * token back, trades it and the user's PIN for access tokens, stores them as the linked account
 * and clears the request token. Each failure answers a localised errMsg through AnswerError. The
 * static helpers put only the link's state on the settings and editor pages, never the tokens.
 */
#include "webapp/TwitterActions.h"

#include "foundation/i18n/ResourceManager.h"
#include "foundation/runtime/TextCase.h"
#include "twitter/TwitterClient.h"
#include "webapp/TwitterLink.h"
#include "webserver/HttpRequest.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

TTwitterActions::TTwitterActions(TTwitterLink& link, const TResourceManager& resources)
    : m_Link(link), m_Resources(resources) {}

void TTwitterActions::Register(TWebServer& server, TWebApplicationContext& application) {
  // Both lambdas capture this, so the actions object must outlive the server's registrations.
  server.RegisterActionEvent(
      application, "authorizeTwitter", {THttpMethod::hmPOST},
      [this](TWebServer&, TPageContext& context) { AuthorizeTwitter(context); });
  server.RegisterActionEvent(
      application, "enableTwitter", {THttpMethod::hmPOST},
      [this](TWebServer&, TPageContext& context) { EnableTwitter(context); });
}

void TTwitterActions::AuthorizeTwitter(TPageContext& context) {
  if (!m_Link.IsConfigured()) {
    AnswerError(context, "twitter.access.not.configured");
    return;
  }
  // Each call builds its own client, so no OAuth state carries over between requests except what
  // is stored in the link.
  std::unique_ptr<TTwitterClient> client = m_Link.CreateClient();
  std::string url;
  // The authorisation address comes back through url; when the call fails the link is left as it
  // was.
  if (!client->RequestRequestToken(url).m_Success) {
    AnswerError(context, "twitter.access.connection.error");
    return;
  }
  // The request token is kept in the link between the two HTTP requests because the client that
  // obtained it is destroyed when this method returns.
  m_Link.SetRequestToken(
      {client->GetOAuthToken(), client->GetOAuthTokenSecret(), client->GetScreenName()});
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueString("twurl", url);
  context.SetJSONResponse(answer);
}

void TTwitterActions::EnableTwitter(TPageContext& context) {
  if (!m_Link.IsConfigured()) {
    AnswerError(context, "twitter.access.not.configured");
    return;
  }
  // A copy taken under the link's lock; it holds whatever the last authorizeTwitter call stored.
  const TTwitterAccount requested = m_Link.RequestToken();
  std::unique_ptr<TTwitterClient> client = m_Link.CreateClient();
  client->SetCredentials(requested.m_OAuthToken, requested.m_OAuthTokenSecret);
  const TTwitterStatus status =
      client->RequestAccessToken(std::string(Trim(context.GetRequest().GetFormParameter("pin"))));
  if (!status.m_Success) {
    // Only a 401 from the API is reported as a refused PIN; any other failure, such as a 503, is
    // reported as a connection error.
    AnswerError(context, status.m_RespCode == 401 ? "twitter.access.authorization.error"
                                                  : "twitter.access.connection.error");
    return;
  }
  // Read once so the stored account, the answer and the profile link all use the same name.
  const std::string screenName = client->GetScreenName();
  m_Link.SetAccount({client->GetOAuthToken(), client->GetOAuthTokenSecret(), screenName});
  // Cleared only on success; every failure returns above with the request token still stored, so
  // the user can retry with another PIN.
  m_Link.SetRequestToken({});
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueString("twitteraccount", screenName);
  answer->SetValueString("twitterlink", TTwitterClient::ProfileUrl(screenName));
  context.SetJSONResponse(answer);
}

void TTwitterActions::AddScriptData(const TTwitterLink& link, TJSONObject& data) {
  data.SetValueBoolean("twitterConfigured", link.IsConfigured());
  const TTwitterAccount account = link.Account();
  // The account is shown only when it has both a screen name and a token; the tokens themselves
  // are never written into the page data.
  if (!account.m_ScreenName.empty() && !account.m_OAuthToken.empty()) {
    data.SetValueString("twitterAccount", account.m_ScreenName);
    data.SetValueString("twitterLink", TTwitterClient::ProfileUrl(account.m_ScreenName));
  }
}

void TTwitterActions::AddSetupNote(const TTwitterLink& link, const TResourceManager& resources,
                                   int language, TJSONObject& data) {
  // Nothing is added once the service is configured, so the key's presence alone tells the page to
  // show the setup text.
  if (!link.IsConfigured()) {
    data.SetValueString("twitterSetup",
                        resources.GetString("twitter.access.not.configured", language));
  }
}

void TTwitterActions::AnswerError(TPageContext& context, const char* resourceId) const {
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  // The text is looked up in the language of the current request.
  answer->SetValueString("errMsg",
                         m_Resources.GetString(resourceId, context.GetRequest().GetLanguageId()));
  context.SetJSONResponse(answer);
}
