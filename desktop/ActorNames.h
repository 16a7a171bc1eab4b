#pragma once

// The actor names of the link between the service and the helpers. A name
// registered in one program is reached from the other over the remote link.
struct TActorNames {
  // helper -> service: "uid", "t"; once at the helper's start.
  static constexpr char HelperStarted[] = "helper.started";
  // helper -> service: "uid", "t", "idle" (ms since the last input); every 5 s.
  static constexpr char HelperIdle[] = "helper.idle";
  // service -> helpers: the switch's JSON and "snoozes" (how often the user
  // may still put it off); a switch is about to act and may be cancelled.
  static constexpr char SwitchActivated[] = "svc.switch.activated";
  // helper -> service: "uid", "t"; the user pressed Cancel.
  static constexpr char SwitchUserCancel[] = "svc.switch.user.cancel";
  // helper -> service: "uid", "t"; the user pressed Snooze: ten minutes more.
  static constexpr char SwitchUserSnooze[] = "svc.switch.user.snooze";
  // service -> helpers: "action"; a power button of the dashboard.
  static constexpr char ManualAction[] = "svc.manual.action";
  // any local process -> service: logged on one line; answered with "msg from
  // server" to every helper at most once a second. Over the link it must be a
  // JSON object with the sender's "uid", as every message of a helper.
  static constexpr char HelperPing[] = "helper.ping";
};
