#pragma once

#include <map>
#include <string>
#include <vector>

#include "webserver/HttpListener.h"

// Test helpers: an HTTP client on libcurl and raw socket exchanges, both on
// 127.0.0.1 with bounded waits. Never linked into a program.

struct TTestReply {
  long m_Status = 0;  // 0: no answer
  std::string m_Body;
  THttpHeaderList m_Headers;

  // The first header of that name (any case); empty when absent.
  std::string Header(const std::string& name) const { return FindHeader(m_Headers, name); }
  std::vector<std::string> HeaderValues(const std::string& name) const;
  // The Set-Cookie value for that cookie name; empty when none was sent.
  std::string SetCookie(const std::string& cookieName) const;
};

// One browser: sends requests to 127.0.0.1:port as written (no path
// normalisation, no decompression, no redirects followed) and keeps the
// cookies it is given, as a browser would: by name and path (a cookie
// without a path attribute gets the folder of the URL that set it), sent
// only to URLs under their path, those of longer paths first.
class TTestClient {
 public:
  explicit TTestClient(int port) : m_Port(port) {}

  TTestReply Get(const std::string& target, const THttpHeaderList& headers = {});
  TTestReply Post(const std::string& target, const std::string& body,
                  const std::string& contentType, const THttpHeaderList& headers = {});
  TTestReply Send(const std::string& method, const std::string& target, const std::string& body,
                  const THttpHeaderList& headers);

  // The cookies held now, by name; of a name held for several paths, the
  // value of the longest path.
  std::map<std::string, std::string> Cookies() const;
  // How many cookies of that name are held (one per path).
  int CookieCount(const std::string& name) const;
  // The Cookie header a request for that target would carry.
  std::string CookieHeaderFor(const std::string& target) const;
  void SetCookie(const std::string& name, const std::string& value, const std::string& path = "/");
  void ClearCookies() { m_Cookies.clear(); }
  // What a browser restart does: cookies without an expiry date go.
  void EndBrowserSession();

 private:
  struct TStoredCookie {
    std::string m_Name;
    std::string m_Path;
    std::string m_Value;
    bool m_Persistent = false;
  };

  void KeepCookies(const std::string& target, const TTestReply& reply);

  const int m_Port;
  std::vector<TStoredCookie> m_Cookies;
};

// A raw connection to 127.0.0.1:port for requests a client library would not send,
// from the loopback address from (another 127.x.y.z: another client) or the usual one;
// from an IPv6 address ("::1") it goes to [::1]:port.
class TRawConnection {
 public:
  explicit TRawConnection(int port, const std::string& from = {});
  ~TRawConnection();
  TRawConnection(const TRawConnection&) = delete;
  TRawConnection& operator=(const TRawConnection&) = delete;

  // False once the server has closed the connection (or reset it).
  bool Send(const std::string& bytes);
  // What arrives until the server closes the connection or stays silent for
  // silenceMs; "<reset>" is appended when the connection was reset.
  std::string Receive(int silenceMs);
  // What arrives until the text contains marker, the connection closes or
  // timeoutMs pass.
  std::string ReceiveUntil(const std::string& marker, int timeoutMs);
  // True when the server closed the connection within waitMs.
  bool WaitForClose(int waitMs);

 private:
  int m_Socket = -1;
};

// Sends the bytes on a new connection and returns everything the server
// sends back until it closes the connection or stays silent for
// silenceMs. The text "<reset>" is appended when the connection was reset.
std::string SendRaw(int port, const std::string& bytes, int silenceMs = 3000);
// The status code of the first response in raw bytes; 0 when there is none.
int RawStatus(const std::string& response);
