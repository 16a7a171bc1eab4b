/*
 * Turns the fields a switch editor posts into a TProgrammedSwitch and one problem label.
 * ReadPeriod and ReadCondition each build their part from the request and return it with the label
 * of the first check it fails, so an object comes back even when the input is rejected.
 * ReadSwitchForm fills the switch's own fields, attaches both parts and keeps a single label,
 * putting the name check first, then the period's, then the condition's. IsNodrixProgram is shared
 * with the process check, which refuses conditions on the service's own programs.
 */
#include "webapp/SwitchForm.h"

#include <array>
#include <memory>
#include <optional>

#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/TextCase.h"
#include "foundation/tempus/Hour.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchPeriod.h"
#include "webapp/FormValues.h"
#include "webserver/HttpRequest.h"

namespace {

// Form field names from Monday to Sunday; ReadPeriod uses the index plus one as the day number, so
// "monday" is 1 and "sunday" is 7.
constexpr std::array<const char*, 7> kDayFields = {"monday", "tuesday",  "wednesday", "thursday",
                                                   "friday", "saturday", "sunday"};

// Exact, case-sensitive match; any other text, an empty one included, yields actionNone rather
// than a problem.
TSwitchActionType ReadAction(const std::string& text) {
  if (text == "shutdown") {
    return TSwitchActionType::actionShutdown;
  }
  if (text == "reboot") {
    return TSwitchActionType::actionReboot;
  }
  if (text == "sleep") {
    return TSwitchActionType::actionSleep;
  }
  return TSwitchActionType::actionNone;
}

// Anything not recognised, a missing "time" field included, means spAlways, which ReadPeriod does
// not check at all.
TSwitchPeriodType ReadPeriodType(const std::string& text) {
  if (text == "date") {
    return TSwitchPeriodType::spSpecificDate;
  }
  if (text == "weekdays") {
    return TSwitchPeriodType::spWeekdays;
  }
  if (text == "period") {
    return TSwitchPeriodType::spDatePeriod;
  }
  return TSwitchPeriodType::spAlways;
}

// "yyyy-mm-dd", else a date in the order of notation, else 0 (no date).
TDateTime ReadDate(const std::string& text, const TDateTimeSettings& notation) {
  // Blank or whitespace-only text gives 0, the value the period checks treat as no date.
  if (Trim(text).empty()) {
    return 0;
  }
  // An ISO date is taken when ParseISODate reads the trimmed text; otherwise the result of
  // notation.ParseDate on the untrimmed text is returned.
  return ParseISODate(Trim(text)).value_or(notation.ParseDate(text));
}

// The period ReadPeriod built and the label of its first failed check, empty when all passed.
struct TPeriodReading {
  std::unique_ptr<TSwitchPeriod> m_Period;
  std::string m_Problem;
};

// Both dates, the weekday set and the type are stored whatever the type, so the switch keeps the
// fields of the other period kinds too; only the checks depend on the type.
TPeriodReading ReadPeriod(const THttpRequest& request, const TDateTimeSettings& notation) {
  auto period = std::make_unique<TSwitchPeriod>();
  const TDateTime start = ReadDate(request.GetFormParameter("dateStart"), notation);
  const TDateTime end = ReadDate(request.GetFormParameter("dateEnd"), notation);
  period->SetStartDate(start);
  period->SetEndDate(end);
  TDayOfWeekSet days;
  for (size_t i = 0; i < kDayFields.size(); ++i) {
    // Case and surrounding spaces are ignored, so " TRUE " ticks the day, while any other value or
    // a missing field leaves it out.
    if (LowerCase(Trim(request.GetFormParameter(kDayFields[i]))) == "true") {
      days.Include(static_cast<int>(i) + 1);
    }
  }
  period->SetDaysOfWeek(days);
  const TSwitchPeriodType type = ReadPeriodType(request.GetFormParameter("time"));
  period->SetPeriod(type);
  std::string problem;
  // Checks stop at the first failure; e.g. a "period" with an end but no start gives
  // "periodstartvoid", and one with both dates but the start after the end gives "periodwrong".
  if (type == TSwitchPeriodType::spSpecificDate && start == 0) {
    problem = "datevoid";
  } else if (type == TSwitchPeriodType::spDatePeriod) {
    if (start == 0 && end == 0) {
      problem = "periodvoid";
    } else if (start == 0) {
      problem = "periodstartvoid";
    } else if (end == 0) {
      problem = "periodendvoid";
    } else if (period->GetStartDate() > period->GetEndDate()) {
      problem = "periodwrong";
    }
  } else if (type == TSwitchPeriodType::spWeekdays && days.IsEmpty()) {
    problem = "weekvoid";
  }
  return {std::move(period), problem};
}

struct TConditionReading {
  std::unique_ptr<TSwitchCondition> m_Condition;
  std::string m_Problem;
};

// An hour THour::ParseGeneric cannot read leaves the condition's hour unset; the label tells blank
// text ("timevoid") from unreadable text ("time").
TConditionReading ReadTime(const THttpRequest& request) {
  auto time = std::make_unique<TSwitchConditionTime>();
  const std::string text = request.GetFormParameter("timeStart");
  const std::optional<THour> hour = THour::ParseGeneric(text);
  if (hour) {
    time->SetHour(*hour);
  }
  return {std::move(time), hour ? "" : (Trim(text).empty() ? "timevoid" : "time")};
}

TConditionReading ReadProcess(const THttpRequest& request) {
  auto process = std::make_unique<TSwitchConditionProcess>();
  process->SetProcessId(request.GetFormParameter("process"));
  // Only the exact string "true" sets running; unlike the weekday boxes, "TRUE" counts as not
  // running.
  process->SetRunning(request.GetFormParameter("processRunning") == "true");
  std::string problem;
  if (Trim(process->GetProcessId()).empty()) {
    problem = "exevoid";
  } else if (IsNodrixProgram(process->GetProcessId())) {
    problem = "processiswhitelist";
  }
  return {std::move(process), problem};
}

// No user name: every logged-on user.
TConditionReading ReadIdle(const THttpRequest& request) {
  auto idle = std::make_unique<TSwitchConditionIdle>();
  // -1 is the fallback, so a missing or unreadable "idleTime" fails the check below, while 0
  // minutes passes.
  idle->SetIdleTimeMin(FormInt64(request, "idleTime", -1));
  idle->SetIdleUser(request.GetFormParameter("idleUser"));
  const bool timeless = idle->GetIdleTimeMin() < 0;
  return {std::move(idle), timeless ? "idlevoid" : ""};
}

// The host is checked before the time, so a blank host with a missing time reports "hostvoid".
TConditionReading ReadPing(const THttpRequest& request) {
  auto ping = std::make_unique<TSwitchConditionPing>();
  ping->SetHost(request.GetFormParameter("pingHost"));
  ping->SetPingTimeMin(FormInt64(request, "pingTime", -1));
  std::string problem;
  if (Trim(ping->GetHost()).empty()) {
    problem = "hostvoid";
  } else if (ping->GetPingTimeMin() < 0) {
    problem = "hostresvoid";
  }
  return {std::move(ping), problem};
}

// The account is checked before the text; each is judged after trimming, though stored as posted.
TConditionReading ReadTweet(const THttpRequest& request) {
  auto tweet = std::make_unique<TSwitchConditionTweet>();
  tweet->SetTweetAccount(request.GetFormParameter("tweetAccount"));
  tweet->SetTweetText(request.GetFormParameter("tweetText"));
  std::string problem;
  if (Trim(tweet->GetTweetAccount()).empty()) {
    problem = "twittervoid";
  } else if (Trim(tweet->GetTweetText()).empty()) {
    problem = "tweetvoid";
  }
  return {std::move(tweet), problem};
}

TConditionReading ReadBattery(const THttpRequest& request) {
  auto battery = std::make_unique<TSwitchConditionBattery>();
  battery->SetBatteryLevel(FormInt64(request, "batteryLevel", -1));
  const int64_t level = battery->GetBatteryLevel();
  // Accepts 0 through 100 inclusive; 101 or the -1 fallback gives "batteryvoid".
  return {std::move(battery), level < 0 || level > 100 ? "batteryvoid" : ""};
}

// "cpuBelow" (1..100 %) or "netBelowKBps" (at least 1), and "loadTime" (1..1440 min).
TConditionReading ReadLoad(const THttpRequest& request, TSwitchConditionType type) {
  // One class serves both load kinds; type picks which field holds the threshold and whether 100
  // caps it.
  auto load = std::make_unique<TSwitchConditionLoad>(type);
  const bool cpu = type == TSwitchConditionType::condCpuLoad;
  load->SetBelow(FormInt64(request, cpu ? "cpuBelow" : "netBelowKBps", -1));
  load->SetLoadTimeMin(FormInt64(request, "loadTime", -1));
  std::string problem;
  // The threshold is checked first: with cpuBelow=0 the label is "cpuvoid" even if loadTime is
  // also out of range, while a network threshold of 5000 passes since it has no upper bound.
  if (load->GetBelow() < 1 || (cpu && load->GetBelow() > 100)) {
    problem = cpu ? "cpuvoid" : "netvoid";
  } else if (load->GetLoadTimeMin() < 1 || load->GetLoadTimeMin() > 1440) {
    problem = "loadtimevoid";
  }
  return {std::move(load), problem};
}

// The "condition" field picks the reader; each reader looks only at its own fields.
TConditionReading ReadCondition(const THttpRequest& request) {
  const std::string type = request.GetFormParameter("condition");
  if (type == "time") {
    return ReadTime(request);
  }
  if (type == "process") {
    return ReadProcess(request);
  }
  if (type == "idle") {
    return ReadIdle(request);
  }
  if (type == "ping") {
    return ReadPing(request);
  }
  if (type == "tweet") {
    return ReadTweet(request);
  }
  if (type == "battery") {
    return ReadBattery(request);
  }
  if (type == "cpu") {
    return ReadLoad(request, TSwitchConditionType::condCpuLoad);
  }
  if (type == "network") {
    return ReadLoad(request, TSwitchConditionType::condNetLoad);
  }
  // An unknown or missing type gives a condition of no kind and no problem, so such a switch
  // passes the condition checks.
  return {std::make_unique<TSwitchConditionNone>(), ""};
}

}  // namespace

