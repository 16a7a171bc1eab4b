/*
 * Gathers this computer's pending power action and its next timed switch from the switch engine
 * and the manual power actions, and writes that state to JSON and reads it back for the other
 * computers. Inside, times are local TDateTime values; on the wire they are milliseconds since
 * 1970 UTC, converted by the two helpers at the top. Reading is lenient: each member is checked on
 * its own and dropped when it is malformed, so input from a peer never raises an error.
 */
#include "webapp/ComputerState.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "switch/NextDue.h"
#include "switch/SwitchEngine.h"
#include "webapp/ManualPowerActions.h"

namespace {

// Switch names from another computer are cut here.
constexpr size_t kMaxSwitchName = 64;
// Due times outside this many days from 1970 are not taken.
constexpr int64_t kMaxDueMilliseconds = int64_t{100'000} * 86'400'000;

// Converts a local date-time to milliseconds since 1970 UTC through the runtime's time-point
// conversion.
int64_t UtcMilliseconds(TDateTime local) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             TimePointFromDateTime(local).time_since_epoch())
      .count();
}

// The inverse of UtcMilliseconds; the cast to the clock's own duration is needed because
// system_clock may count in units other than milliseconds.
TDateTime LocalDateTime(int64_t utcMilliseconds) {
  return DateTimeFromTimePoint(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::milliseconds(utcMilliseconds))));
}

// Writes only action, due and an optional switch name; m_SwitchId is never sent.
TJSONObjectPtr ActionToJson(const TComingAction& action) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("action", SwitchActionName(action.m_Action));
  json->SetValueNumber("due", UtcMilliseconds(action.m_Due));
  // An empty name, as for an action asked for, is left out rather than sent as empty text.
  if (!action.m_Switch.empty()) {
    json->SetValueString("switch", action.m_Switch);
  }
  return json;
}

// Gives nullopt when the member is missing, is not an object, lacks a text action or a numeric
// due, or has a switch that is not text.
std::optional<TComingAction> ActionFromJson(const TJSONObject& json, const char* member) {
  const TJSONObject* value = json.GetValue(member);
  if (value == nullptr || !value->IsObject()) {
    return std::nullopt;
  }
  const TJSONObject* action = value->GetValue("action");
  const TJSONObject* due = value->GetValue("due");
  const TJSONObject* name = value->GetValue("switch");
  if (action == nullptr || !action->IsString() || due == nullptr || !due->IsNumber() ||
      (name != nullptr && !name->IsString())) {
    return std::nullopt;
  }
  TComingAction coming;
  coming.m_Action = SwitchActionFromName(action->AsString());
  // Zero, negative values and values above kMaxDueMilliseconds, which is 100 000 × 86 400 000 = 8
  // 640 000 000 000 000, are refused; so is an action name that maps to actionNone.
  const int64_t milliseconds = due->AsNumber();
  if (coming.m_Action == TSwitchActionType::actionNone || milliseconds <= 0 ||
      milliseconds > kMaxDueMilliseconds) {
    return std::nullopt;
  }
  coming.m_Due = LocalDateTime(milliseconds);
  if (name != nullptr) {
    // Names are cut to 64 characters; m_SwitchId stays -1, because another computer's ids refer to
    // nothing here.
    coming.m_Switch = name->AsString().substr(0, kMaxSwitchName);
  }
  return coming;
}

}  // namespace

// Scans every switch's next due time and keeps the earliest one of kind ndAt.
std::optional<TComingAction> NextTimedSwitch(TSwitchEngine& engine) {
  const std::map<int64_t, TNextDue> nextDue = engine.NextDueTimes();
  std::optional<std::pair<int64_t, TDateTime>> first;
  for (const auto& [id, next] : nextDue) {
    // Only a strictly earlier time replaces the current pick, and the map is ordered by id, so on
    // equal times the lower id wins.
    if (next.m_Kind == TNextDueKind::ndAt && (!first || next.m_At < first->second)) {
      first = {id, next.m_At};
    }
  }
  if (!first) {
    return std::nullopt;
  }
  // Deleted meanwhile: nothing is due.
  const TProgrammedSwitchPtr found = engine.GetSwitchById(first->first);
  if (!found) {
    return std::nullopt;
  }
  // Action and name come from the switch as it is now; the due time comes from the scan.
  return TComingAction{found->GetAction(), first->second, found->GetName(), found->GetId()};
}

TComputerState OwnComputerState(TSwitchEngine& engine, const TManualPowerActions& actions) {
  TComputerState state;
  // A running countdown takes precedence over a manual pending action.
  if (const std::optional<TSwitchCountdown> countdown = engine.CurrentCountdown()) {
    state.m_Pending = TComingAction{countdown->m_Action, countdown->m_Due, countdown->m_Name,
                                    countdown->m_SwitchId};
  } else if (const std::optional<TPendingPowerAction> pending = actions.Pending()) {
    // A manual action has no switch, so its name stays empty and its id stays -1.
    state.m_Pending = TComingAction{SwitchActionFromName(pending->m_Base), pending->m_Due, "", -1};
  }
  // The next timed switch is filled in either way, so both members can be set at once.
  state.m_Next = NextTimedSwitch(engine);
  return state;
}

TJSONObjectPtr ComputerStateToJson(const TComputerState& state) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  if (state.m_Pending) {
    json->SetValue("pending", ActionToJson(*state.m_Pending));
  }
  if (state.m_Next) {
    json->SetValue("next", ActionToJson(*state.m_Next));
  }
  return json;
}

// Null or non-object input gives the default state.
TComputerState ComputerStateFromJson(const TJSONObject* json) {
  TComputerState state;
  if (json == nullptr || !json->IsObject()) {
    return state;
  }
  // Each member is read on its own, so a malformed pending member does not drop next, and the
  // other way round.
  state.m_Pending = ActionFromJson(*json, "pending");
  state.m_Next = ActionFromJson(*json, "next");
  return state;
}
