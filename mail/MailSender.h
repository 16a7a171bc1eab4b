#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/runtime/Result.h"

class TLogger;
class TMailMessage;

// What went wrong with the last send.
enum class TMailErrorType { meNone, meConnection, meSMTP, meGenericError };

// The SMTP server and the account a message goes out through.
struct TSmtpAccount {
  std::string m_Host;
  int64_t m_Port = 25;
  std::string m_Username;  // empty: no authentication
  std::string m_Password;  // never logged
  // Off: plain SMTP. On: implicit TLS on port 465, STARTTLS (required, never
  // skipped) on any other port; TLS 1.2 at least, the certificate verified
  // against the system's CAs and those of m_CAFile.
  bool m_SSL = false;
  std::string m_CAFile;  // PEM file of further trusted CAs; may be empty
  // The port that speaks TLS from the first byte (SMTPS); tests name the
  // port of their own server.
  int64_t m_ImplicitTlsPort = 465;
};

// Sends one message over SMTP (libcurl). Authentication takes the best
// mechanism the server offers. One object serves one thread.
class TMailSender {
 public:
  // Connect and read time-out when a send names none.
  static constexpr int kDefaultTimeoutSeconds = 60;

  // abort, when given, ends a send in progress once it turns true (the
  // service stopping); it must outlive the sender.
  explicit TMailSender(TSmtpAccount account, const std::atomic<bool>* abort = nullptr);

  // Sends to every address of "To", "CC" and "BCC". timeoutSeconds > 0
  // replaces the default time-outs. A failure is logged (logger "email")
  // and says why: its kind names the error ("ESmtpReplyError",
  // "ECurlError(7)", ...), its message is the server's reply text for
  // meSMTP, else the transport's reason.
  TResult<void> SendMessage(const TMailMessage& message, int timeoutSeconds = 0);

  // What the last send's failure was, for callers that answer each kind
  // in its own words.
  TMailErrorType GetLastErrorType() const { return m_LastErrorType; }
  // "5.1.1" from the server's reply; empty when it gave none.
  const std::string& GetLastErrorEnhancedCode() const { return m_LastErrorEnhancedCode; }

 private:
  TFailure Fail(TMailErrorType type, std::string className, std::string text);

  const TSmtpAccount m_Account;
  const std::atomic<bool>* m_Abort;
  TLogger* m_Logger;  // "email"
  TMailErrorType m_LastErrorType = TMailErrorType::meNone;
  std::string m_LastErrorEnhancedCode;
};
