#include "webserver/WebTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "foundation/runtime/TextCase.h"
#include "net/CurlTransfer.h"

namespace {

// Drops the query: "/a/b?x=1" gives "/a/b"; with no '?' find returns npos and substr keeps the
// whole target.
std::string TargetPath(const std::string& target) {
  return target.substr(0, target.find('?'));
}

// The folder of the URL that set a cookie without a path attribute.
std::string DefaultPath(const std::string& path) {
  // For "/demo/login.do" the last slash is at 5, giving "/demo"; "/x" (slash at 0) or a path
  // without any slash gives "/".
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

bool PathMatches(const std::string& requestPath, const std::string& cookiePath) {
  // The cookie path must be a prefix, and a shorter request path fails here because compare clamps
  // to its length. "/demo" then matches "/demo" and "/demo/x" but not "/demos", because the next
  // request character must be '/' unless the cookie path already ends in '/'.
  if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) {
    return false;
  }
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

// "a=1; Path=/x; HttpOnly" -> "a=1", "Path=/x", "HttpOnly".
std::vector<std::string> SplitAttributes(const std::string& header) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Each ';' ends one part and the text after the last ';' is the final part. A header without ';'
  // yields one part, an empty header yields one empty part, and spaces around each part are
  // trimmed.
  for (;;) {
    size_t end = header.find(';', start);
    std::string part = header.substr(start, end == std::string::npos ? end : end - start);
    part.erase(0, part.find_first_not_of(' '));
    part.erase(part.find_last_not_of(' ') + 1);
    parts.push_back(std::move(part));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

}  // namespace

// Compares names with SameText and keeps arrival order, so repeated headers such as Set-Cookie
// stay separate entries.
std::vector<std::string> TTestReply::HeaderValues(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [headerName, value] : m_Headers) {
    if (SameText(headerName, name)) {
      values.push_back(value);
    }
  }
  return values;
}

std::string TTestReply::SetCookie(const std::string& cookieName) const {
  for (const std::string& value : HeaderValues("Set-Cookie")) {
    // Matches the "name=" prefix so that cookie "a" does not pick up "ab=1"; the whole header,
    // attributes included, is returned for the first match.
    if (value.compare(0, cookieName.size() + 1, cookieName + "=") == 0) {
      return value;
    }
  }
  return {};
}

TTestReply TTestClient::Get(const std::string& target, const THttpHeaderList& headers) {
  return Send("GET", target, {}, headers);
}

TTestReply TTestClient::Post(const std::string& target, const std::string& body,
                             const std::string& contentType, const THttpHeaderList& headers) {
  // Works on a copy so the caller's list is not changed by the appended Content-Type.
  THttpHeaderList all = headers;
  all.emplace_back("Content-Type", contentType);
  return Send("POST", target, body, all);
}

TTestReply TTestClient::Send(const std::string& method, const std::string& target,
                             const std::string& body, const THttpHeaderList& headers) {
  TTestReply reply;
  THttpHeaderList all = headers;
  // Jar cookies are added only when the caller set no Cookie header, so a test can send exactly
  // the cookies it wants.
  std::string cookies = CookieHeaderFor(target);
  if (!cookies.empty() && FindHeader(headers, "Cookie").empty()) {
    all.emplace_back("Cookie", cookies);
  }
  std::vector<std::string> lines;
  for (const auto& [name, value] : all) {
    lines.push_back(name + ": " + value);
  }
  TCurlTransfer transfer;
  transfer.SetUrl("http://127.0.0.1:" + std::to_string(m_Port) + target);
  transfer.SetHeaders(lines);
  transfer.SetTimeouts({10'000, 60'000, 0});
  CURL* handle = transfer.Handle();
  // PATH_AS_IS keeps "/../" and "/./" in the target, so the server sees the path exactly as the
  // test wrote it.
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  // HEAD asks for no body. Any other method except a plain GET, and a GET that has a body, sends
  // the body and names the method through CUSTOMREQUEST. A GET without a body keeps libcurl's
  // default.
  if (method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || !body.empty()) {
    transfer.SetPostBody(body);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  TTransferResult result = transfer.Perform();
  // Body and headers are copied even on failure. Only a successful transfer sets the status, so a
  // failed one leaves m_Status at 0 and stores no cookies.
  reply.m_Body = std::move(result.m_Body);
  reply.m_Headers = std::move(result.m_Headers);
  if (!result.Failed()) {
    reply.m_Status = result.m_Status;
    KeepCookies(target, reply);
  }
  return reply;
}

// One name may be stored under several paths. pathLength tracks the longest path seen for each
// name, and only a strictly longer path replaces the value, so between "/a" and "/b" the entry
// earlier in m_Cookies wins.
std::map<std::string, std::string> TTestClient::Cookies() const {
  std::map<std::string, std::string> cookies;
  std::map<std::string, size_t> pathLength;
  for (const TStoredCookie& cookie : m_Cookies) {
    auto [known, added] = pathLength.try_emplace(cookie.m_Name, cookie.m_Path.size());
    if (added || cookie.m_Path.size() > known->second) {
      known->second = cookie.m_Path.size();
      cookies[cookie.m_Name] = cookie.m_Value;
    }
  }
  return cookies;
}

// Counts by name alone, so one name stored under two paths counts twice.
int TTestClient::CookieCount(const std::string& name) const {
  return static_cast<int>(std::count_if(m_Cookies.begin(), m_Cookies.end(),
                                        [&](const TStoredCookie& c) { return c.m_Name == name; }));
}

// Sends only cookies whose path covers the target's path without its query. stable_sort puts
// longer paths first and keeps jar order among equal lengths: a=1 on "/" and b=2 on "/demo" give
// "b=2; a=1" for "/demo/x".
std::string TTestClient::CookieHeaderFor(const std::string& target) const {
  const std::string path = TargetPath(target);
  std::vector<const TStoredCookie*> sent;
  for (const TStoredCookie& cookie : m_Cookies) {
    if (PathMatches(path, cookie.m_Path)) {
      sent.push_back(&cookie);
    }
  }
  std::stable_sort(sent.begin(), sent.end(), [](const TStoredCookie* a, const TStoredCookie* b) {
    return a->m_Path.size() > b->m_Path.size();
  });
  std::string header;
  for (const TStoredCookie* cookie : sent) {
    header += (header.empty() ? "" : "; ") + cookie->m_Name + "=" + cookie->m_Value;
  }
  return header;
}

// Replaces an entry of the same name and path and marks the new one persistent, so
// EndBrowserSession keeps it; unlike KeepCookies, an empty value is stored too.
void TTestClient::SetCookie(const std::string& name, const std::string& value,
                            const std::string& path) {
  std::erase_if(m_Cookies,
                [&](const TStoredCookie& c) { return c.m_Name == name && c.m_Path == path; });
  m_Cookies.push_back({name, path, value, true});
}

void TTestClient::EndBrowserSession() {
  // Session cookies are those whose Set-Cookie carried neither Expires nor Max-Age.
  std::erase_if(m_Cookies, [](const TStoredCookie& c) { return !c.m_Persistent; });
}

void TTestClient::KeepCookies(const std::string& target, const TTestReply& reply) {
  for (const std::string& header : reply.HeaderValues("Set-Cookie")) {
    // The first part gives name and value, and a header without '=' there is skipped. The path
    // defaults to the folder of the request path, and a Path attribute replaces it only when it
    // starts with '/'.
    std::vector<std::string> parts = SplitAttributes(header);
    size_t equals = parts.front().find('=');
    if (equals == std::string::npos) {
      continue;
    }
    TStoredCookie cookie{parts.front().substr(0, equals), DefaultPath(TargetPath(target)),
                         parts.front().substr(equals + 1), false};
    for (size_t i = 1; i < parts.size(); ++i) {
      // Attribute names are lower-cased, so "PATH=/x" counts. An attribute without '=', such as
      // HttpOnly, gets an empty value, and any Expires or Max-Age makes the cookie persistent
      // whatever its value.
      const std::string name = LowerCase(parts[i].substr(0, parts[i].find('=')));
      const std::string value =
          parts[i].find('=') == std::string::npos ? "" : parts[i].substr(parts[i].find('=') + 1);
      if (name == "path" && !value.empty() && value.front() == '/') {
        cookie.m_Path = value;
      } else if (name == "expires" || name == "max-age") {
        cookie.m_Persistent = true;
      }
    }
    // A Set-Cookie with the same name and path replaces the stored entry; with an empty value
    // nothing is added back.
    std::erase_if(m_Cookies, [&](const TStoredCookie& c) {
      return c.m_Name == cookie.m_Name && c.m_Path == cookie.m_Path;
    });
    // Our servers remove a cookie by sending it empty and expired.
    if (!cookie.m_Value.empty()) {
      m_Cookies.push_back(std::move(cookie));
    }
  }
}

// A ':' in from selects IPv6 for both the socket and the addresses, otherwise IPv4, and the target
// is the loopback address of that family. An empty from skips bind and lets the kernel choose the
// source.
TRawConnection::TRawConnection(int port, const std::string& from)
    : m_Socket(::socket(from.find(':') == std::string::npos ? AF_INET : AF_INET6, SOCK_STREAM, 0)) {
  if (m_Socket < 0) {
    throw std::runtime_error("socket failed");
  }
  // Zero-initialised so fields left unset, such as the IPv6 flow info and scope, are 0.
  sockaddr_storage source{};
  sockaddr_storage target{};
  socklen_t length = 0;
  if (from.find(':') != std::string::npos) {
    auto* source6 = reinterpret_cast<sockaddr_in6*>(&source);
    auto* target6 = reinterpret_cast<sockaddr_in6*>(&target);
    source6->sin6_family = target6->sin6_family = AF_INET6;
    target6->sin6_port = htons(static_cast<uint16_t>(port));
    target6->sin6_addr = in6addr_loopback;
    length = sizeof(sockaddr_in6);
    if (::inet_pton(AF_INET6, from.c_str(), &source6->sin6_addr) != 1) {
      ::close(m_Socket);
      throw std::runtime_error("no IPv6 address: " + from);
    }
  } else {
    auto* source4 = reinterpret_cast<sockaddr_in*>(&source);
    auto* target4 = reinterpret_cast<sockaddr_in*>(&target);
    source4->sin_family = target4->sin_family = AF_INET;
    target4->sin_port = htons(static_cast<uint16_t>(port));
    target4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
    if (!from.empty() && ::inet_pton(AF_INET, from.c_str(), &source4->sin_addr) != 1) {
      ::close(m_Socket);
      throw std::runtime_error("no IPv4 address: " + from);
    }
  }
  if ((!from.empty() && ::bind(m_Socket, reinterpret_cast<sockaddr*>(&source), length) != 0) ||
      ::connect(m_Socket, reinterpret_cast<sockaddr*>(&target), length) != 0) {
    ::close(m_Socket);
    throw std::runtime_error("connect from '" + from + "' failed");
  }
}

TRawConnection::~TRawConnection() {
  ::close(m_Socket);
}

bool TRawConnection::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, so the loop resumes at the offset. MSG_NOSIGNAL makes
    // a write to a closed connection return an error instead of raising SIGPIPE.
    ssize_t count = ::send(m_Socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) {
      return false;  // the server may refuse before everything is sent
    }
    sent += static_cast<size_t>(count);
  }
  return true;
}

