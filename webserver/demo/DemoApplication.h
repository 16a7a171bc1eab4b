#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/runtime/Mutex.h"
#include "users/Users.h"

class TLaterAnswer;
class TListBundle;
class TPageContext;
class TWebServer;

// The groups page.do shows: Red (Ann, Bob), Green (no one), Blue (Cid).
void AddDemoGroups(TListBundle& groups);

// A small application on the web server framework, for its tests and its
// load measurements; never installed with the product. Under "/demo/":
//   status.do       JSON: language, session, user
//   page.do         a page rendered from demo/page.html (nested forEach,
//                   panels, resources, the submitted "name")
//   (both run on the I/O thread; workerStatus.do and workerPage.do are the
//   same two on a worker, for the load measurements)
//   login.do        GET: the log-in form; POST username, password,
//                   rememberme: starts a session (persistent on request)
//   logoff.do       ends the session
//   private.do      a page that needs a log-in (as does /private/...)
//   poll.do         a long poll: waits up to "ms" milliseconds (at most
//                   50 s) for release.do, answered later (holding no
//                   thread); 200 when released, else 204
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
  TMutex m_PollLock;
  // The polls' answers, given by ReleasePolls.
  std::vector<std::shared_ptr<TLaterAnswer>> m_Polls NODRIX_GUARDED_BY(m_PollLock);
};
