#pragma once

#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/runtime/Mutex.h"

// What the test server answers for a path.
struct TTestHttpResponse {
  int m_Status = 200;
  std::string m_Reason = "OK";
  std::vector<std::pair<std::string, std::string>> m_Headers;  // besides Content-Length, Connection
  std::string m_Body;
  // Read the request but never answer (until the server stops or the hold
  // time ends): for read time-outs.
  bool m_Silent = false;
};

struct TTestHttpRequest {
  std::string m_Method;
  std::string m_Target;  // as sent: "/path?query"
  std::vector<std::pair<std::string, std::string>> m_Headers;
  std::string m_Body;  // of Content-Length bytes; empty without one or beyond 1 MiB
  // The first header of that name (any case); empty when there is none.
  std::string Header(const std::string& name) const;
};

// A small HTTP/1.1 server for tests on 127.0.0.1, on a port the kernel picks.
// It answers canned responses by path (the target without its query) and 404
// for other paths, one connection at a time on a thread of its own, and
// closes every connection after the response. Everything is bounded: request
// heads up to 16 KiB, bodies (by Content-Length) up to 1 MiB (a longer one
// is answered unread), each read and write waits at most 5 s, a silent
// response holds the connection at most 10 s. Any thread may set responses
// and read the requests.
class TTestHttpServer {
 public:
  // Raises std::runtime_error when it cannot listen.
  TTestHttpServer();
  ~TTestHttpServer();
  TTestHttpServer(const TTestHttpServer&) = delete;
  TTestHttpServer& operator=(const TTestHttpServer&) = delete;

  int Port() const { return m_Port; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;

  void SetResponse(const std::string& path, TTestHttpResponse response);
  // Every request read so far, oldest first.
  std::vector<TTestHttpRequest> Requests() const;

 private:
  void Serve();
  void HandleConnection(int client);
  TTestHttpResponse ResponseFor(const std::string& target) const;

  int m_Listener = -1;
  int m_Wake[2] = {-1, -1};  // a pipe: writing to it stops the server thread
  int m_Port = 0;

  mutable TMutex m_Lock;
  std::map<std::string, TTestHttpResponse> m_Responses NODRIX_GUARDED_BY(m_Lock);
  std::vector<TTestHttpRequest> m_Requests NODRIX_GUARDED_BY(m_Lock);

  std::thread m_Thread;
};
