#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/runtime/Clock.h"
#include "tests/support/TempDir.h"
#include "webserver/WebServer.h"
#include "webserver/WebTestClient.h"
#include "webserver/demo/DemoApplication.h"

// The demo application on a free port of 127.0.0.1, serving a copy of the
// demo's documents folder made in a temporary folder (tests may add files
// there and next to it), with a fake clock that starts at the current time.
// Besides the demo's actions it has two of its own, open without log-in:
//   /test/text.do?size=N&type=T   a body of N letters "a" of content type T
//                                 (default text/plain)
//   /test/skip.do?size=N          the same, exempt from compression
class TDemoServer {
 public:
  struct TOptions {
    // Persistent log-ins in this file (memory when empty).
    std::string m_SessionsFile;
    // Runs before Start, after the demo configured the server.
    std::function<void(TWebServer&)> m_Configure;
    // The languages and texts of the server; the built-in ones when null.
    const TResourceManager* m_Resources = nullptr;
  };

  TDemoServer() : TDemoServer(TOptions()) {}
  explicit TDemoServer(const TOptions& options);
  ~TDemoServer();

  TWebServer& Server() { return *m_Server; }
  TDemoApplication& Application() { return *m_Application; }
  int Port() const { return m_Port; }
  TFakeClock& Clock() { return m_Clock; }
  // The documents folder, and the temporary folder that holds it.
  std::string DocRoot() const { return m_Dir.Path() + "docroot"; }
  const std::string& Folder() const { return m_Dir.Path(); }
  TTestClient Client() const { return TTestClient(m_Port); }

 private:
  TTempDir m_Dir;
  TFakeClock m_Clock;
  std::unique_ptr<TWebServer> m_Server;
  std::unique_ptr<TDemoApplication> m_Application;
  int m_Port = 0;
};

// Logs the client in through the demo's log-in form; true when it was sent on
// to the private page.
bool LogIn(TTestClient& client, const std::string& user, const std::string& password,
           bool rememberMe = false);

// The body of a "deflate" response (a zlib stream) inflated; raises when it
// is not a complete one.
std::string InflateZlib(const std::string& compressed);
