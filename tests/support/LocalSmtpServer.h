#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

// How the local test server listens.
struct TSmtpServerOptions {
  std::string m_Mode = "plain";  // "plain", "starttls" or "tls" (implicit)
  std::string m_Cert;            // PEM files for the TLS modes (TestCertificates())
  std::string m_Key;
  std::string m_Auth;  // "", "LOGIN" or "PLAIN": the one mechanism offered, then required
  std::string m_User;
  std::string m_Password;
  std::vector<std::string> m_Reject;  // recipients answered "550 5.1.1"
  int m_Port = 0;                     // 0: a free port
};

// One message the server received.
struct TReceivedMail {
  std::string m_Meta;  // {"from", "to", "auth", "tls"}
  std::string m_Text;  // the DATA as sent
};

// Debian's aiosmtpd on 127.0.0.1, started by a test and ended by pid.
// Raises std::runtime_error when it does not come up.
class TLocalSmtpServer {
 public:
  explicit TLocalSmtpServer(TSmtpServerOptions options = {});
  ~TLocalSmtpServer();
  TLocalSmtpServer(const TLocalSmtpServer&) = delete;
  TLocalSmtpServer& operator=(const TLocalSmtpServer&) = delete;

  int Port() const { return m_Port; }
  // Ends the server; Received still reads what it wrote.
  void Stop();
  // Waits (bounded) until count messages have arrived, then returns all.
  std::vector<TReceivedMail> WaitForMessages(size_t count) const;
  std::vector<TReceivedMail> Received() const;

 private:
  TTempDir m_Dir;
  pid_t m_Pid = -1;
  int m_Port = 0;
};
