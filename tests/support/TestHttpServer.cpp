/*
 * The constructor makes a loopback listening socket and a wake pipe, then starts a thread that
 * runs Serve and polls both. Each accepted connection is handled to completion before the next
 * accept. HandleConnection reads the head up to the blank line, parses it, reads a body by
 * Content-Length, looks up the canned response, records the request, and then answers or stays
 * silent. Every blocking wait goes through WaitFor, which also watches the wake pipe, so the
 * destructor's single byte ends any read, write or hold and then Serve. m_Lock guards only the
 * response map and the request list.
 */
#include "tests/support/TestHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/TextCase.h"

namespace {

using std::chrono::steady_clock;

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxBody = 1024 * 1024;
constexpr int kIoWaitMs = 5000;
// How long a silent response keeps the connection open before closing it unanswered.
constexpr int kSilentHoldMs = 10000;

// Waits for events on fd or for the wake pipe; true when fd is ready.
bool WaitFor(int fd, short events, int wake, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
  // The deadline is fixed once, so retries after EINTR do not lengthen the total wait.
  const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) {
      return false;
    }
    const int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      return false;
    }
    if (ready > 0) {
      // The wake pipe takes precedence. Its byte is never read, so after a stop every later
      // WaitFor returns false at once. A hang-up or error on fd also counts as ready, and the
      // following recv or send then fails.
      return fds[1].revents == 0 && fds[0].revents != 0;
    }
  }
}

// Appends what the client sends to text until complete() holds; false when
// the client stops sending (or the server stops) first.
bool ReceiveUntil(int client, int wake, std::string& text, const std::function<bool()>& complete) {
  char buffer[4096];
  while (!complete()) {
    if (!WaitFor(client, POLLIN, wake, kIoWaitMs)) {
      return false;
    }
    const ssize_t received = recv(client, buffer, sizeof(buffer), 0);
    // 0 means the client closed its side; a negative value is an error.
    if (received <= 0) {
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(received));
  }
  return true;
}

TTestHttpRequest ParseHead(const std::string& head) {
  TTestHttpRequest request;
  std::size_t lineStart = 0;
  bool first = true;
  while (lineStart < head.size()) {
    std::size_t lineEnd = head.find("\r\n", lineStart);
    if (lineEnd == std::string::npos) {
      lineEnd = head.size();
    }
    const std::string line = head.substr(lineStart, lineEnd - lineStart);
    // Skipping the two CRLF bytes can move lineStart past the end, which ends the loop after the
    // last line.
    lineStart = lineEnd + 2;
    if (first) {
      first = false;
      const std::size_t methodEnd = line.find(' ');
      // For "GET /a?b HTTP/1.1" this gives method "GET" and target "/a?b"; without a second space
      // the target is the rest of the line.
      const std::size_t targetEnd = line.find(' ', methodEnd + 1);
      if (methodEnd != std::string::npos) {
        request.m_Method = line.substr(0, methodEnd);
        request.m_Target =
            line.substr(methodEnd + 1, targetEnd == std::string::npos ? std::string::npos
                                                                      : targetEnd - methodEnd - 1);
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      // Name and value are trimmed, lines without a colon are dropped, and repeated names are kept
      // in order.
      request.m_Headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                     std::string(Trim(line.substr(colon + 1))));
    }
  }
  return request;
}

std::string FormatResponse(const TTestHttpResponse& response) {
  std::string text =
      "HTTP/1.1 " + std::to_string(response.m_Status) + " " + response.m_Reason + "\r\n";
  for (const auto& [name, value] : response.m_Headers) {
    text += name + ": " + value + "\r\n";
  }
  // Content-Length and Connection: close are always added here, after the canned headers.
  text += "Content-Length: " + std::to_string(response.m_Body.size()) +
          "\r\nConnection: close\r\n\r\n" + response.m_Body;
  return text;
}

}  // namespace

std::string TTestHttpRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : m_Headers) {
    // The comparison ignores ASCII case and returns the first match.
    if (strcasecmp(key.c_str(), name.c_str()) == 0) {
      return value;
    }
  }
  return {};
}