std::string TRawConnection::Receive(int silenceMs) {
  std::string received;
  char buffer[65536];
  for (;;) {
    // Each poll waits up to silenceMs afresh, so the total time grows while the server keeps
    // sending. A quiet gap, an orderly close (recv returns 0) or another error ends the loop with
    // what has arrived so far.
    pollfd entry{m_Socket, POLLIN, 0};
    if (::poll(&entry, 1, silenceMs) <= 0) {
      break;
    }
    ssize_t count = ::recv(m_Socket, buffer, sizeof buffer, 0);
    // Marking the reset in the text lets a test tell it apart from a normal close.
    if (count < 0 && errno == ECONNRESET) {
      received += "<reset>";
      break;
    }
    if (count <= 0) {
      break;
    }
    received.append(buffer, static_cast<size_t>(count));
  }
  return received;
}

std::string TRawConnection::ReceiveUntil(const std::string& marker, int timeoutMs) {
  // Unlike Receive, one deadline covers the whole call, and each poll waits only the time left.
  // The marker is searched in everything received, so it may span two reads.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string received;
  char buffer[4096];
  while (received.find(marker) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{m_Socket, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    ssize_t count = ::recv(m_Socket, buffer, sizeof buffer, 0);
    if (count <= 0) {
      break;
    }
    received.append(buffer, static_cast<size_t>(count));
  }
  return received;
}

bool TRawConnection::WaitForClose(int waitMs) {
  // Received data is read and dropped until recv reports a close or an error (true) or the
  // deadline passes (false).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{m_Socket, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    if (::recv(m_Socket, buffer, sizeof buffer, 0) <= 0) {
      return true;  // closed or reset; data before the close is dropped
    }
  }
}

std::string SendRaw(int port, const std::string& bytes, int silenceMs) {
  TRawConnection connection(port);
  // Receive runs even when Send stopped early, so an answer the server sent before closing is
  // still returned.
  connection.Send(bytes);
  return connection.Receive(silenceMs);
}

int RawStatus(const std::string& response) {
  // Only an HTTP/1.1 status line is read: "HTTP/1.1 404 Not Found" gives 404, while other text or
  // fewer than 12 characters gives 0.
  if (response.compare(0, 9, "HTTP/1.1 ") != 0 || response.size() < 12) {
    return 0;
  }
  return std::stoi(response.substr(9, 3));
}
