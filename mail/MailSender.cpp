/*
 * Sends one message over SMTP through libcurl's easy interface. SendMessage gathers and checks the
 * recipients of To, CC and BCC, builds the MIME text, and sets up a TCurlTransfer. ReadUpload
 * feeds the text from a TTransfer, and OnDebug, libcurl's verbose debug callback, records the
 * first error reply the server sends. After Perform, a parsed 4xx or 5xx reply makes an SMTP
 * error; otherwise the transport failure decides between a connection error and a generic one.
 * Fail logs the result and records it for GetLastErrorType.
 */
#include "mail/MailSender.h"

#include <cstring>
#include <regex>
#include <string_view>
#include <vector>

#include "foundation/logging/Logger.h"
#include "mail/MailMessage.h"
#include "mail/MimeText.h"
#include "net/CurlTransfer.h"

namespace {

// The state of one transfer that libcurl's callbacks share.
struct TTransfer {
  // A view into the text owned by SendMessage, which must stay alive until Perform returns.
  std::string_view m_Upload;  // what is left of the message text
  std::string m_ErrorReply;   // the server's first error reply (4xx, 5xx)
};

// Each call copies at most size * count bytes and moves the view past them. Once the view is empty
// it returns 0, which tells libcurl the upload is complete.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<TTransfer*>(context);
  const size_t length = std::min(size * count, transfer.m_Upload.size());
  std::memcpy(buffer, transfer.m_Upload.data(), length);
  transfer.m_Upload.remove_prefix(length);
  return length;
}

// Keeps the server's replies (never what we send: that carries the
// credentials). The last line of a reply has a blank after its code.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* context) {
  // Only incoming data is looked at. Outgoing commands, which include the AUTH exchange, are never
  // read.
  if (type != CURLINFO_HEADER_IN) {
    return 0;
  }
  auto& transfer = *static_cast<TTransfer*>(context);
  std::string_view text(data, size);
  while (!text.empty()) {
    // A last piece without a newline (npos) is taken whole, and the loop ends.
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    // The first error is the reason; what follows it (the reply to QUIT)
    // is not.
    const bool lastLineOfReply = line.size() >= 3 && (line.size() == 3 || line[3] == ' ');
    if (lastLineOfReply && (line[0] == '4' || line[0] == '5') && transfer.m_ErrorReply.empty()) {
      transfer.m_ErrorReply = line;
    }
  }
  return 0;
}

// kCAFileUnreadable is also handled before this in SendMessage, where it gets its own kind.
bool IsConnectionError(TTransferFailure failure) {
  switch (failure) {
    case TTransferFailure::kNameNotResolved:
    case TTransferFailure::kCouldNotConnect:
    case TTransferFailure::kTimeout:
    case TTransferFailure::kConnectionBroken:
    case TTransferFailure::kTls:
    case TTransferFailure::kCAFileUnreadable:
      return true;
    default:
      return false;
  }
}

// A reply line "550 5.1.1 Mailbox unknown": the code, the enhanced code
// (when there is one) and the text.
struct TReply {
  int m_Code = 0;
  std::string m_EnhancedCode;
  std::string m_Text;
};

TReply ParseReply(const std::string& line) {
  // "550 5.1.1 Mailbox unknown" gives code 550, enhanced code "5.1.1" and text "Mailbox unknown".
  // An enhanced code is taken only if it starts with 2, 4 or 5. An empty or unmatched line leaves
  // code 0, which SendMessage does not treat as a reply.
  static const std::regex kReply(R"(^([2-5]\d\d)[ -]?(([245])\.\d{1,3}\.\d{1,3})?\s*(.*)$)");
  std::smatch match;
  TReply reply;
  if (std::regex_match(line, match, kReply)) {
    reply.m_Code = std::stoi(match[1]);
    reply.m_EnhancedCode = match[2];
    reply.m_Text = match[4];
  }
  return reply;
}

std::string ServerUrl(const TSmtpAccount& account) {
  const bool implicitTls = account.m_SSL && account.m_Port == account.m_ImplicitTlsPort;
  std::string host = account.m_Host;
  if (host.find(':') != std::string::npos && host.front() != '[') {
    host = "[" + host + "]";  // an IPv6 literal
  }
  return (implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(account.m_Port);
}

void SetTransferOptions(TCurlTransfer& curl, TTransfer& transfer, long timeout) {
  // The read time-out: a stretch of that long without data ends the send.
  curl.SetTimeouts({timeout * 1000, 0, timeout});
  CURL* handle = curl.Handle();
  // Limits the handle to SMTP, so the URL cannot lead libcurl to another protocol.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
  // libcurl calls the debug function only while verbose output is on, so OnDebug depends on this
  // option.
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &transfer);
}

