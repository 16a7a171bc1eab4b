#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "users/Users.h"

class TPageContext;
class TWebServer;

// A small application on the web server framework, for its tests and its
// load measurements; never installed with the product. Under "/demo/":
//   status.do       JSON: language, session, user
//   page.do         a page rendered from demo/page.html (nested forEach,
//                   panels, resources, the submitted "name")
//   login.do        GET: the log-in form; POST username, password,
//                   rememberme: starts a session (persistent on request)
//   logoff.do       ends the session
//   private.do      a page that needs a log-in (as does /private/...)
//   poll.do         a long poll: waits up to "ms" milliseconds (at most
//                   50 s) for release.do; 200 when released, else 204
//   release.do      releases every waiting poll
//   broken.do       forwards to a template with a syntax error (500 page)
//   fail.do         an action that raises (500 page)
//   getonly.do      GET only (405 for other methods)
//   items/<n>       a path-pattern action: JSON with the number
//   upload.do       POST multipart: JSON with the uploaded files (and the
//                   fields, when the server parses bodies as they arrive)
//   echo.do         JSON of the form parameters
// Users: "demo" / "demo-password" (user role) and "admin" /
// "admin-password" (administrator).
class TDemoApplication {
 public:
  // Configures the server (contexts, filters, actions); persistent log-ins
  // go to sessionsFile when it is not empty.
  TDemoApplication(TWebServer& server, const std::string& sessionsFile);
  ~TDemoApplication();
  TDemoApplication(const TDemoApplication&) = delete;
  TDemoApplication& operator=(const TDemoApplication&) = delete;

  // Ends every waiting poll (also done by the destructor); returns how many
  // were waiting.
  int ReleasePolls();
  int WaitingPolls();

 private:
  void RegisterActions(TWebServer& server);
  void Status(TPageContext& context);
  void Page(TPageContext& context);
  void Login(TPageContext& context);
  void Poll(TPageContext& context);

  TUserList m_Users;
  std::mutex m_PollLock;
  std::condition_variable m_PollReleased;
  int m_PollGeneration = 0;  // guarded by m_PollLock
  int m_PollsWaiting = 0;    // guarded by m_PollLock
};
