/*
 * Holds one scheduled power action and decides, for a given instant, whether it should fire. The
 * period and the condition are owned objects that are never null: the constructor and both setters
 * fall back to defaults, and every other method dereferences them without a check. SwitchIsOn
 * applies three tests in order: the period, a once-per-window guard for time-of-day conditions,
 * then the caller's evaluator. SaveToJSON, LoadFromJSON, Clone and ToString cover the same fields,
 * and they reach the atomic fields through their accessors.
 */
#include "switch/ProgrammedSwitch.h"

#include "foundation/json/JSON.h"
#include "foundation/misc/MiscUtils.h"

TProgrammedSwitch::TProgrammedSwitch()
    : m_Period(std::make_unique<TSwitchPeriod>()),
      m_Condition(std::make_unique<TSwitchConditionNone>()) {}

TProgrammedSwitch::~TProgrammedSwitch() = default;

void TProgrammedSwitch::SetPeriod(std::unique_ptr<TSwitchPeriod> period) {
  // A null period is replaced by a default one rather than stored, because SwitchIsOn, SaveToJSON,
  // Clone and ToString dereference m_Period unchecked.
  m_Period = period ? std::move(period) : std::make_unique<TSwitchPeriod>();
}

void TProgrammedSwitch::SetCondition(std::unique_ptr<TSwitchCondition> condition) {
  m_Condition = condition ? std::move(condition) : std::make_unique<TSwitchConditionNone>();
}

bool TProgrammedSwitch::SwitchIsOn(TDateTime instant, const TConditionEvaluator& evaluate) {
  // The evaluator runs last. A condition's run-time state therefore changes only when the period
  // holds and the switch has not yet acted in this window.
  return m_Period->IsInPeriod(instant) && !ActedInThisWindow(instant) && evaluate(*m_Condition);
}

// Only time conditions have a window. For them, the switch counts as having acted when its last
// activation maps to the same window as instant. A zero last activation means it never fired, and
// an empty window for instant means there is nothing to repeat; both give false.
bool TProgrammedSwitch::ActedInThisWindow(TDateTime instant) const {
  if (m_Condition->GetType() != TSwitchConditionType::condTime) {
    return false;
  }
  const auto& time = static_cast<const TSwitchConditionTime&>(*m_Condition);
  const std::optional<TDateTime> due = time.WindowHolding(instant);
  const TDateTime acted = GetLastActivation();
  return due && acted != 0 && time.WindowHolding(acted) == due;
}

void TProgrammedSwitch::SaveToJSON(TJSONObject& object) const {
  object.SetValueNumber("id", m_Id);
  object.SetValueString("name", m_Name);
  object.SetValueNumber("action", static_cast<int64_t>(m_Action));
  object.SetValueBoolean("paused", IsPaused());
  object.SetValueDateTime("modified", m_Modified);
  object.SetValueDateTime("activated", GetLastActivation());
  object.SetValueNumber("version", GetVersion());
  object.SetValueBoolean("sync", IsSynchronized());
  TJSONObjectPtr period = TJSONObject::CreateObject();
  m_Period->SaveToJSON(*period);
  object.SetValue("period", std::move(period));
  TJSONObjectPtr condition = TJSONObject::CreateObject();
  m_Condition->SaveToJSON(*condition);
  object.SetValue("cond", std::move(condition));
}

void TProgrammedSwitch::LoadFromJSON(const TJSONObject& object, const TClock& clock) {
  m_Id = object.GetValueNumber("id", -1);
  m_Name = object.GetValueString("name", "");
  m_Action = SwitchActionFromNumber(object.GetValueNumber("action"));
  SetPaused(object.GetValueBoolean("paused", false));
  m_Modified = object.HasValue("modified") ? object.GetValueDateTime("modified") : clock.Now();
  SetLastActivation(object.GetValueDateTime("activated", 0));
  SetVersion(object.GetValueNumber("version", 0));
  SetSynchronized(object.GetValueBoolean("sync", false));
  // The period is read into a new object and only then moved in. A throw from its reader therefore
  // leaves the old period in place, and m_Period is never null.
  if (const TJSONObject* period = object.GetValue("period")) {
    auto newPeriod = std::make_unique<TSwitchPeriod>();
    newPeriod->LoadFromJSON(*period);
    m_Period = std::move(newPeriod);
  }
  if (const TJSONObject* condition = object.GetValue("cond")) {
    m_Condition = TSwitchCondition::CreateFromJSON(*condition);
  }
}

std::unique_ptr<TEntityObject> TProgrammedSwitch::Clone() const {
  auto copy = std::make_unique<TProgrammedSwitch>();
  copy->m_Id = m_Id;
  copy->m_Name = m_Name;
  copy->m_Period = CloneAs(*m_Period);
  copy->m_Condition = CloneAs(*m_Condition);
  copy->m_Action = m_Action;
  copy->SetPaused(IsPaused());
  copy->SetSynchronized(IsSynchronized());
  copy->m_Modified = m_Modified;
  copy->SetVersion(GetVersion());
  copy->SetLastActivation(GetLastActivation());
  return copy;
}

std::string TProgrammedSwitch::ToString() const {
  std::string text =
      "Switch@" + ObjectAddress(this) + "[Id=" + std::to_string(m_Id) + ", Name=" + m_Name +
      ", Sync=" + (IsSynchronized() ? "On" : "Off") + ", Action=" + SwitchActionName(m_Action) +
      ", Period=" + m_Period->ToString() + ", Condition=" + m_Condition->ToString() +
      ", Version=" + std::to_string(GetVersion()) + ", Modified=" + FormatISODateTime(m_Modified);
  // A zero last activation is left out rather than formatted.
  if (const TDateTime lastActivation = GetLastActivation(); lastActivation != 0) {
    text += ", LastActivation=" + FormatISODateTime(lastActivation);
  }
  return text + "]";
}