// Period and condition are read before any check, so the returned switch carries everything posted
// even when m_Problem is set; a missing "id" is stored as -1.
TSwitchForm ReadSwitchForm(const THttpRequest& request, const TDateTimeSettings& notation) {
  auto programmedSwitch = std::make_unique<TProgrammedSwitch>();
  programmedSwitch->SetId(FormInt64(request, "id", -1));
  programmedSwitch->SetName(request.GetFormParameter("name"));
  programmedSwitch->SetAction(ReadAction(request.GetFormParameter("action")));
  programmedSwitch->SetPaused(request.GetFormParameter("paused") == "true");
  programmedSwitch->SetSynchronized(request.GetFormParameter("sync") == "true");
  TPeriodReading period = ReadPeriod(request, notation);
  TConditionReading condition = ReadCondition(request);
  programmedSwitch->SetPeriod(std::move(period.m_Period));
  programmedSwitch->SetCondition(std::move(condition.m_Condition));
  // Only one label is kept: a blank name hides period and condition problems, and a period problem
  // hides a condition problem.
  std::string problem;
  if (Trim(programmedSwitch->GetName()).empty()) {
    problem = "namevoid";
  } else if (!period.m_Problem.empty()) {
    problem = period.m_Problem;
  } else {
    problem = condition.m_Problem;
  }
  return {std::move(programmedSwitch), problem};
}

bool IsNodrixProgram(const std::string& process) {
  std::string_view name = Trim(process);
  const size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) {
    // Drops everything up to and including the last '/', so "/usr/bin/nodrix" and "nodrix" both
    // compare as "nodrix"; trimming first lets surrounding spaces pass.
    name.remove_prefix(slash + 1);
  }
  // The base name is compared with SameText against the two program names.
  return SameText(name, "nodrix") || SameText(name, "NodrixHelper");
}
