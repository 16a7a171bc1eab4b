#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

class TConfiguration;
class TLogger;

// Where the API is and who the application is: the top-level keys
// "twitter.api.url" (default https://api.twitter.com; the authorisation page
// is on the same host), "twitter.consumer.key", "twitter.consumer.secret"
// and "twitter.ca.file" (a private authority for the API's certificate).
struct TTwitterSettings {
  static constexpr const char* kDefaultApiUrl = "https://api.twitter.com";

  std::string m_ApiUrl = kDefaultApiUrl;
  std::string m_ConsumerKey;
  std::string m_ConsumerSecret;
  std::string m_CaFile;

  static TTwitterSettings FromConfiguration(const TConfiguration& config);
  // The product ships without a registration of its own: nothing can be
  // signed until the administrator sets the consumer key and secret.
  bool IsConfigured() const { return !m_ConsumerKey.empty() && !m_ConsumerSecret.empty(); }
};

// The outcome of every client operation.
struct TTwitterStatus {
  bool m_Success = false;
  int m_RespCode = 0;  // HTTP status; -100 for a connection failure where noted
  std::string m_RespText;
  TJSONObjectPtr m_ResponseJson;  // may be null

  // "TwitterStatus@ADDRESS[Success: True, Response code: 200, Response Text:
  // OK, Response JSON: ...]" for logs.
  std::string ToString() const;
};

// One tweet.
struct TTwitterMessage {
  int64_t m_Id = -1;
  std::string m_Text;
  TDateTime m_Created = 0;  // local time
  std::string m_User;       // the author's screen name

  std::string GetIdStr() const { return std::to_string(m_Id); }
  // "Tweet@ADDRESS[Id=..., User=..., Text=..., Created=ISO time]".
  std::string ToString() const;
};

class TTwitterMessageList {
 public:
  void Add(TTwitterMessage message) { m_List.push_back(std::move(message)); }
  void Clear() { m_List.clear(); }
  int GetCount() const { return static_cast<int>(m_List.size()); }
  const TTwitterMessage& GetItem(int index) const { return m_List.at(index); }
  // Newest first.
  void Sort();
  // "[" + the messages' texts joined by ", " + "]".
  std::string ToString() const;

 private:
  std::vector<TTwitterMessage> m_List;
};

// A client of the REST API 1.1 for what the service needs: linking an
// account with the PIN flow and reading an account's latest tweets. Every
// request is signed with OAuth 1.0a (HMAC-SHA1). Operations never raise for
// HTTP or network failures: they answer an unsuccessful status. Logs to
// "twitter"; tokens and secrets never reach the log.
//
// Threading: each caller makes its own client; one client's operations are
// serialised by m_Lock.
class TTwitterClient {
 public:
  explicit TTwitterClient(TTwitterSettings settings);

  void SetUserAgent(std::string userAgent);
  void SetCredentials(std::string token, std::string tokenSecret, std::string screenName = "");
  std::string GetOAuthToken() const;
  std::string GetOAuthTokenSecret() const;
  std::string GetScreenName() const;
  // Forgets token, token secret and screen name.
  void ResetCredentials();

  // Asks for a request token (consumer only); on success it becomes the
  // client's token and authorizationUrl the page where the user gets a PIN.
  TTwitterStatus RequestRequestToken(std::string& authorizationUrl);
  // Trades the request token and the PIN for the account's token, secret
  // and screen name. On failure the credentials stay as they were.
  TTwitterStatus RequestAccessToken(const std::string& pin);
  // Are the account's token and secret good? The answer's JSON (the
  // account) is in the status.
  TTwitterStatus VerifyCredentials();
  // The account's latest tweets (up to 10, newer than sinceId when it is
  // above 0) in the answer's order; messages stays null unless successful.
  TTwitterStatus GetUserTimeline(const std::string& screenName, int64_t sinceId,
                                 std::unique_ptr<TTwitterMessageList>& messages);

  // The account's public page on Twitter.
  static std::string ProfileUrl(const std::string& screenName);

 private:
  struct TSignedGet;
  struct TGetResult {
    TTwitterStatus m_Status;
    std::string m_Body;
    std::string m_ParseError;  // class ":" message when the body is no JSON
  };
  // With m_Lock held. pin is null for the request token.
  TTwitterStatus RequestToken(const std::string& path, const std::string* pin, std::string& answer)
      NODRIX_REQUIRES(m_Lock);
  TGetResult Get(const TSignedGet& request) NODRIX_REQUIRES(m_Lock);

  const TTwitterSettings m_Settings;
  TLogger& m_Logger;  // "twitter"
  mutable TMutex m_Lock;
  std::string m_UserAgent NODRIX_GUARDED_BY(m_Lock) = "Vantiro Nodrix";
  std::string m_OAuthToken NODRIX_GUARDED_BY(m_Lock);
  std::string m_OAuthTokenSecret NODRIX_GUARDED_BY(m_Lock);
  std::string m_ScreenName NODRIX_GUARDED_BY(m_Lock);
};
