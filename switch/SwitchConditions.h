#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Runtime.h"
#include "foundation/tempus/Hour.h"
#include "switch/SwitchTypes.h"

class TJSONObject;

// When, within the days of its period, a switch fires. The classes here are
// the data of the condition types, their JSON form and their run-time
// state; whether a condition holds now is answered by the evaluators, which
// the switch engine hands to TProgrammedSwitch::SwitchIsOn.
//
// Not thread-safe: the engine evaluates private clones and copies their
// state back into the stored switch under the switch list's lock.
class TSwitchCondition : public TEntityObject {
 public:
  // A new condition of that type with its defaults (not condUnknown, which
  // only a read makes).
  static std::unique_ptr<TSwitchCondition> Create(TSwitchConditionType type);
  // The condition of the object's "condition" number (required) with its
  // fields read. An undefined number raises Exception
  // "Undefined Switch condition: " + number.
  static std::unique_ptr<TSwitchCondition> CreateFromJSON(const TJSONObject& object);

  TSwitchConditionType GetType() const { return m_Type; }

  // Copies this condition's run-time state into target when it differs and
  // says whether it did. Conditions without state, and a target of another
  // type, copy nothing.
  virtual bool UpdateState(TSwitchCondition& target) const;
  // Forgets the run-time state (after an activation and at engine start).
  virtual void ResetState() {}

  // Writes "condition" (the type number), then the fields of the type.
  virtual void SaveToJSON(TJSONObject& object) const;
  // Reads the fields of the type; a missing key gives the field's default.
  virtual void LoadFromJSON(const TJSONObject& /*object*/) {}

  bool IsClonable() const override { return true; }
  // "Condition@ADDRESS[" + the type's description + "]".
  std::string ToString() const override;
  // The part of ToString between the brackets ("Time=19:30:00"); secrets masked.
  virtual std::string Describe() const = 0;

 protected:
  explicit TSwitchCondition(TSwitchConditionType type) : m_Type(type) {}
  TSwitchCondition(const TSwitchCondition&) = default;

  virtual void SaveFields(TJSONObject& /*object*/) const {}

 private:
  TSwitchConditionType m_Type;
};

// Always holds.
class TSwitchConditionNone : public TSwitchCondition {
 public:
  TSwitchConditionNone() : TSwitchCondition(TSwitchConditionType::condNone) {}
  std::unique_ptr<TEntityObject> Clone() const override;

 protected:
  std::string Describe() const override;
};

// Fires at a time of day ("hour": "hh:mm:ss").
class TSwitchConditionTime : public TSwitchCondition {
 public:
  TSwitchConditionTime() : TSwitchCondition(TSwitchConditionType::condTime) {}

  const THour& GetHour() const { return m_Hour; }
  void SetHour(const THour& hour) { m_Hour = hour; }

  // The condition holds from the hour until kWindowMinutes whole minutes later.
  static constexpr int64_t kWindowMinutes = 2;
  // The hour on the day of instant.
  TDateTime DueOn(TDateTime instant) const;
  // The hour's instant whose window holds instant, if any.
  std::optional<TDateTime> WindowHolding(TDateTime instant) const;

  // An empty "hour" keeps 00:00:00; another text that is not "hh:mm:ss"
  // raises Exception "Invalid hour value: " + text.
  void LoadFromJSON(const TJSONObject& object) override;
  std::unique_ptr<TEntityObject> Clone() const override;

 protected:
  void SaveFields(TJSONObject& object) const override;
  std::string Describe() const override;

 private:
  THour m_Hour;
};

// Fires while a process runs (m_Running true) or while it does not run.
class TSwitchConditionProcess : public TSwitchCondition {
 public:
  TSwitchConditionProcess() : TSwitchCondition(TSwitchConditionType::condProcess) {}

  const std::string& GetProcessId() const { return m_ProcessId; }
  void SetProcessId(std::string processId) { m_ProcessId = std::move(processId); }
  bool GetRunning() const { return m_Running; }
  void SetRunning(bool running) { m_Running = running; }

  void LoadFromJSON(const TJSONObject& object) override;
  std::unique_ptr<TEntityObject> Clone() const override;

 protected:
  void SaveFields(TJSONObject& object) const override;
  std::string Describe() const override;

 private:
  std::string m_ProcessId;  // image name or full path
  bool m_Running = false;
};

// Fires when every logged-on user, or one named user, has been idle for
// some minutes.
class TSwitchConditionIdle : public TSwitchCondition {
 public:
  TSwitchConditionIdle() : TSwitchCondition(TSwitchConditionType::condIdle) {}

  int64_t GetIdleTimeMin() const { return m_IdleTimeMin; }
  void SetIdleTimeMin(int64_t minutes) { m_IdleTimeMin = minutes; }
  // The user whose idle time counts; empty: every logged-on user's.
  const std::string& GetIdleUser() const { return m_IdleUser; }
  void SetIdleUser(std::string user) { m_IdleUser = std::move(user); }

  // "idleUser" names the user only with "idleUserOnly": true. Switches of
  // the previous release carry a name without it, and that name never
  // counted (they waited for every user), so they read as every user.
  void LoadFromJSON(const TJSONObject& object) override;
  std::unique_ptr<TEntityObject> Clone() const override;

 protected:
  void SaveFields(TJSONObject& object) const override;
  std::string Describe() const override;

 private:
  int64_t m_IdleTimeMin = -1;
  std::string m_IdleUser;
};

// Fires when a host has not answered for some minutes. State: the times of
// the last probe and of the last answer.
class TSwitchConditionPing : public TSwitchCondition {
 public:
  TSwitchConditionPing() : TSwitchCondition(TSwitchConditionType::condPing) {}

