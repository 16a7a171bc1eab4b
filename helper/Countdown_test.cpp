/*
 * Checks TCountdown against the real resource manager, whose texts the expected strings pin for
 * languages 1 and 2. The tests cover the subtitle run from 60 through 58 down to 0 for each
 * action, the window's own texts when there is no action, one cancel or snooze per countdown, a
 * Show while running, the switch name, and the end by a closed port. The countdown is driven by
 * direct calls, with no window or timer.
 */
#include "helper/Countdown.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "foundation/i18n/ResourceManager.h"

namespace {

// The process-wide instance, so the texts are those the helper itself shows.
const TResourceManager& Resources() {
  return TResourceManager::Instance();
}

// One action in one language. The three subtitles pin the first, the second and the last second
// the window shows.
struct TActionCase {
  int m_Action;
  int m_Language;
  std::string m_Title;
  std::string m_First;   // subtitle when shown
  std::string m_Second;  // after the first tick
  std::string m_Last;    // after 59 ticks
  std::string m_Button;
};

class CountdownActionTest : public testing::TestWithParam<TActionCase> {};

TEST_P(CountdownActionTest, TextsCountFrom60Then58DownTo0) {
  const TActionCase& c = GetParam();
  TCountdown countdown(Resources(), c.m_Language);
  // An activation with no switch name and no snoozes left.
  ASSERT_TRUE(countdown.Show({c.m_Action}));
  EXPECT_TRUE(countdown.HasButton());
  EXPECT_EQ(countdown.Texts().m_Title, c.m_Title);
  EXPECT_EQ(countdown.Texts().m_SubTitle, c.m_First);
  EXPECT_EQ(countdown.Texts().m_Button, c.m_Button);
  ASSERT_TRUE(countdown.Tick());
  EXPECT_EQ(countdown.Texts().m_SubTitle, c.m_Second);
  // Ticks 2 to 59 bring the counter from 57 down to 0, each still returning true.
  for (int tick = 2; tick <= 59; ++tick) {
    ASSERT_TRUE(countdown.Tick()) << "tick " << tick;
  }
  EXPECT_EQ(countdown.Texts().m_SubTitle, c.m_Last);
  EXPECT_FALSE(countdown.Tick()) << "the 60th tick hides the window";
  EXPECT_FALSE(countdown.Running());
  EXPECT_EQ(countdown.Texts().m_SubTitle, c.m_Last) << "the last tick changes no text";
}

// In language 2 the first subtitle is worded unlike the ticking ones, as it comes from its own key
// ending in ".60".
INSTANTIATE_TEST_SUITE_P(
    Actions, CountdownActionTest,
    testing::Values(TActionCase{1, 1, "Imminent Shutdown", "The PC will be shut down in 60 seconds",
                                "The PC will be shut down in 58 seconds",
                                "The PC will be shut down in 0 seconds", "Cancel Shutdown"},
                    TActionCase{2, 1, "Imminent Reboot", "The PC will be restarted in 60 seconds",
                                "The PC will be restarted in 58 seconds",
                                "The PC will be restarted in 0 seconds", "Cancel Reboot"},
                    TActionCase{3, 1, "Imminent Sleep", "The PC will be put to sleep in 60 seconds",
                                "The PC will be put to sleep in 58 seconds",
                                "The PC will be put to sleep in 0 seconds", "Cancel Sleep"},
                    TActionCase{1, 2, "Apagado Inminente", "El PC será apagado en 60 segundos",
                                "Este PC será apagado en 58 segundos",
                                "Este PC será apagado en 0 segundos", "Cancelar Apagado"},
                    TActionCase{2, 2, "Reinicio Inminente", "El PC será reiniciado en 60 segundos",
                                "Este PC se reiniciará en 58 segundos",
                                "Este PC se reiniciará en 0 segundos", "Cancelar Reinicio"},
                    TActionCase{3, 2, "Suspensión Inminente",
                                "El PC será suspendido en 60 segundos",
                                "Este PC será suspendido en 58 segundos",
                                "Este PC será suspendido en 0 segundos", "Cancelar Suspensión"}));

// Action 0 has no key, so neither Show nor Tick replaces the title, subtitle or button. After 59
// ticks the subtitle is still the window's own, yet the 60th tick still ends the countdown.
TEST(CountdownTest, NoActionKeepsTheWindowsOwnTextsAndHasNoButton) {
  for (const auto& [language, caption, subtitle] :
       {std::tuple{1, "Notification", "This PC will be restarted in 60 seconds."},
        std::tuple{2, "Notificación", "Este PC será reiniciado en 60 segundos."}}) {
    TCountdown countdown(Resources(), language);
    ASSERT_TRUE(countdown.Show({0}));
    EXPECT_FALSE(countdown.HasButton());
    EXPECT_EQ(countdown.Texts().m_Caption, caption);
    for (int tick = 1; tick <= 59; ++tick) {
      ASSERT_TRUE(countdown.Tick());
    }
    EXPECT_EQ(countdown.Texts().m_SubTitle, subtitle) << "no action changes no text";
    EXPECT_FALSE(countdown.Tick());
  }
}

TEST(CountdownTest, OneCancelPerCountdown) {
  TCountdown countdown(Resources(), 1);
  // Before any Show, m_Running is false.
  EXPECT_FALSE(countdown.Cancel()) << "nothing shown, nothing to cancel";
  countdown.Show({1});
  countdown.Tick();
  EXPECT_TRUE(countdown.Cancel());
  EXPECT_FALSE(countdown.Cancel()) << "a second press sends nothing";
  EXPECT_FALSE(countdown.Tick()) << "a cancelled countdown does not go on";
  // After a cancel, Show starts afresh and sets the new action's texts, here the 60-second
  // subtitle for a restart.
  EXPECT_TRUE(countdown.Show({2})) << "the next switch starts a new countdown";
  EXPECT_EQ(countdown.Texts().m_SubTitle, "The PC will be restarted in 60 seconds");
  EXPECT_TRUE(countdown.Cancel());
}

TEST(CountdownTest, SnoozeWhileTheServiceAllowsOne) {
  const struct {
    int m_Action;
    int m_SnoozesLeft;
    bool m_Button;
  } cases[] = {{1, 3, true}, {3, 1, true}, {2, 0, false}, {0, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.m_Action) + " " + std::to_string(c.m_SnoozesLeft));
    TCountdown countdown(Resources(), 1);
    EXPECT_FALSE(countdown.Snooze()) << "nothing shown, nothing to snooze";
    countdown.Show({c.m_Action, "Night", c.m_SnoozesLeft});
    EXPECT_EQ(countdown.HasSnoozeButton(), c.m_Button);
    countdown.Tick();
    // Snooze returns what the button promises, and ends the countdown either way.
    EXPECT_EQ(countdown.Snooze(), c.m_Button);
    EXPECT_FALSE(countdown.Running()) << "a snooze ends the countdown as a cancel does";
    EXPECT_FALSE(countdown.Snooze()) << "a second press sends nothing";
  }
  for (const auto& [language, text] :
       {std::tuple{1, "Snooze 10 min"}, std::tuple{2, "Posponer 10 min"}}) {
    // The snooze text comes from the constructor and needs no Show.
    EXPECT_EQ(TCountdown(Resources(), language).Texts().m_SnoozeButton, text);
  }
}

