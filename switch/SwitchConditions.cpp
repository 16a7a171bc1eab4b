/*
 * Builds switch conditions from a type number or from a JSON object, writes them back, copies
 * run-time state between copies and renders debug text. Create checks the type number and picks a
 * factory from a table indexed by that number. CreateFromJSON reads the "condition" number and
 * falls back to TSwitchConditionUnknown for a number it does not know, then lets the object read
 * its own fields. SaveToJSON writes the type number first and the type's fields after it.
 * UpdateState on the stateful types copies only state fields, from an evaluated copy into a stored
 * one.
 */
#include "switch/SwitchConditions.h"

#include "foundation/json/JSON.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "switch/SecretText.h"

namespace {

// Characters of the OAuth token that debug texts show; the secret shows none.
constexpr std::size_t kVisibleTokenPrefix = 4;

// Capitalized words, as in "Running=True" in the process condition's debug text.
const char* BooleanText(bool value) {
  return value ? "True" : "False";
}

template <class T>
std::unique_ptr<TSwitchCondition> MakeCondition() {
  return std::make_unique<T>();
}

template <TSwitchConditionType Type>
std::unique_ptr<TSwitchCondition> MakeLoad() {
  return std::make_unique<TSwitchConditionLoad>(Type);
}

}  // namespace

// The table is indexed by the checked type's number, so entry k must build type k: number 7 picks
// the CPU load factory and 8 the network load one. A new type needs its factory at its own number.
std::unique_ptr<TSwitchCondition> TSwitchCondition::Create(TSwitchConditionType type) {
  using TFactory = std::unique_ptr<TSwitchCondition> (*)();
  // In the order of the type numbers.
  static constexpr TFactory kFactories[] = {
      MakeCondition<TSwitchConditionNone>,        MakeCondition<TSwitchConditionTime>,
      MakeCondition<TSwitchConditionProcess>,     MakeCondition<TSwitchConditionIdle>,
      MakeCondition<TSwitchConditionPing>,        MakeCondition<TSwitchConditionTweet>,
      MakeCondition<TSwitchConditionBattery>,     MakeLoad<TSwitchConditionType::condCpuLoad>,
      MakeLoad<TSwitchConditionType::condNetLoad>};
  // A value cast past the enumeration is refused as a read of it would be.
  const auto number = static_cast<int64_t>(type);
  // Going through the number and back lets a value cast past the enumeration, such as 9, be
  // refused as a stored 9 would be.
  const auto checked = SwitchConditionFromNumber(number);
  // condUnknown itself is refused too; the tests show its number as 255. Only CreateFromJSON makes
  // that type.
  if (checked == TSwitchConditionType::condUnknown) {
    throw Exception("Undefined Switch condition: " + std::to_string(number));
  }
  // The two load types share one class and are told apart by the type passed to it.
  return kFactories[static_cast<std::size_t>(checked)]();
}

std::unique_ptr<TSwitchCondition> TSwitchCondition::CreateFromJSON(const TJSONObject& object) {
  // No default is given, so a missing "condition" raises the JSON layer's exception before any
  // object is made.
  const TSwitchConditionType type = SwitchConditionFromNumber(object.GetValueNumber("condition"));
  // Unlike Create, an unknown number does not fail here. The object is kept whole so it can be
  // written back unchanged.
  std::unique_ptr<TSwitchCondition> condition = type == TSwitchConditionType::condUnknown
                                                    ? std::make_unique<TSwitchConditionUnknown>()
                                                    : Create(type);
  // Each LoadFromJSON passes its own default for a missing key, so a sparse object still sets
  // every field.
  condition->LoadFromJSON(object);
  return condition;
}

// Types without run-time state copy nothing and report no change.
bool TSwitchCondition::UpdateState(TSwitchCondition& /*target*/) const {
  return false;
}

void TSwitchCondition::SaveToJSON(TJSONObject& object) const {
  // The type number goes first and SaveFields follows, which fixes the key order of the serialized
  // text.
  object.SetValueNumber("condition", static_cast<int64_t>(m_Type));
  SaveFields(object);
}