  int64_t GetPingTimeMin() const { return m_PingTimeMin; }
  void SetPingTimeMin(int64_t minutes) { m_PingTimeMin = minutes; }
  // A host name or address, or a web address starting with "http:" or "https:".
  const std::string& GetHost() const { return m_Host; }
  void SetHost(std::string host) { m_Host = std::move(host); }
  TDateTime GetLastCheck() const { return m_LastCheck; }
  void SetLastCheck(TDateTime value) { m_LastCheck = value; }
  TDateTime GetLastOk() const { return m_LastOk; }
  void SetLastOk(TDateTime value) { m_LastOk = value; }

  bool UpdateState(TSwitchCondition& target) const override;
  void ResetState() override;
  void LoadFromJSON(const TJSONObject& object) override;
  std::unique_ptr<TEntityObject> Clone() const override;

 protected:
  void SaveFields(TJSONObject& object) const override;
  std::string Describe() const override;

 private:
  int64_t m_PingTimeMin = -1;
  std::string m_Host;
  TDateTime m_LastCheck = 0;
  TDateTime m_LastOk = 0;
};

// Fires when an account posts a message containing a text. State: the last
// poll, the newest message id seen, and the account's tokens (a refused
// token is cleared by the evaluation). ResetState keeps all of it, so a
// message is acted on once.
class TSwitchConditionTweet : public TSwitchCondition {
 public:
  TSwitchConditionTweet() : TSwitchCondition(TSwitchConditionType::condTweet) {}

  const std::string& GetTweetAccount() const { return m_TweetAccount; }
  void SetTweetAccount(std::string account) { m_TweetAccount = std::move(account); }
  const std::string& GetOAuthToken() const { return m_OAuthToken; }
  void SetOAuthToken(std::string token) { m_OAuthToken = std::move(token); }
  const std::string& GetOAuthTokenSecret() const { return m_OAuthTokenSecret; }
  void SetOAuthTokenSecret(std::string secret) { m_OAuthTokenSecret = std::move(secret); }
  const std::string& GetTweetText() const { return m_TweetText; }
  void SetTweetText(std::string text) { m_TweetText = std::move(text); }
  int64_t GetLastId() const { return m_LastId; }
  void SetLastId(int64_t id) { m_LastId = id; }
  TDateTime GetLastCheck() const { return m_LastCheck; }
  void SetLastCheck(TDateTime value) { m_LastCheck = value; }

  // The account is linked: the token is not empty.
  bool TwitterAuthenticated() const { return !m_OAuthToken.empty(); }

  bool UpdateState(TSwitchCondition& target) const override;
  void LoadFromJSON(const TJSONObject& object) override;
  std::unique_ptr<TEntityObject> Clone() const override;

 protected:
  void SaveFields(TJSONObject& object) const override;
  // The token and the token secret appear masked (MaskSecret).
  std::string Describe() const override;

 private:
  std::string m_TweetAccount;
  std::string m_OAuthToken;
  std::string m_OAuthTokenSecret;
  std::string m_TweetText;
  int64_t m_LastId = 0;
  TDateTime m_LastCheck = 0;
};

// Fires when the battery charge is at or below a percentage.
class TSwitchConditionBattery : public TSwitchCondition {
 public:
  TSwitchConditionBattery() : TSwitchCondition(TSwitchConditionType::condBattery) {}

  int64_t GetBatteryLevel() const { return m_BatteryLevel; }
  void SetBatteryLevel(int64_t level) { m_BatteryLevel = level; }

  void LoadFromJSON(const TJSONObject& object) override;
  std::unique_ptr<TEntityObject> Clone() const override;

 protected:
  void SaveFields(TJSONObject& object) const override;
  std::string Describe() const override;

 private:
  int64_t m_BatteryLevel = -1;
};

// Fires once the machine's load has stayed below a limit for some minutes:
// the busy share of the CPU (condCpuLoad, "cpuBelow" in percent) or the
// network traffic of every interface but loopback (condNetLoad,
// "netBelowKBps" in kB/s, 1 kB = 1000 bytes). "loadTime": the minutes.
class TSwitchConditionLoad : public TSwitchCondition {
 public:
  // type: condCpuLoad or condNetLoad.
  explicit TSwitchConditionLoad(TSwitchConditionType type) : TSwitchCondition(type) {}

  int64_t GetBelow() const { return m_Below; }
  void SetBelow(int64_t below) { m_Below = below; }
  int64_t GetLoadTimeMin() const { return m_LoadTimeMin; }
  void SetLoadTimeMin(int64_t minutes) { m_LoadTimeMin = minutes; }

  void LoadFromJSON(const TJSONObject& object) override;
  std::unique_ptr<TEntityObject> Clone() const override;

 protected:
  void SaveFields(TJSONObject& object) const override;
  std::string Describe() const override;

 private:
  const char* BelowKey() const;

  int64_t m_Below = -1;
  int64_t m_LoadTimeMin = -1;
};

// A condition whose number this version does not know (a newer peer's): its
// JSON object is kept as it came and written back unchanged, member for
// member. It never holds.
class TSwitchConditionUnknown : public TSwitchCondition {
 public:
  TSwitchConditionUnknown() : TSwitchCondition(TSwitchConditionType::condUnknown) {}

  // The number the object carries.
  int64_t GetNumber() const;

  void SaveToJSON(TJSONObject& object) const override;
  void LoadFromJSON(const TJSONObject& object) override;
  std::unique_ptr<TEntityObject> Clone() const override;

 protected:
  std::string Describe() const override;

 private:
  std::shared_ptr<const TJSONObject> m_Object;
};
