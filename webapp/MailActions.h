#pragma once

#include <functional>
#include <string>

#include "foundation/json/JSON.h"

class TConfiguration;
class TPageContext;
class TResourceManager;
class TSettings;
class TWebApplicationContext;
class TWebServer;

// The SMTP values of the settings form, as the test e-mail takes them.
struct TTestMailForm {
  std::string m_Server;
  int64_t m_Port = 25;
  std::string m_User;
  std::string m_Password;
  bool m_SSL = false;
  std::string m_From;
  std::string m_To;
};

// "testNotification": sends a test e-mail with the SMTP values of the
// settings form, without saving them, and answers {"ok", "msg"} with the
// reason when it fails. The CA file "smtp.cafile" of the configuration is
// trusted besides the system's CAs. The page shows a stored password as the
// placeholder: posted back, it stands for the stored password, which goes
// only to the stored server and user.
//
// Threading: any request thread; each test e-mail has a sender of its own.
class TMailActions {
 public:
  // webAddress: the address of the web interface the e-mail names.
  TMailActions(const TConfiguration& config, const TSettings& settings,
               const TResourceManager& resources, std::function<std::string()> webAddress);

  void Register(TWebServer& server, TWebApplicationContext& application);

  // Sends the test e-mail and answers in the language.
  TJSONObjectPtr TestNotification(int language, const TTestMailForm& form) const;

 private:
  // The password the form stands for.
  std::string Password(const TTestMailForm& form) const;

  const TConfiguration& m_Config;
  const TSettings& m_Settings;
  const TResourceManager& m_Resources;
  const std::function<std::string()> m_WebAddress;
};