std::string TSwitchCondition::ToString() const {
  // The address makes texts of equal objects differ; the tests strip it before comparing.
  return "Condition@" + ObjectAddress(this) + "[" + Describe() + "]";
}

// None

std::unique_ptr<TEntityObject> TSwitchConditionNone::Clone() const {
  return std::make_unique<TSwitchConditionNone>(*this);
}

std::string TSwitchConditionNone::Describe() const {
  return "None";
}

// Time

void TSwitchConditionTime::LoadFromJSON(const TJSONObject& object) {
  const std::string text = object.GetValueString("hour", "");
  // A missing or empty hour gives THour's default, 00:00:00. Any other text goes to THour::Parse,
  // which the tests show refusing "7:30", "24:00:00" or a leading space.
  m_Hour = text.empty() ? THour() : THour::Parse(text);
}

TDateTime TSwitchConditionTime::DueOn(TDateTime instant) const {
  // Adds the hour's offset to the start of instant's day. For 19:30:05 that is
  // ((19*60+30)*60+5)*1000 = 70,205,000 ms, and 60LL keeps the sum in 64 bits.
  return DateOf(instant) +
         EncodeMilliseconds(
             0, ((m_Hour.GetHour() * 60LL + m_Hour.GetMinute()) * 60 + m_Hour.GetSecond()) * 1000);
}

std::optional<TDateTime> TSwitchConditionTime::WindowHolding(TDateTime instant) const {
  const TDateTime due = DueOn(instant);
  // Positive when instant lies after the due time of its own day.
  const int64_t sinceDue = MillisecondsBetween(due, instant);
  // Integer division counts whole minutes. With kWindowMinutes 2, an instant 119,999 ms after the
  // hour gives 1 and holds, while 120,000 ms gives 2 and does not. An instant before the hour is
  // negative and never holds.
  if (sinceDue >= 0 && sinceDue / 60'000 < kWindowMinutes) {
    return due;
  }
  return std::nullopt;
}

std::unique_ptr<TEntityObject> TSwitchConditionTime::Clone() const {
  return std::make_unique<TSwitchConditionTime>(*this);
}

void TSwitchConditionTime::SaveFields(TJSONObject& object) const {
  object.SetValueString("hour", m_Hour.ToString());
}

std::string TSwitchConditionTime::Describe() const {
  return "Time=" + m_Hour.ToString();
}

// Process

void TSwitchConditionProcess::LoadFromJSON(const TJSONObject& object) {
  m_ProcessId = object.GetValueString("process", "");
  m_Running = object.GetValueBoolean("processRunning", false);
}

std::unique_ptr<TEntityObject> TSwitchConditionProcess::Clone() const {
  return std::make_unique<TSwitchConditionProcess>(*this);
}

void TSwitchConditionProcess::SaveFields(TJSONObject& object) const {
  object.SetValueString("process", m_ProcessId);
  object.SetValueBoolean("processRunning", m_Running);
}

std::string TSwitchConditionProcess::Describe() const {
  return "Process, ProcessId=" + m_ProcessId + ", Running=" + BooleanText(m_Running);
}

// Idle

void TSwitchConditionIdle::LoadFromJSON(const TJSONObject& object) {
  m_IdleTimeMin = object.GetValueNumber("idleTime", -1);
  // Read with "idleUser":"x" but no flag, or with the flag false, the user is empty; with the flag
  // true and no name, it is also empty.
  m_IdleUser =
      object.GetValueBoolean("idleUserOnly", false) ? object.GetValueString("idleUser", "") : "";
}

std::unique_ptr<TEntityObject> TSwitchConditionIdle::Clone() const {
  return std::make_unique<TSwitchConditionIdle>(*this);
}

void TSwitchConditionIdle::SaveFields(TJSONObject& object) const {
  object.SetValueNumber("idleTime", m_IdleTimeMin);
  object.SetValueString("idleUser", m_IdleUser);
  // A peer of the previous release ignores the flag and waits for every
  // user: while that user is logged on, that is later than asked, never
  // sooner; while not, when every other user is idle.
  object.SetValueBoolean("idleUserOnly", !m_IdleUser.empty());
}

