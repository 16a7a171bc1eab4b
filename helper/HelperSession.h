#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "helper/Countdown.h"

class TActorSystem;
class TClock;
class TJSONObject;
class TLogger;

// What the helper says to the service and hears from it, over the actor
// system (the remote link carries the messages for names that the helper
// does not register itself). Every message names the session's user.
class THelperSession {
 public:
  // What the service says of a switch that is about to act.
  using TOnSwitchActivated = std::function<void(const TSwitchActivation& activation)>;

  // onSwitchActivated runs on an actor thread.
  THelperSession(TActorSystem& actors, const TClock& clock, std::string userId,
                 TOnSwitchActivated onSwitchActivated);

  // Registers the actors the service sends to. Once, before SendStarted.
  void RegisterActors();
  // "helper.started" with the user's date-time settings (their JSON form).
  void SendStarted(const TJSONObject& timeSettings);
  // "helper.idle"
  void SendIdle(uint32_t idleMillis);
  // "svc.switch.user.cancel"
  void SendUserCancel();
  // "svc.switch.user.snooze"
  void SendUserSnooze();

  const std::string& UserId() const { return m_UserId; }

 private:
  void SwitchActivated(const TJSONObject& payload);
  void ManualAction(const TJSONObject& payload);

  TActorSystem& m_Actors;
  const TClock& m_Clock;
  const std::string m_UserId;
  const TOnSwitchActivated m_OnSwitchActivated;
  TLogger* m_Logger;
};