TEST(CountdownTest, ShowingAgainKeepsCountingWithTheNewAction) {
  TCountdown countdown(Resources(), 1);
  countdown.Show({1});
  for (int tick = 1; tick <= 10; ++tick) {
    countdown.Tick();
  }
  // After 10 ticks the counter is 49. This Show returns false but still stores action 3; the
  // shutdown title stays.
  EXPECT_FALSE(countdown.Show({3})) << "already running: the show steps do not run again";
  EXPECT_EQ(countdown.Texts().m_Title, "Imminent Shutdown");
  countdown.Tick();
  // The next tick counts 49 down to 48 and formats the subtitle with the sleep key.
  EXPECT_EQ(countdown.Texts().m_SubTitle, "The PC will be put to sleep in 48 seconds");
}

// A non-empty name is formatted in the user's language; an empty one gives an empty switch text.
TEST(CountdownTest, NamesTheSwitchInTheUsersLanguage) {
  for (const auto& [language, name, expected] :
       {std::tuple{1, "Night", "Switch “Night”"}, std::tuple{2, "Noche", "Interruptor «Noche»"},
        std::tuple{1, "", ""}}) {
    TCountdown countdown(Resources(), language);
    countdown.Show({1, name});
    EXPECT_EQ(countdown.Texts().m_SwitchName, expected) << "name '" << name << "'";
    EXPECT_EQ(countdown.Texts().m_Button, language == 1 ? "Cancel Shutdown" : "Cancelar Apagado")
        << "the name is a text of its own";
    countdown.Tick();
    EXPECT_EQ(countdown.Texts().m_SwitchName, expected) << "the ticks keep the name";
  }
  TCountdown countdown(Resources(), 1);
  countdown.Show({2, "Night"});
  countdown.Cancel();
  // A nameless Show after a cancelled named countdown must clear the earlier name.
  countdown.Show({2});
  EXPECT_EQ(countdown.Texts().m_SwitchName, "") << "a new countdown without a name shows none";
}