std::string TSwitchConditionIdle::Describe() const {
  return "Idle, User=" + m_IdleUser + ", Time=" + std::to_string(m_IdleTimeMin);
}

// Ping

bool TSwitchConditionPing::UpdateState(TSwitchCondition& target) const {
  // dynamic_cast gives null for a target of another type, and such a target is left untouched.
  auto* ping = dynamic_cast<TSwitchConditionPing*>(&target);
  // Reports no change when both times already match, so the caller can tell whether the stored
  // switch changed.
  if (ping == nullptr || (ping->m_LastCheck == m_LastCheck && ping->m_LastOk == m_LastOk)) {
    return false;
  }
  ping->m_LastCheck = m_LastCheck;
  ping->m_LastOk = m_LastOk;
  return true;
}

void TSwitchConditionPing::ResetState() {
  // Only the two times are cleared; the host and the minute threshold stay.
  m_LastCheck = 0;
  m_LastOk = 0;
}

void TSwitchConditionPing::LoadFromJSON(const TJSONObject& object) {
  m_PingTimeMin = object.GetValueNumber("pingTime", -1);
  m_Host = object.GetValueString("pingHost", "");
  // A missing time reads as 0, the same value ResetState gives.
  m_LastCheck = object.GetValueDateTime("lastCheck", 0);
  m_LastOk = object.GetValueDateTime("lastOk", 0);
}

std::unique_ptr<TEntityObject> TSwitchConditionPing::Clone() const {
  return std::make_unique<TSwitchConditionPing>(*this);
}

void TSwitchConditionPing::SaveFields(TJSONObject& object) const {
  object.SetValueNumber("pingTime", m_PingTimeMin);
  object.SetValueString("pingHost", m_Host);
  object.SetValueDateTime("lastCheck", m_LastCheck);
  object.SetValueDateTime("lastOk", m_LastOk);
}

std::string TSwitchConditionPing::Describe() const {
  return "Ping, Host=" + m_Host + ", Minutes threshold=" + std::to_string(m_PingTimeMin) +
         ", Last Check=" + FormatISODateTime(m_LastCheck) +
         ", Last Ok=" + FormatISODateTime(m_LastOk);
}

// Tweet

bool TSwitchConditionTweet::UpdateState(TSwitchCondition& target) const {
  auto* tweet = dynamic_cast<TSwitchConditionTweet*>(&target);
  // All four state fields count, the tokens among them, so a token cleared during evaluation
  // counts as a change and is copied.
  if (tweet == nullptr ||
      (tweet->m_LastCheck == m_LastCheck && tweet->m_LastId == m_LastId &&
       tweet->m_OAuthToken == m_OAuthToken && tweet->m_OAuthTokenSecret == m_OAuthTokenSecret)) {
    return false;
  }
  tweet->m_LastCheck = m_LastCheck;
  tweet->m_LastId = m_LastId;
  tweet->m_OAuthToken = m_OAuthToken;
  tweet->m_OAuthTokenSecret = m_OAuthTokenSecret;
  return true;
}

void TSwitchConditionTweet::LoadFromJSON(const TJSONObject& object) {
  m_TweetAccount = object.GetValueString("tweetAccount", "");
  m_OAuthToken = object.GetValueString("oauthtoken", "");
  m_OAuthTokenSecret = object.GetValueString("oauthtokensec", "");
  m_TweetText = object.GetValueString("tweetText", "");
  // The tests pass 9007199254740993 through a write and a read unchanged.
  m_LastId = object.GetValueNumber("lastId", 0);
  m_LastCheck = object.GetValueDateTime("lastCheck", 0);
}

std::unique_ptr<TEntityObject> TSwitchConditionTweet::Clone() const {
  return std::make_unique<TSwitchConditionTweet>(*this);
}

void TSwitchConditionTweet::SaveFields(TJSONObject& object) const {
  object.SetValueString("tweetAccount", m_TweetAccount);
  object.SetValueString("oauthtoken", m_OAuthToken);
  object.SetValueString("oauthtokensec", m_OAuthTokenSecret);
  object.SetValueString("tweetText", m_TweetText);
  object.SetValueNumber("lastId", m_LastId);
  object.SetValueDateTime("lastCheck", m_LastCheck);
}

