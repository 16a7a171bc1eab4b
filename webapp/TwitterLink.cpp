/*
 * Holds the API settings, the linked account and the pending request token, and makes the API
 * calls the tweet conditions and the editor need. Each call creates its own client through
 * CreateClient, so clients are never shared across threads. ReadTweets and VerifyCredentials first
 * pass through CheckConfigured, which without settings returns false and logs a single warning per
 * link object. The account and the request token are read and written only under m_Lock, and
 * callers always get copies. InitTwitterAccount loads the account from the saved switches and is
 * the only path from the switch engine into the link.
 */
#include "webapp/TwitterLink.h"

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchEngine.h"

TTwitterLink::TTwitterLink(TTwitterSettings settings)
    : m_Settings(std::move(settings)), m_Logger(*TLogger::GetLogger("twitter", true)) {}

std::unique_ptr<TTwitterClient> TTwitterLink::CreateClient() const {
  // A fresh client with the application's settings; callers add the user's tokens with
  // SetCredentials.
  auto client = std::make_unique<TTwitterClient>(m_Settings);
  client->SetUserAgent(kUserAgent);
  return client;
}

bool TTwitterLink::CheckConfigured() const {
  if (IsConfigured()) {
    return true;
  }
  // The once_flag is mutable, so this const method can record that the warning was given; later
  // calls skip the log line and just return false.
  std::call_once(m_WarnedUnconfigured, [this] {
    m_Logger.warn(
        "Twitter is not set up: tweet conditions never hold until \"twitter.consumer.key\" and "
        "\"twitter.consumer.secret\" are set in nodrix.cfg");
  });
  return false;
}

TTweetTimeline TTwitterLink::ReadTweets(const TSwitchConditionTweet& condition) const {
  TTweetTimeline timeline;
  // Without settings no request is made; only the status text is set and every other field keeps
  // its default.
  if (!CheckConfigured()) {
    timeline.m_Status = "Twitter is not set up";
    return timeline;
  }
  std::unique_ptr<TTwitterClient> client = CreateClient();
  client->SetCredentials(condition.GetOAuthToken(), condition.GetOAuthTokenSecret());
  std::unique_ptr<TTwitterMessageList> messages;
  const TTwitterStatus status =
      client->GetUserTimeline(condition.GetTweetAccount(), condition.GetLastId(), messages);
  timeline.m_Success = status.m_Success;
  timeline.m_StatusCode = status.m_RespCode;
  timeline.m_Status = status.ToString();
  // A list may be missing even on some answers; m_HasMessages stays false then, and the plain
  // messages are copied only from a list that exists.
  if (messages) {
    timeline.m_HasMessages = true;
    timeline.m_MessagesText = messages->ToString();
    for (int i = 0; i < messages->GetCount(); ++i) {
      timeline.m_Messages.push_back({messages->GetItem(i).m_Id, messages->GetItem(i).m_Text});
    }
  }
  return timeline;
}

bool TTwitterLink::VerifyCredentials(const TSwitchConditionTweet& condition) const {
  // A condition without tokens is rejected before any client is built, so no network request is
  // made.
  if (!CheckConfigured() || !condition.TwitterAuthenticated()) {
    return false;
  }
  std::unique_ptr<TTwitterClient> client = CreateClient();
  client->SetCredentials(condition.GetOAuthToken(), condition.GetOAuthTokenSecret(),
                         condition.GetTweetAccount());
  return client->VerifyCredentials().m_Success;
}

TTwitterAccount TTwitterLink::Account() const {
  // The lock is held only while copying, and the copy is returned after it is released.
  TMutexLock lock(m_Lock);
  return m_Account;
}

void TTwitterLink::SetAccount(TTwitterAccount account) {
  TMutexLock lock(m_Lock);
  m_Account = std::move(account);
}

TTwitterAccount TTwitterLink::RequestToken() const {
  TMutexLock lock(m_Lock);
  return m_RequestToken;
}

void TTwitterLink::SetRequestToken(TTwitterAccount token) {
  TMutexLock lock(m_Lock);
  m_RequestToken = std::move(token);
}

// Scans the switches in list order and takes the first tweet condition that has tokens; when none
// qualifies m_Account keeps its previous value.
void TTwitterLink::InitTwitterAccount(TSwitchEngine& engine) {
  std::unique_ptr<TProgrammedSwitchList> switches = engine.GetSwitches();
  for (int i = 0; i < switches->GetCount(); ++i) {
    const auto* tweet =
        dynamic_cast<const TSwitchConditionTweet*>(&switches->GetItem(i)->GetCondition());
    if (tweet != nullptr && tweet->TwitterAuthenticated()) {
      SetAccount({tweet->GetOAuthToken(), tweet->GetOAuthTokenSecret(), tweet->GetTweetAccount()});
      return;
    }
  }
}
