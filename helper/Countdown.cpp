/*
 * Holds the notification window's countdown. Show starts it with the activation's action, Tick
 * runs once a second and rewrites the subtitle, and Cancel, Snooze or a row of closed-port checks
 * from ServiceChecked end it. m_Running is the state every method tests, and all but Tick clear it
 * as well. Texts come from the resource manager by keys built from the action's key.
 */
#include "helper/Countdown.h"

#include "foundation/i18n/ResourceManager.h"

// Caption and snooze text are set only here. Title, subtitle and button keep these window texts
// until a Show with a known action replaces them.
TCountdown::TCountdown(const TResourceManager& resources, int language)
    : m_Resources(resources),
      m_Language(language),
      m_Texts{.m_Caption = resources.GetString("form.notification.caption", language),
              .m_Title = resources.GetString("form.notification.title", language),
              .m_SwitchName = "",
              .m_SubTitle = resources.GetString("form.notification.subtitle", language),
              .m_Button = resources.GetString("form.notification.cancel", language),
              .m_SnoozeButton = resources.GetString("form.notification.snooze", language)} {}

std::string TCountdown::ActionKey(int action) {
  switch (action) {
    case 1:
      return "shutdown";
    case 2:
      return "reboot";
    case 3:
      return "sleep";
    default:
      return "";
  }
}

bool TCountdown::Show(const TSwitchActivation& activation) {
  const int action = activation.m_Action;
  const std::string& switchName = activation.m_SwitchName;
  // Both are stored before the running check. So a Show during a countdown still changes the
  // action the next Tick names and the snoozes HasSnoozeButton sees.
  m_Action = action;
  m_SnoozesLeft = activation.m_SnoozesLeft;
  if (m_Running) {
    return false;
  }
  m_Running = true;
  m_Remaining = kSeconds - 1;
  m_PortClosedChecks = 0;
  // Set on every start, so a new countdown without a name clears the previous one's.
  m_Texts.m_SwitchName = switchName.empty() ? ""
                                            : m_Resources.FormatString("form.notification.switch",
                                                                       m_Language, switchName);
  // Keys are built from the action key, for example "t.reboot", "st.reboot.60" and "b.reboot". The
  // first subtitle has its own key because it shows 60 while the counter holds 59.
  if (const std::string key = ActionKey(action); !key.empty()) {
    m_Texts.m_Title = m_Resources.GetString("t." + key, m_Language);
    m_Texts.m_SubTitle = m_Resources.GetString("st." + key + ".60", m_Language);
    m_Texts.m_Button = m_Resources.GetString("b." + key, m_Language);
  }
  return true;
}

bool TCountdown::Tick() {
  if (!m_Running) {
    return false;
  }
  // The counter starts at 59, so the first tick makes it 58 and the 59th makes it 0, both still
  // returning true. The 60th goes to -1, is reset to 0 and ends the countdown without touching the
  // subtitle.
  if (--m_Remaining < 0) {
    m_Remaining = 0;
    m_Running = false;
    return false;
  }
  if (const std::string key = ActionKey(m_Action); !key.empty()) {
    m_Texts.m_SubTitle = m_Resources.FormatString("st." + key, m_Language, m_Remaining);
  }
  return true;
}

bool TCountdown::Cancel() {
  const bool wasRunning = m_Running;
  m_Running = false;
  return wasRunning;
}

bool TCountdown::Snooze() {
  // A countdown with no snoozes left, or with no action, still ends here, but returns false so no
  // snooze is sent.
  const bool snoozable = m_Running && HasSnoozeButton();
  m_Running = false;
  return snoozable;
}

bool TCountdown::ServiceChecked(TServiceCheck check) {
  if (check == TServiceCheck::Answered) {
    m_PortClosedChecks = 0;
  } else if (check == TServiceCheck::PortClosed) {
    ++m_PortClosedChecks;
  }
  // The row is counted even while nothing runs; only an answer or a Show resets it, and NoAnswer
  // leaves it as it is. For example, Closed, NoAnswer, Closed counts 1, 1, 2 and ends at the third
  // check.
  if (!m_Running || m_PortClosedChecks < kPortClosedChecks) {
    return false;
  }
  m_Running = false;
  return true;
}