void SetAccountOptions(TCurlTransfer& curl, const TSmtpAccount& account) {
  CURL* handle = curl.Handle();
  if (!account.m_Username.empty()) {
    // The password is set only together with a user name. libcurl copies string options, so the
    // c_str pointers need not outlive the call.
    curl_easy_setopt(handle, CURLOPT_USERNAME, account.m_Username.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, account.m_Password.c_str());
  }
  // Without SSL no TLS policy is set, and the exchange runs in clear.
  if (!account.m_SSL) {
    return;
  }
  // A server that does not offer STARTTLS fails the send rather than see
  // the password in clear.
  curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl.SetTlsPolicy({.m_CAFile = account.m_CAFile});
}

}  // namespace

TMailSender::TMailSender(TSmtpAccount account, const std::atomic<bool>* abort)
    : m_Account(std::move(account)), m_Abort(abort), m_Logger(TLogger::GetLogger("email", true)) {}

// The enhanced code must be stored before Fail is called, because the SMTP log line reads it. The
// returned failure carries the kind, an empty middle member and the text.
TFailure TMailSender::Fail(TMailErrorType type, std::string className, std::string text) {
  m_LastErrorType = type;
  if (type == TMailErrorType::meSMTP) {
    m_Logger->error("Could not send email, it will be discarded. SMTP error " + className + " - " +
                    text +
                    (m_LastErrorEnhancedCode.empty() ? "" : " (" + m_LastErrorEnhancedCode + ")"));
  } else {
    m_Logger->error("Could not send email: " + className + " - " + text);
  }
  return {std::move(className), {}, std::move(text)};
}

TResult<void> TMailSender::SendMessage(const TMailMessage& message, int timeoutSeconds) {
  // Both last-error members are reset, so an earlier failure never shows through a later success.
  m_LastErrorType = TMailErrorType::meNone;
  m_LastErrorEnhancedCode.clear();
  std::vector<std::string> recipients = SplitAddresses(message.m_Recipient);
  // CC, then BCC, go after the To addresses, in that order, into one envelope list. BCC never
  // appears in the text itself.
  for (const std::string* list : {&message.m_CC, &message.m_BCC}) {
    for (std::string& address : SplitAddresses(*list)) {
      recipients.push_back(std::move(address));
    }
  }
  for (const std::string& address : recipients) {
    // Every address is checked before the empty test. A recipient with a line break, for example,
    // fails here as EInvalidAddress before any connection is made.
    if (!IsSafeHeaderValue(address)) {
      return Fail(TMailErrorType::meGenericError, "EInvalidAddress", "Invalid recipient address");
    }
  }
  if (recipients.empty()) {
    return Fail(TMailErrorType::meGenericError, "EInvalidAddress", "No recipient");
  }
  const std::string text = BuildMimeText(message, NewMimeStamp(message.m_From));
  const std::string url = ServerUrl(m_Account);
  // The envelope sender: the first address of "From", or none (a null
  // reverse-path).
  const std::vector<std::string> senders = SplitAddresses(StripLineBreaks(message.m_From));
  const std::string from = senders.empty() ? "" : senders.front();
  // A timeout of zero or less means the 60-second default.
  const long timeout = timeoutSeconds > 0 ? timeoutSeconds : kDefaultTimeoutSeconds;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcpt(nullptr, curl_slist_free_all);
  for (const std::string& address : recipients) {
    // curl_slist_append may return a new head, so the owner hands over the old head and takes back
    // the one returned.
    rcpt.reset(curl_slist_append(rcpt.release(), address.c_str()));
  }
  // transfer views text, so text must outlive the Perform below.
  TTransfer transfer{text, {}};
  TCurlTransfer curl;
  curl.SetUrl(url);
  curl.SetAbortFlag(m_Abort);
  CURL* handle = curl.Handle();
  curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, rcpt.get());
  // The upload size is the exact length of the text that ReadUpload hands out.
  curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
  SetTransferOptions(curl, transfer, timeout);
  SetAccountOptions(curl, m_Account);
  const TTransferError error = curl.Perform().m_Error;
  if (error.m_Failure == TTransferFailure::kNone) {
    return {};
  }
  const TReply reply = ParseReply(transfer.m_ErrorReply);
  // A server reply takes precedence over the transport failure, so a rejected recipient or login
  // is reported in the server's own words.
  if (reply.m_Code >= 400) {
    m_LastErrorEnhancedCode = reply.m_EnhancedCode;
    return Fail(TMailErrorType::meSMTP, "ESmtpReplyError",
                reply.m_Text.empty() ? std::to_string(reply.m_Code) : reply.m_Text);
  }
  if (error.m_Failure == TTransferFailure::kCAFileUnreadable) {
    return Fail(TMailErrorType::meConnection, "ETLSError", error.m_Message);
  }
  // The kind carries libcurl's code, for example "ECurlError(7)".
  return Fail(IsConnectionError(error.m_Failure) ? TMailErrorType::meConnection
                                                 : TMailErrorType::meGenericError,
              "ECurlError(" + std::to_string(static_cast<int>(error.m_Code)) + ")",
              error.m_Message);
}