std::string TSwitchConditionTweet::Describe() const {
  // The token keeps at most its first kVisibleTokenPrefix characters and the secret keeps none.
  // The tests show the five-character token "short" masked fully as "***" and an empty secret
  // printed empty.
  return "Tweet, TweetAccount=" + m_TweetAccount +
         ", OAuthToken=" + MaskSecret(m_OAuthToken, kVisibleTokenPrefix) +
         ", OAuthTokenSecret=" + MaskSecret(m_OAuthTokenSecret) + ", TweetText=" + m_TweetText +
         ", Last Id=" + std::to_string(m_LastId) + ", Last Check=" + FormatISODateTime(m_LastCheck);
}

// Battery

void TSwitchConditionBattery::LoadFromJSON(const TJSONObject& object) {
  // "battertLevel" is the key every stored switch carries.
  m_BatteryLevel = object.GetValueNumber("battertLevel", -1);
}

std::unique_ptr<TEntityObject> TSwitchConditionBattery::Clone() const {
  return std::make_unique<TSwitchConditionBattery>(*this);
}

void TSwitchConditionBattery::SaveFields(TJSONObject& object) const {
  object.SetValueNumber("battertLevel", m_BatteryLevel);
}

std::string TSwitchConditionBattery::Describe() const {
  return "Battery, Level=" + std::to_string(m_BatteryLevel);
}

// Load

const char* TSwitchConditionLoad::BelowKey() const {
  // The same field is stored under a type-dependent key. A network load object therefore ignores
  // "cpuBelow" and reads -1.
  return GetType() == TSwitchConditionType::condCpuLoad ? "cpuBelow" : "netBelowKBps";
}

void TSwitchConditionLoad::LoadFromJSON(const TJSONObject& object) {
  m_Below = object.GetValueNumber(BelowKey(), -1);
  m_LoadTimeMin = object.GetValueNumber("loadTime", -1);
}

std::unique_ptr<TEntityObject> TSwitchConditionLoad::Clone() const {
  return std::make_unique<TSwitchConditionLoad>(*this);
}

void TSwitchConditionLoad::SaveFields(TJSONObject& object) const {
  object.SetValueNumber(BelowKey(), m_Below);
  object.SetValueNumber("loadTime", m_LoadTimeMin);
}

std::string TSwitchConditionLoad::Describe() const {
  return std::string(GetType() == TSwitchConditionType::condCpuLoad ? "CPU load" : "Network load") +
         ", Below=" + std::to_string(m_Below) + ", Time=" + std::to_string(m_LoadTimeMin);
}

// Unknown

int64_t TSwitchConditionUnknown::GetNumber() const {
  // -1 before any read, or when the kept object lacks a number.
  return m_Object ? m_Object->GetValueNumber("condition", -1) : -1;
}

void TSwitchConditionUnknown::SaveToJSON(TJSONObject& object) const {
  // An object that was never read writes nothing, not even "condition".
  if (!m_Object) {
    return;
  }
  // Members are copied by index in the kept order, each value cloned before it is set into the
  // target.
  for (int i = 0; i < m_Object->Count(); ++i) {
    const std::string key = m_Object->GetKey(i);
    object.SetValue(key, m_Object->GetValue(key)->Clone());
  }
}

void TSwitchConditionUnknown::LoadFromJSON(const TJSONObject& object) {
  // The whole object is kept, "condition" included, so SaveToJSON writes no type number of its
  // own.
  m_Object = object.Clone();
}

std::unique_ptr<TEntityObject> TSwitchConditionUnknown::Clone() const {
  // The copy shares the kept object through the shared pointer. It points to const and
  // LoadFromJSON only replaces the pointer, so the two copies cannot change each other.
  return std::make_unique<TSwitchConditionUnknown>(*this);
}

std::string TSwitchConditionUnknown::Describe() const {
  return "Unknown, Number=" + std::to_string(GetNumber());
}
