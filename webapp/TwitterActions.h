#pragma once

#include "foundation/json/JSON.h"

class TPageContext;
class TResourceManager;
class TTwitterLink;
class TWebApplicationContext;
class TWebServer;

// Linking a Twitter account from the settings page, in two steps:
// "authorizeTwitter" asks for a request token and answers the address of
// Twitter's authorisation page ({"twurl"}), where the user gets a PIN;
// "enableTwitter" (form field "pin") trades the request token and the PIN
// for the account's tokens ({"twitteraccount", "twitterlink"}). Failures
// answer {"errMsg": text}: a refused PIN the authorisation error (the request
// token stays for another try), anything else the connection error, and a
// service without consumer key and secret how to set them.
//
// Threading: any request thread; the account lives in the link, which
// guards it.
class TTwitterActions {
 public:
  TTwitterActions(TTwitterLink& link, const TResourceManager& resources);

  void Register(TWebServer& server, TWebApplicationContext& application);

  void AuthorizeTwitter(TPageContext& context);
  void EnableTwitter(TPageContext& context);

  // The settings page's view of the link: "twitterConfigured", and
  // "twitterAccount" with "twitterLink" when an account is linked.
  static void AddScriptData(const TTwitterLink& link, TJSONObject& data);
  // "twitterSetup": how to give the service its consumer key and secret,
  // while it has none (the settings page and the editor's tweet condition).
  static void AddSetupNote(const TTwitterLink& link, const TResourceManager& resources,
                           int language, TJSONObject& data);

 private:
  void AnswerError(TPageContext& context, const char* resourceId) const;

  TTwitterLink& m_Link;
  const TResourceManager& m_Resources;
};
