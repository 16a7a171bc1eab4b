#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "foundation/runtime/Mutex.h"
#include "switch/ConditionEvaluators.h"
#include "twitter/TwitterClient.h"

class TLogger;
class TSwitchConditionTweet;
class TSwitchEngine;

// The Twitter account linked to this service: the one the settings page
// links, and new tweet switches use.
struct TTwitterAccount {
  std::string m_OAuthToken;
  std::string m_OAuthTokenSecret;
  std::string m_ScreenName;
};

// The service's side of Twitter: the API settings of nodrix.cfg, the linked
// account, and what the tweet conditions and the switch editor ask of the
// API. Without a consumer key and secret nothing is asked: conditions stay
// false (one warn line) and credentials are not good.
//
// Threading: any thread; the account is guarded by m_Lock, and every call
// makes its own client.
class TTwitterLink {
 public:
  static constexpr const char* kUserAgent = "Vantiro Nodrix";

  explicit TTwitterLink(TTwitterSettings settings);

  bool IsConfigured() const { return m_Settings.IsConfigured(); }
  // A client with the application's consumer key and secret, and the user agent.
  std::unique_ptr<TTwitterClient> CreateClient() const;

  // The condition's account's tweets newer than its last id, read with its
  // tokens (the tweet conditions' probe).
  TTweetTimeline ReadTweets(const TSwitchConditionTweet& condition) const;
  // Are the condition's tokens good for the API?
  bool VerifyCredentials(const TSwitchConditionTweet& condition) const;

  TTwitterAccount Account() const;
  void SetAccount(TTwitterAccount account);
  // The request token of a PIN step under way; the linked account stays
  // until the PIN has turned it into an access token.
  TTwitterAccount RequestToken() const;
  void SetRequestToken(TTwitterAccount token);
  // The account of the first tweet switch with tokens (in list order);
  // without one the linked account stays, so that linking an account and
  // then changing other switches does not lose it.
  void InitTwitterAccount(TSwitchEngine& engine);

 private:
  // False, with one warn line per process, when the API cannot be used.
  bool CheckConfigured() const;

  const TTwitterSettings m_Settings;
  TLogger& m_Logger;  // "twitter"
  mutable TMutex m_Lock;
  TTwitterAccount m_Account NODRIX_GUARDED_BY(m_Lock);
  TTwitterAccount m_RequestToken NODRIX_GUARDED_BY(m_Lock);
  mutable std::once_flag m_WarnedUnconfigured;
};
