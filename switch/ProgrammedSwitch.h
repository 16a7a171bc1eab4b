#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/concurrent/Atomic.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Runtime.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchPeriod.h"
#include "switch/SwitchTypes.h"

class TJSONObject;

// Answers whether a condition holds now. The evaluators (probes of
// processes, hosts, battery, idle time, Twitter) live above this library; an
// evaluation may change the condition's run-time state, so it gets the
// condition to change.
using TConditionEvaluator = std::function<bool(TSwitchCondition& condition)>;

// One scheduled power action: a name, an action, a period and a condition.
//
// Threading: a stored switch belongs to a TProgrammedSwitchList and is
// changed only under that list's lock; the paused, synchronized, version and
// last-activation fields are atomics because evaluation tasks read stored
// switches while web actions update them. Everything else is read and
// written under the list's lock, or on a private clone.
class TProgrammedSwitch : public TEntityObject {
 public:
  // Id -1 (new), no name, always, no condition, action reboot.
  TProgrammedSwitch();
  ~TProgrammedSwitch() override;

  int64_t GetId() const { return m_Id; }
  void SetId(int64_t id) { m_Id = id; }
  const std::string& GetName() const { return m_Name; }
  void SetName(std::string name) { m_Name = std::move(name); }
  TSwitchActionType GetAction() const { return m_Action; }
  void SetAction(TSwitchActionType action) { m_Action = action; }
  TDateTime GetModified() const { return m_Modified; }
  void SetModified(TDateTime modified) { m_Modified = modified; }

  TSwitchPeriod& GetPeriod() { return *m_Period; }
  const TSwitchPeriod& GetPeriod() const { return *m_Period; }
  // Takes the new period and frees the old one; none puts a default period.
  void SetPeriod(std::unique_ptr<TSwitchPeriod> period);
  TSwitchCondition& GetCondition() { return *m_Condition; }
  const TSwitchCondition& GetCondition() const { return *m_Condition; }
  // Takes the new condition and frees the old one; none puts a none condition.
  void SetCondition(std::unique_ptr<TSwitchCondition> condition);

  bool IsPaused() const { return m_Paused.GetValue(); }
  void SetPaused(bool paused) { m_Paused.SetValue(paused); }
  bool IsSynchronized() const { return m_Synchronized.GetValue(); }
  void SetSynchronized(bool synchronized) { m_Synchronized.SetValue(synchronized); }
  int64_t GetVersion() const { return m_Version.GetValue(); }
  void SetVersion(int64_t version) { m_Version.SetValue(version); }
  // 0 = never fired.
  TDateTime GetLastActivation() const { return m_LastActivation.GetValue(); }
  void SetLastActivation(TDateTime instant) { m_LastActivation.SetValue(instant); }

  // True when the period includes instant and then evaluate says that the
  // condition holds; the condition is not evaluated outside the period. A
  // time of day acts once per due time: not again in the same window after
  // the clock has been set back over it.
  bool SwitchIsOn(TDateTime instant, const TConditionEvaluator& evaluate);

  // Writes "id", "name", "action", "paused", "modified", "activated",
  // "version", "sync", "period" and "cond", in this order.
  void SaveToJSON(TJSONObject& object) const;
  // Reads the members written by SaveToJSON. "action" is required (the JSON
  // layer's missing-value error); a missing "modified" is clock's now; a
  // missing "period" or "cond" leaves the default. Undefined action, period
  // or condition numbers raise (SwitchTypes.h). On failure the switch may be
  // partly read; callers read into a new switch.
  void LoadFromJSON(const TJSONObject& object, const TClock& clock = TClock::System());

  bool IsClonable() const override { return true; }
  // A deep copy: all fields, the period and the condition with its state.
  std::unique_ptr<TEntityObject> Clone() const override;
  // "Switch@ADDRESS[Id=4, Name=..., Sync=On, Action=shutdown, Period=...,
  // Condition=..., Version=3, Modified=2024-01-02T19:30:00]" with
  // ", LastActivation=..." before "]" once the switch has fired.
  std::string ToString() const override;

 private:
  bool ActedInThisWindow(TDateTime instant) const;

  int64_t m_Id = -1;
  std::string m_Name;
  std::unique_ptr<TSwitchPeriod> m_Period;        // never none
  std::unique_ptr<TSwitchCondition> m_Condition;  // never none
  TSwitchActionType m_Action = TSwitchActionType::actionReboot;
  TAtomicBoolean m_Paused{false};
  TAtomicBoolean m_Synchronized{false};
  TDateTime m_Modified = 0;
  TAtomicInt64 m_Version{0};
  TAtomicDateTime m_LastActivation{0};
};

using TProgrammedSwitchPtr = std::unique_ptr<TProgrammedSwitch>;
