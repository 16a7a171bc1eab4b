/*
 * Converts programmed switches to and from the JSON API's bodies. ApiSwitchJson writes a switch
 * with its period and condition as nested objects, each tagged by a "kind" member. ReadApiSwitch
 * reads a body back through TMembers, which checks each member's type and range and throws a
 * BadInput TApiError at the first bad one. Each error names the member by its dotted path, such as
 * "condition.minutes". ReadPeriod and ReadCondition choose on "kind" and build the matching period
 * or condition object. sleepHibernates is passed through in both directions and decides which of
 * "sleep" or "hibernate" is the action's name.
 */
#include "webapp/api/ApiSwitchJson.h"

#include <limits>
#include <string>

#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/TextCase.h"
#include "foundation/tempus/Hour.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchPeriod.h"
#include "webapp/SwitchForm.h"
#include "webapp/api/ApiError.h"
#include "webapp/api/ApiValues.h"

namespace {

// Checked after trimming and counted in bytes of the std::string.
constexpr size_t kMaxNameLength = 64;
// One week, 10080 minutes.
constexpr int64_t kMaxMinutes = 7 * 24 * 60;
// One day, 1440 minutes.
constexpr int64_t kMaxLoadMinutes = 24 * 60;

// The members of one JSON object, each named by its path in the body.
class TMembers {
 public:
  // Holds a reference into the parsed body, so a TMembers must not outlive that JSON. path is the
  // prefix for error fields and is empty at the top level.
  TMembers(const TJSONObject& object, std::string path)
      : m_Object(object), m_Path(std::move(path)) {}

  // With path "condition" and key "minutes" this gives "condition.minutes". At the top level it
  // gives just "minutes".
  std::string Field(std::string_view key) const {
    return m_Path.empty() ? std::string(key) : m_Path + "." + std::string(key);
  }

  // A null member is treated the same as an absent one and reported as "missing".
  const TJSONObject& Required(std::string_view key) const {
    const TJSONObject* value = m_Object.GetValue(key);
    if (value == nullptr || value->IsNull()) {
      throw BadInput(Field(key), "missing");
    }
    return *value;
  }

  std::string String(std::string_view key) const {
    const TJSONObject& value = Required(key);
    if (!value.IsString()) {
      throw BadInput(Field(key), "must be a string");
    }
    return value.AsString();
  }

  // "" when the member is missing or null.
  std::string OptionalString(std::string_view key) const {
    const TJSONObject* value = m_Object.GetValue(key);
    return value == nullptr || value->IsNull() ? std::string() : String(key);
  }

  // A string with something besides blanks.
  std::string Text(std::string_view key) const {
    // Trim is used only for the check. The returned text keeps its blanks, so callers trim where
    // they need to.
    std::string text = String(key);
    if (Trim(text).empty()) {
      throw BadInput(Field(key), "must not be empty");
    }
    return text;
  }

  int64_t Number(std::string_view key, int64_t low, int64_t high) const {
    const TJSONObject& value = Required(key);
    // Both bounds are inclusive. Number("percent", 0, 100) accepts 0 and 100.
    if (!value.IsNumber() || value.AsNumber() < low || value.AsNumber() > high) {
      throw BadInput(Field(key), "must be a whole number from " + std::to_string(low) + " to " +
                                     std::to_string(high));
    }
    return value.AsNumber();
  }

  // An absent or null member gives fallback. Only a present non-boolean throws.
  bool Boolean(std::string_view key, bool fallback) const {
    const TJSONObject* value = m_Object.GetValue(key);
    if (value == nullptr || value->IsNull()) {
      return fallback;
    }
    if (!value->IsBoolean()) {
      throw BadInput(Field(key), "must be true or false");
    }
    return value->AsBoolean();
  }

  TDateTime Date(std::string_view key) const {
    const std::optional<TDateTime> date = ParseISODate(String(key));
    if (!date) {
      throw BadInput(Field(key), "must be a date YYYY-MM-DD");
    }
    return *date;
  }

