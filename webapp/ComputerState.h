#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"
#include "switch/SwitchTypes.h"

class TManualPowerActions;
class TSwitchEngine;

// One power action a computer is waiting to carry out.
struct TComingAction {
  TSwitchActionType m_Action = TSwitchActionType::actionNone;
  TDateTime m_Due = 0;      // local time of the computer that reads it
  std::string m_Switch;     // the switch's name; empty for an action asked for
  int64_t m_SwitchId = -1;  // this computer's own switches only

  bool operator==(const TComingAction&) const = default;
};

// What a computer tells the others of its power state: the action pending
// (a switch counting down, else one asked for on a button, through the API
// or from another computer) and the switch whose time of day comes next.
struct TComputerState {
  std::optional<TComingAction> m_Pending;
  std::optional<TComingAction> m_Next;

  bool operator==(const TComputerState&) const = default;
};

// The switch whose time of day comes first (other conditions have no time).
std::optional<TComingAction> NextTimedSwitch(TSwitchEngine& engine);
// This computer's state now.
TComputerState OwnComputerState(TSwitchEngine& engine, const TManualPowerActions& actions);

// The form the peers exchange: {"pending": {"action", "due", "switch"},
// "next": {...}}, members left out when there is none; "due" in
// milliseconds since 1970 UTC, so that time zones do not matter.
TJSONObjectPtr ComputerStateToJson(const TComputerState& state);
// Reads what another computer sent; a member that is not a well-formed
// action with a due time is left out, never an error.
TComputerState ComputerStateFromJson(const TJSONObject* json);
