#include "helper/HelperSession.h"

#include "desktop/ActorNames.h"
#include "desktop/Actors.h"
#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Clock.h"

THelperSession::THelperSession(TActorSystem& actors, const TClock& clock, std::string userId,
                               TOnSwitchActivated onSwitchActivated)
    : m_Actors(actors),
      m_Clock(clock),
      m_UserId(std::move(userId)),
      m_OnSwitchActivated(std::move(onSwitchActivated)),
      m_Logger(TLogger::GetLogger("helper", true)) {}

void THelperSession::RegisterActors() {
  m_Actors.RegisterActor(
      TActorNames::SwitchActivated,
      [this](const std::string&, TActorContext& context) { SwitchActivated(context.AsJson()); });
  m_Actors.RegisterActor(
      TActorNames::ManualAction,
      [this](const std::string&, TActorContext& context) { ManualAction(context.AsJson()); });
}

void THelperSession::SwitchActivated(const TJSONObject& payload) {
  // A payload without a number "action" raises; the actor logs it. The
  // payload is the switch's JSON form, so "name" is there; without it the
  // window shows no name. "snoozes" (how often the user may still snooze)
  // comes from services that know snoozing.
  m_OnSwitchActivated({static_cast<int>(payload.GetValueNumber("action")),
                       payload.GetValueString("name", ""),
                       static_cast<int>(payload.GetValueNumber("snoozes", 0))});
}

void THelperSession::ManualAction(const TJSONObject& payload) {
  // The dashboard's power buttons are announced; the helper shows nothing.
  m_Logger->debug("Manual action announced: " + payload.GetValueString("action", ""));
}

namespace {

TJSONObjectPtr Report(const std::string& userId, const TClock& clock) {
  TJSONObjectPtr report = TJSONObject::CreateObject();
  report->SetValueString("uid", userId);
  report->SetValueDateTime("t", clock.Now());
  return report;
}

}  // namespace

void THelperSession::SendStarted(const TJSONObject& timeSettings) {
  TJSONObjectPtr report = Report(m_UserId, m_Clock);
  report->SetValue("time.settings", timeSettings.Clone());
  m_Actors.Send(TActorNames::HelperStarted, std::move(report));
}

void THelperSession::SendIdle(uint32_t idleMillis) {
  TJSONObjectPtr report = Report(m_UserId, m_Clock);
  report->SetValueNumber("idle", idleMillis);
  m_Actors.Send(TActorNames::HelperIdle, std::move(report));
}

void THelperSession::SendUserCancel() {
  m_Actors.Send(TActorNames::SwitchUserCancel, Report(m_UserId, m_Clock));
}

void THelperSession::SendUserSnooze() {
  m_Actors.Send(TActorNames::SwitchUserSnooze, Report(m_UserId, m_Clock));
}