  // The nested TMembers extends the path, so errors inside it read as "period.kind".
  TMembers Object(std::string_view key) const {
    const TJSONObject& value = Required(key);
    if (!value.IsObject()) {
      throw BadInput(Field(key), "must be an object");
    }
    return TMembers(value, Field(key));
  }

  const TJSONObject& Array(std::string_view key) const {
    const TJSONObject& value = Required(key);
    if (!value.IsArray()) {
      throw BadInput(Field(key), "must be an array");
    }
    return value;
  }

 private:
  const TJSONObject& m_Object;
  const std::string m_Path;
};

// Day numbers 1 to 7 are listed in ascending order. The default case writes spAlways, and any
// other type, as "always".
TJSONObjectPtr PeriodJson(const TSwitchPeriod& period) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  switch (period.GetType()) {
    case TSwitchPeriodType::spSpecificDate:
      json->SetValueString("kind", "date");
      json->SetValueString("date", FormatISODate(period.GetStartDate()));
      break;
    case TSwitchPeriodType::spWeekdays: {
      json->SetValueString("kind", "days");
      TJSONObjectPtr days = TJSONObject::CreateArray();
      for (int day = 1; day <= 7; ++day) {
        if (period.GetDaysOfWeek().Contains(day)) {
          days->AddArrayString(ApiDayName(day));
        }
      }
      json->SetValue("days", std::move(days));
      break;
    }
    case TSwitchPeriodType::spDatePeriod:
      json->SetValueString("kind", "range");
      json->SetValueString("from", FormatISODate(period.GetStartDate()));
      json->SetValueString("to", FormatISODate(period.GetEndDate()));
      break;
    default:
      json->SetValueString("kind", "always");
      break;
  }
  return json;
}

// Each case casts to the subclass that GetType names. CPU and network share TSwitchConditionLoad,
// and their threshold goes under "percent" or "kBps" respectively.
TJSONObjectPtr ConditionJson(const TSwitchCondition& condition) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  switch (condition.GetType()) {
    case TSwitchConditionType::condTime:
      json->SetValueString("kind", "time");
      json->SetValueString(
          "at", static_cast<const TSwitchConditionTime&>(condition).GetHour().As24Hours(false));
      break;
    case TSwitchConditionType::condProcess: {
      const auto& process = static_cast<const TSwitchConditionProcess&>(condition);
      json->SetValueString("kind", "process");
      json->SetValueString("process", process.GetProcessId());
      json->SetValueBoolean("running", process.GetRunning());
      break;
    }
    case TSwitchConditionType::condIdle: {
      const auto& idle = static_cast<const TSwitchConditionIdle&>(condition);
      json->SetValueString("kind", "idle");
      json->SetValueNumber("minutes", idle.GetIdleTimeMin());
      json->SetValueString("user", idle.GetIdleUser());
      break;
    }
    case TSwitchConditionType::condPing: {
      const auto& ping = static_cast<const TSwitchConditionPing&>(condition);
      json->SetValueString("kind", "host");
      json->SetValueString("host", ping.GetHost());
      json->SetValueNumber("minutes", ping.GetPingTimeMin());
      break;
    }
    case TSwitchConditionType::condTweet: {
      const auto& tweet = static_cast<const TSwitchConditionTweet&>(condition);
      json->SetValueString("kind", "tweet");
      json->SetValueString("account", tweet.GetTweetAccount());
      json->SetValueString("text", tweet.GetTweetText());
      break;
    }
    case TSwitchConditionType::condBattery:
      json->SetValueString("kind", "battery");
      json->SetValueNumber(
          "percent", static_cast<const TSwitchConditionBattery&>(condition).GetBatteryLevel());
      break;
    case TSwitchConditionType::condCpuLoad:
    case TSwitchConditionType::condNetLoad: {
      const auto& load = static_cast<const TSwitchConditionLoad&>(condition);
      const bool cpu = load.GetType() == TSwitchConditionType::condCpuLoad;
      json->SetValueString("kind", cpu ? "cpu" : "network");
      json->SetValueNumber(cpu ? "percent" : "kBps", load.GetBelow());
      json->SetValueNumber("minutes", load.GetLoadTimeMin());
      break;
    }
    case TSwitchConditionType::condUnknown:
      // A newer version's condition: shown, never written through the API.
      json->SetValueString("kind", "unknown");
      json->SetValueNumber("number",
                           static_cast<const TSwitchConditionUnknown&>(condition).GetNumber());
      break;
    default:
      // Any type without a case here is written as "none".
      json->SetValueString("kind", "none");
      break;
  }
  return json;
}