TTestHttpServer::TTestHttpServer() {
  m_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The zeroed port lets the kernel choose one, and getsockname reads back which one it picked.
  if (m_Listener < 0 || bind(m_Listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(m_Listener, 16) != 0 ||
      getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(m_Wake, O_CLOEXEC) != 0) {
    // errno is copied before close, which may change it.
    const std::string reason = std::strerror(errno);
    if (m_Listener >= 0) {
      close(m_Listener);
    }
    throw std::runtime_error("test HTTP server cannot listen: " + reason);
  }
  m_Port = ntohs(address.sin_port);
  // The thread starts last, so a throw above never leaves a running thread behind.
  m_Thread = std::thread([this] { Serve(); });
}

TTestHttpServer::~TTestHttpServer() {
  const char stop = 1;
  (void)!write(m_Wake[1], &stop, 1);
  // The join follows the wake byte, since Serve returns only once it sees that byte or a poll
  // error.
  m_Thread.join();
  // The descriptors are closed only after the thread has ended, because it polls them.
  close(m_Listener);
  close(m_Wake[0]);
  close(m_Wake[1]);
}

std::string TTestHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_Port) + path;
}

void TTestHttpServer::SetResponse(const std::string& path, TTestHttpResponse response) {
  TMutexLock lock(m_Lock);
  m_Responses[path] = std::move(response);
}

std::vector<TTestHttpRequest> TTestHttpServer::Requests() const {
  TMutexLock lock(m_Lock);
  return m_Requests;
}

TTestHttpResponse TTestHttpServer::ResponseFor(const std::string& target) const {
  TMutexLock lock(m_Lock);
  // The query is cut off: "/a?x=1" looks up "/a", and a target without "?" is used whole.
  const auto found = m_Responses.find(target.substr(0, target.find('?')));
  if (found != m_Responses.end()) {
    return found->second;
  }
  return {404, "Not Found", {{"Content-Type", "text/plain"}}, "not found", false};
}

void TTestHttpServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{m_Listener, POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // The wake pipe is checked before accept, so a stop ends the thread even while clients are
    // waiting.
    if (fds[1].revents) {
      return;
    }
    const int client = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      HandleConnection(client);
      close(client);
    }
  }
}

void TTestHttpServer::HandleConnection(int client) {
  std::string received;
  std::size_t headEnd = std::string::npos;
  const bool headRead = ReceiveUntil(client, m_Wake[0], received, [&] {
    headEnd = received.find("\r\n\r\n");
    // The size check ends the head read once more than 16 KiB arrived without a blank line;
    // headEnd then stays npos and the connection is dropped.
    return headEnd != std::string::npos || received.size() > kMaxHead;
  });
  if (!headRead || headEnd == std::string::npos) {
    return;
  }
  TTestHttpRequest request = ParseHead(received.substr(0, headEnd));
  // Body bytes that arrived together with the head are already in received.
  const std::size_t bodyStart = headEnd + 4;
  const std::string length = request.Header("Content-Length");
  std::size_t bodySize = 0;
  // A missing, non-numeric or overflowing header leaves bodySize at 0; "12abc" parses as 12.
  std::from_chars(length.data(), length.data() + length.size(), bodySize);
  // A larger body is answered unread, as before bodies were recorded.
  if (bodySize <= kMaxBody) {
    if (!ReceiveUntil(client, m_Wake[0], received,
                      [&] { return received.size() >= bodyStart + bodySize; })) {
      return;
    }
    request.m_Body = received.substr(bodyStart, bodySize);
  }
  const TTestHttpResponse response = ResponseFor(request.m_Target);
  {
    TMutexLock lock(m_Lock);
    // The request is recorded before the answer is sent, so a test that has received the response
    // already finds the request in Requests().
    m_Requests.push_back(request);
  }
  if (response.m_Silent) {
    // Returns when the client gives up, the server stops or the hold ends.
    WaitFor(client, POLLIN, m_Wake[0], kSilentHoldMs);
    return;
  }
  const std::string text = FormatResponse(response);
  std::size_t sent = 0;
  // When the client stops taking data for 5 s, the rest of the response is dropped and the caller
  // closes the socket.
  while (sent < text.size() && WaitFor(client, POLLOUT, m_Wake[0], kIoWaitMs)) {
    // MSG_NOSIGNAL makes a client that has gone away give an error here instead of raising SIGPIPE
    // in the test program.
    const ssize_t n = send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}
