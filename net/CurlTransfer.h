#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "net/HttpHead.h"

// Why a transfer failed. Each kind groups the libcurl codes that a caller
// treats alike; the code itself stays in TTransferError.
enum class TTransferFailure {
  kNone,
  kNameNotResolved,
  kCouldNotConnect,   // refused or unreachable
  kTimeout,           // connect, idle or total time-out
  kConnectionBroken,  // the peer closed, reset or spoke no sense
  kTls,               // handshake, certificate or host name
  kCAFileUnreadable,  // the policy's private CA file
  kBodyTooLarge,      // more than the transfer's cap: an error, never a cut
  kAborted,           // Abort or the abort flag
  kOther,             // what libcurl refused to do: bad URL, protocol, redirects, ...
};

struct TTransferError {
  TTransferFailure m_Failure = TTransferFailure::kNone;
  CURLcode m_Code = CURLE_OK;
  std::string m_Message;  // libcurl's own words where it had them
};

// The certificate rules of every TLS connection: peer and host verified,
// TLS 1.2 at least. A private CA file is trusted besides the system's.
struct TTlsPolicy {
  std::string m_CAFile;
  // Only for the reachability probe, which trusts nothing it receives.
  bool m_SkipVerification = false;
};

// Time limits in the units libcurl takes; 0 leaves libcurl's default.
struct TTransferTimeouts {
  long m_ConnectMs = 0;
  long m_TotalMs = 0;
  long m_IdleSeconds = 0;  // a stretch this long without a byte ends the transfer
};

struct TTransferResult {
  long m_Status = 0;         // of the last response; 0 when none came
  std::string m_StatusLine;  // "HTTP/1.1 404 Not Found"
  std::string m_StatusText;  // "Not Found"
  THttpHeaders m_Headers;    // of the last response
  std::string m_Body;
  std::string m_EffectiveUrl;  // after redirects
  int64_t m_ElapsedMs = 0;
  TTransferError m_Error;
  bool Failed() const { return m_Error.m_Failure != TTransferFailure::kNone; }
};

// The one owner of libcurl in the tree: a libcurl easy handle with the
// process-wide set-up done once, response capture, a body cap, the TLS
// policy and an abort switch. A new transfer speaks http and https only,
// HTTP/1.1 (so that status lines carry their text), without a proxy, follows
// no redirect and never sends "Expect: 100-continue". Options for one
// protocol or one user (SMTP's envelope, redirects, authentication) are set
// on Handle(); whatever they point at must outlive Perform.
//
// The handle keeps its connections between Perform calls.
// Threading: one thread sets up and performs; Abort may come from any thread.
class TCurlTransfer {
 public:
  static constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

  TCurlTransfer();
  ~TCurlTransfer();
  TCurlTransfer(const TCurlTransfer&) = delete;
  TCurlTransfer& operator=(const TCurlTransfer&) = delete;

  CURL* Handle() const { return m_Easy; }

  void SetUrl(const std::string& url);
  void SetUserAgent(const std::string& agent);
  // Whole header lines "Name: value", replacing the ones set before.
  void SetHeaders(const std::vector<std::string>& lines);
  // POST of a copy of the body from now on.
  void SetPostBody(std::string body);
  void SetTimeouts(const TTransferTimeouts& timeouts);
  void SetTlsPolicy(TTlsPolicy policy);
  void SetMaxBodyBytes(size_t bytes) { m_MaxBodyBytes = bytes; }
  // Ends the transfer at the first byte of the final body, without error:
  // for callers that want the status only.
  void StopAtBody() { m_StopAtBody = true; }
  // While the flag is set no transfer starts and a running one ends.
  void SetAbortFlag(const std::atomic<bool>* flag) { m_AbortFlag = flag; }
  // Ends the running transfer at once and every later one before it starts.
  void Abort();

  TTransferResult Perform();

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static CURLcode AddTrustedCAs(CURL* easy, void* sslContext, void* self);
  bool AbortRequested() const;
  CURLcode Run();
  TTransferError ErrorOf(CURLcode code) const;

  CURL* m_Easy = nullptr;
  CURLM* m_Multi = nullptr;  // lets Abort wake a waiting transfer
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> m_Headers{nullptr, curl_slist_free_all};
  std::string m_PostBody;
  TTlsPolicy m_Tls;
  size_t m_MaxBodyBytes = kUnlimited;
  bool m_StopAtBody = false;
  const std::atomic<bool>* m_AbortFlag = nullptr;
  std::atomic<bool> m_Aborted{false};

  // The transfer in progress; written by libcurl's callbacks on Perform's thread.
  TTransferResult m_Result;
  bool m_BodyTooLarge = false;
  bool m_BodyStopped = false;
  bool m_CAFileFailed = false;
  bool m_EndedByAbort = false;
  char m_ErrorText[CURL_ERROR_SIZE] = {};
};