// Before any Show the texts come from the constructor's form.notification keys, whose title and
// subtitle speak of a restart.
TEST(CountdownTest, TheWindowsOwnTextsBeforeAnyAction) {
  TCountdown countdown(Resources(), 1);
  const TCountdown::TTexts& texts = countdown.Texts();
  EXPECT_EQ(texts.m_Caption, "Notification");
  EXPECT_EQ(texts.m_Title, "Imminent Reboot");
  EXPECT_EQ(texts.m_SwitchName, "");
  EXPECT_EQ(texts.m_SubTitle, "This PC will be restarted in 60 seconds.");
  // The cancel text is compared with the resource itself, not with a fixed string.
  EXPECT_EQ(texts.m_Button, Resources().GetString("form.notification.cancel", 1));
}

// The service stopped: its countdown is gone, so the window's ends too, once
// kPortClosedChecks checks in a row found the port closed. Checks without an
// answer (a busy service) never end it: its Cancel must stay on the screen.
TEST(CountdownTest, EndsWhenTheServicesPortStaysClosed) {
  // The case lists are written for a row of two.
  static_assert(TCountdown::kPortClosedChecks == 2, "the cases below count two checks");
  constexpr TServiceCheck kAnswer = TServiceCheck::Answered;
  constexpr TServiceCheck kClosed = TServiceCheck::PortClosed;
  constexpr TServiceCheck kNone = TServiceCheck::NoAnswer;
  struct TCase {
    const char* m_Name;
    std::vector<TServiceCheck> m_Checks;
    bool m_Ended;  // by the last check
  };
  // Worked rows: "closed now and then" counts 1, 0, 1, 0, 1 and never reaches 2. "answering
  // between two closed" counts 1, 1, 0, 1.
  const std::vector<TCase> cases = {
      {"answering", {kAnswer, kAnswer, kAnswer}, false},
      {"one closed port", {kAnswer, kClosed}, false},
      {"closed now and then", {kClosed, kAnswer, kClosed, kAnswer, kClosed}, false},
      {"two closed in a row", {kAnswer, kClosed, kClosed}, true},
      {"busy for long", {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, false},
      {"busy between two closed", {kClosed, kNone, kClosed}, true},
      {"answering between two closed", {kClosed, kNone, kAnswer, kClosed}, false},
  };
  for (const TCase& c : cases) {
    TCountdown countdown(Resources(), 1);
    countdown.Show({1, "Night"});
    bool ended = false;
    for (const TServiceCheck check : c.m_Checks) {
      // A true result may come only from a case's last check.
      EXPECT_FALSE(ended) << c.m_Name << ": no check after the end";
      ended = countdown.ServiceChecked(check);
      // A tick follows each check, as the window gets both every second. Eight ticks at most never
      // run out the 60 seconds, so only a check can end a countdown here.
      countdown.Tick();
    }
    EXPECT_EQ(ended, c.m_Ended) << c.m_Name;
    EXPECT_EQ(countdown.Running(), !c.m_Ended) << c.m_Name;
  }
}

// Two closed checks before Show bring the row to 2 but end nothing. Show resets it to 0, so the
// first check after it counts 1 and the second ends the countdown.
TEST(CountdownTest, AClosedPortEndsOnlyARunningCountdownOnce) {
  TCountdown countdown(Resources(), 1);
  EXPECT_FALSE(countdown.ServiceChecked(TServiceCheck::PortClosed));
  EXPECT_FALSE(countdown.ServiceChecked(TServiceCheck::PortClosed))
      << "nothing shown, nothing ends";
  countdown.Show({3});
  EXPECT_FALSE(countdown.ServiceChecked(TServiceCheck::PortClosed))
      << "a new countdown counts afresh";
  EXPECT_TRUE(countdown.ServiceChecked(TServiceCheck::PortClosed));
  EXPECT_FALSE(countdown.ServiceChecked(TServiceCheck::PortClosed)) << "already ended";
  EXPECT_FALSE(countdown.Cancel()) << "an ended countdown sends no cancel";
}

// Tick before any Show returns false and leaves the constructor's texts.
TEST(CountdownTest, TicksWithoutAShownWindowDoNothing) {
  TCountdown countdown(Resources(), 1);
  EXPECT_FALSE(countdown.Tick());
  EXPECT_EQ(countdown.Texts().m_Title, "Imminent Reboot");
}

}  // namespace
