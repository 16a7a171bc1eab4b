#pragma once

#include <string>

#include "webapp/LoginThrottle.h"
#include "webapp/LoginTokens.h"
#include "webapp/UnknownNameSalts.h"

class TAdminAccount;
class TAvatar;
class TFailedLoginEvents;
class TLogger;
class TPageContext;
class TPagePreparation;
class TRecoveryCode;
class TUser;
class TWebApplicationContext;
class TWebServer;

// The log-in of the single administrator: a challenge-response over
// "prelogin" (salt and a one-time token) and "login" (the hash the page
// computes from them), remember-me, the recovery code, and "logoff".
//
// Threading: the actions run on any request thread; every member guards
// itself.
class TLoginActions {
 public:
  // The key of the salts of unknown names is kept in dataDir (see
  // TUnknownNameSalts).
  TLoginActions(const TAdminAccount& admin, TRecoveryCode& recovery, TAvatar& avatar,
                const TPagePreparation& pages, TFailedLoginEvents& failures,
                TLoginThrottle& throttle, TLogger& logger, const std::string& dataDir,
                const TClock& clock = TClock::System());

  void Login(TPageContext& context);
  void Prelogin(TPageContext& context);
  void Logoff(TPageContext& context);

  // Registers "login", "prelogin", "logoff", "nojs" and "ie6".
  void Register(TWebServer& server, TWebApplicationContext& application);

 private:
  void LoginPost(TPageContext& context);
  bool PasswordMatches(const TUser& admin, const std::string& passwdHash,
                       const std::string& token) const;
  void StartSession(TPageContext& context, bool remember, const char* target);

  const TAdminAccount& m_Admin;
  TRecoveryCode& m_Recovery;
  TAvatar& m_Avatar;
  const TPagePreparation& m_Pages;
  TFailedLoginEvents& m_Failures;  // into the event log
  TLogger& m_Logger;
  const TUnknownNameSalts m_UnknownNames;
  TLoginTokens m_Tokens;
  TLoginThrottle& m_Throttle;  // shared with the API's authentication
};
