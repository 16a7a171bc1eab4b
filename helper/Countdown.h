#pragma once

#include <string>
#include <utility>

class TResourceManager;

// What the service says of a switch that is about to act.
struct TSwitchActivation {
  TSwitchActivation(int action, std::string switchName = {}, int snoozesLeft = 0)
      : m_Action(action), m_SwitchName(std::move(switchName)), m_SnoozesLeft(snoozesLeft) {}

  int m_Action;              // 0 none, 1 shut down, 2 restart, 3 sleep
  std::string m_SwitchName;  // empty when the service gave none
  // How many more times the user may put it off by ten minutes; 0: only
  // Cancel (also from a service that knows no snooze).
  int m_SnoozesLeft;
};

// What one status check of the service found: an HTTP answer, a closed port
// (nothing listens: the service has stopped), or neither within the check's
// time (the service may only be busy).
enum class TServiceCheck { Answered, PortClosed, NoAnswer };

// The countdown of the notification window, apart from any drawing so that
// its ticks and texts can be checked on their own. The service waits 60
// seconds for a cancel; the window counts the same 60 seconds.
//
// The action numbers are those of a switch: 0 none, 1 shut down, 2 restart,
// 3 sleep. Used on the user-interface thread only.
class TCountdown {
 public:
  static constexpr int kSeconds = 60;
  // Status checks in a row that must find the service's port closed before
  // the countdown ends: a port closed for a moment while the service starts
  // again does not hide a countdown.
  static constexpr int kPortClosedChecks = 2;

  struct TTexts {
    std::string m_Caption;
    std::string m_Title;
    std::string m_SwitchName;  // 'Switch "Night"'; empty when the service gave no name
    std::string m_SubTitle;
    std::string m_Button;
    std::string m_SnoozeButton;
  };

  // The window's own captions in the language until an action replaces them.
  TCountdown(const TResourceManager& resources, int language);

  // Starts the countdown for an action of the named switch: texts of the
  // action (none changes nothing) and the switch, the full 60 seconds.
  // Showing again while it runs only changes the action, which the next tick
  // uses; returns false then.
  bool Show(const TSwitchActivation& activation);
  // One second passed. Returns false when the countdown has run out, which
  // hides the window; the subtitle then says the seconds left.
  bool Tick();
  // The user pressed Cancel: ends the countdown. True only when it was
  // running, so that one press sends one cancel.
  bool Cancel();
  // The user pressed Snooze: ends the countdown as Cancel does. True only
  // when it was running and could be snoozed.
  bool Snooze();
  // The result of a status check of the service (every second). A service
  // that stopped ended its own countdown, so this one ends too, without a
  // cancel, once kPortClosedChecks checks in a row found its port closed.
  // A check without an answer neither counts nor breaks the row: a service
  // busy with the switch still counts down, and its Cancel must stay on the
  // screen. True when this check ended the countdown (the window then hides).
  bool ServiceChecked(TServiceCheck check);

  bool Running() const { return m_Running; }
  int Action() const { return m_Action; }
  // No action: nothing to cancel, so no button.
  bool HasButton() const { return m_Action != 0; }
  // Snooze beside Cancel while the service allows one more.
  bool HasSnoozeButton() const { return HasButton() && m_SnoozesLeft > 0; }
  const TTexts& Texts() const { return m_Texts; }

 private:
  // "shutdown", "reboot" or "sleep"; empty for no or an unknown action.
  static std::string ActionKey(int action);

  const TResourceManager& m_Resources;
  const int m_Language;
  TTexts m_Texts;
  int m_Action = 0;
  int m_SnoozesLeft = 0;
  // The subtitle says 60 when the window appears and the first tick says 58:
  // the counter starts one below the seconds shown.
  int m_Remaining = 0;
  bool m_Running = false;
  int m_PortClosedChecks = 0;  // in a row, since the last answer or show
};