// Reading fails on an unknown kind, a day that is not a string or not a known name, an empty
// "days" array, or a range that ends before it starts.
std::unique_ptr<TSwitchPeriod> ReadPeriod(const TMembers& members) {
  auto period = std::make_unique<TSwitchPeriod>();
  const std::string kind = members.String("kind");
  if (kind == "always") {
    period->SetPeriod(TSwitchPeriodType::spAlways);
  } else if (kind == "date") {
    period->SetPeriod(TSwitchPeriodType::spSpecificDate);
    period->SetStartDate(members.Date("date"));
  } else if (kind == "days") {
    period->SetPeriod(TSwitchPeriodType::spWeekdays);
    const TJSONObject& days = members.Array("days");
    TDayOfWeekSet set;
    for (int i = 0; i < days.Count(); ++i) {
      const TJSONObject& day = days.GetArrayItem(i);
      // A non-string item maps to 0, so it gets the same error as an unknown day name.
      const int number = day.IsString() ? ApiDayFromName(day.AsString()) : 0;
      if (number == 0) {
        throw BadInput(members.Field("days"), "days are \"mon\" ... \"sun\"");
      }
      set.Include(number);
    }
    if (set.IsEmpty()) {
      throw BadInput(members.Field("days"), "must name at least one day");
    }
    period->SetDaysOfWeek(set);
  } else if (kind == "range") {
    period->SetPeriod(TSwitchPeriodType::spDatePeriod);
    const TDateTime from = members.Date("from");
    const TDateTime to = members.Date("to");
    // Only a strictly earlier "to" is rejected, so "from" equal to "to" is accepted.
    if (to < from) {
      throw BadInput(members.Field("to"), "must not be before \"from\"");
    }
    period->SetStartDate(from);
    period->SetEndDate(to);
  } else {
    throw BadInput(members.Field("kind"), "must be \"always\", \"date\", \"days\" or \"range\"");
  }
  return period;
}

// "unknown" is not among the accepted kinds, so an unknown condition can't come in through the
// API.
std::unique_ptr<TSwitchCondition> ReadCondition(const TMembers& members) {
  const std::string kind = members.String("kind");
  if (kind == "time") {
    const std::optional<THour> hour = THour::ParseGeneric(members.String("at"));
    // A parsed time with nonzero seconds is rejected, so only whole minutes are accepted.
    if (!hour || hour->GetSecond() != 0) {
      throw BadInput(members.Field("at"), "must be a time of day HH:MM");
    }
    auto time = std::make_unique<TSwitchConditionTime>();
    time->SetHour(*hour);
    return time;
  }
  if (kind == "process") {
    auto process = std::make_unique<TSwitchConditionProcess>();
    process->SetProcessId(members.Text("process"));
    // The check reads back the id just stored and rejects a process that this call names as the
    // program itself.
    if (IsNodrixProgram(process->GetProcessId())) {
      throw BadInput(members.Field("process"), "a switch must not wait for Nodrix itself");
    }
    // Without "running", the condition waits for the process to be running.
    process->SetRunning(members.Boolean("running", true));
    return process;
  }
  if (kind == "idle") {
    auto idle = std::make_unique<TSwitchConditionIdle>();
    idle->SetIdleTimeMin(members.Number("minutes", 1, kMaxMinutes));
    // "user" may be absent or null, which gives "". The value is stored trimmed.
    idle->SetIdleUser(std::string(Trim(members.OptionalString("user"))));
    return idle;
  }
  if (kind == "host") {
    auto ping = std::make_unique<TSwitchConditionPing>();
    ping->SetHost(members.Text("host"));
    ping->SetPingTimeMin(members.Number("minutes", 1, kMaxMinutes));
    return ping;
  }
  if (kind == "battery") {
    auto battery = std::make_unique<TSwitchConditionBattery>();
    battery->SetBatteryLevel(members.Number("percent", 0, 100));
    return battery;
  }
  if (kind == "cpu" || kind == "network") {
    const bool cpu = kind == "cpu";
    auto load = std::make_unique<TSwitchConditionLoad>(cpu ? TSwitchConditionType::condCpuLoad
                                                           : TSwitchConditionType::condNetLoad);
    // Percent ranges from 1 to 100, unlike battery, which also accepts 0. kBps ranges from 1 up to
    // the int32 maximum.
    load->SetBelow(cpu ? members.Number("percent", 1, 100)
                       : members.Number("kBps", 1, std::numeric_limits<int32_t>::max()));
    load->SetLoadTimeMin(members.Number("minutes", 1, kMaxLoadMinutes));
    return load;
  }
  if (kind == "tweet") {
    auto tweet = std::make_unique<TSwitchConditionTweet>();
    tweet->SetTweetAccount(members.Text("account"));
    tweet->SetTweetText(members.Text("text"));
    return tweet;
  }
  throw BadInput(members.Field("kind"),
                 "must be \"time\", \"process\", \"idle\", \"host\", "
                 "\"battery\", \"cpu\", \"network\" or \"tweet\"");
}

}  // namespace

// The member set is fixed. "period" and "condition" are always written, with "always" and "none"
// as their fallbacks.
TJSONObjectPtr ApiSwitchJson(const TProgrammedSwitch& programmedSwitch, bool sleepHibernates) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueNumber("id", programmedSwitch.GetId());
  json->SetValueString("name", programmedSwitch.GetName());
  json->SetValueString("action", ApiActionName(programmedSwitch.GetAction(), sleepHibernates));
  json->SetValueBoolean("paused", programmedSwitch.IsPaused());
  json->SetValue("period", PeriodJson(programmedSwitch.GetPeriod()));
  json->SetValue("condition", ConditionJson(programmedSwitch.GetCondition()));
  return json;
}

// Members are checked in this order: name, action, paused, period, condition. The first failure is
// the error returned.
TProgrammedSwitchPtr ReadApiSwitch(const TJSONObject& body, bool sleepHibernates) {
  if (!body.IsObject()) {
    // An empty field makes ToJSON leave out "field", because the fault lies in the body as a
    // whole.
    throw BadInput("", "the body must be a JSON object");
  }
  const TMembers members(body, "");
  auto programmedSwitch = std::make_unique<TProgrammedSwitch>();
  // The name is trimmed before the length check, so "  abc  " counts as 3 characters.
  const std::string name = std::string(Trim(members.Text("name")));
  if (name.size() > kMaxNameLength) {
    throw BadInput("name", "must be at most " + std::to_string(kMaxNameLength) + " characters");
  }
  programmedSwitch->SetName(name);
  const std::optional<TSwitchActionType> action =
      ApiActionFromName(members.String("action"), sleepHibernates);
  if (!action) {
    throw BadInput("action", sleepHibernates ? "must be \"shutdown\", \"reboot\" or \"hibernate\""
                                             : "must be \"shutdown\", \"reboot\" or \"sleep\"");
  }
  programmedSwitch->SetAction(*action);
  programmedSwitch->SetPaused(members.Boolean("paused", false));
  // A body without "period" gets a default-constructed TSwitchPeriod. A "period" that is present
  // must be an object, whereas "condition" is always required.
  programmedSwitch->SetPeriod(body.HasValue("period") ? ReadPeriod(members.Object("period"))
                                                      : std::make_unique<TSwitchPeriod>());
  programmedSwitch->SetCondition(ReadCondition(members.Object("condition")));
  return programmedSwitch;
}
