/*
 * Tests the wake-up card's actions end to end on the test server, with the time zone fixed so that
 * alarm seconds and formatted times are predictable. Stored reads the schedule's "wake-data" key
 * from the configuration, and Alarm reads the file TWakeAlarmFile writes. After each request a
 * test checks the stored entries, the alarm and the event log. The constructor starts the
 * application, so every test begins from a freshly built server.
 */
#include "webapp/WakeScheduleActions.h"

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ScopedTimeZone.h"
#include "webapp/WebAppTestSupport.h"

namespace {

// Berlin time; the clock stands at Sunday 2026-12-13 10:00.
class WakeScheduleActionsTest : public WebAppTest {
 protected:
  WakeScheduleActionsTest() { StartApp(); }

  TJSONObjectPtr Post(const std::string& action, const std::string& form,
                      const THttpHeaderList& headers = {}) {
    TTestReply reply = Client().Post("/nodrix/" + action + ".do", form, kFormType, headers);
    m_LastStatus = reply.m_Status;
    // Any status other than 200 gives null, and the status is kept so that assertions can print
    // it.
    return reply.m_Status == 200 ? TJSONObject::Parse(reply.m_Body) : nullptr;
  }
  std::string Stored() const {
    // An empty string means the key was never written, which is distinct from a stored empty list.
    return m_Config.HasValue("wake-data") ? m_Config.GetValueJSON("wake-data")->Serialize() : "";
  }
  std::string Alarm() const { return ReadFileText(m_Dir.File("wakealarm")); }

  TScopedTimeZone m_Zone{"Europe/Berlin"};
  long m_LastStatus = 0;
};

// 07:00 CET on Monday 2026-12-14, as seconds since 1970.
const std::string kMondayAtSeven = std::to_string(std::chrono::sys_seconds{
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{6}}
                                                      .time_since_epoch()
                                                      .count());

TEST_F(WakeScheduleActionsTest, AnEntryAddedIsStoredLoggedAndSetsTheAlarm) {
  const TJSONObjectPtr answer = Post("addWakeUp", "days=1,2,3,4,5&hour=07:00");
  ASSERT_NE(answer, nullptr) << m_LastStatus;
  EXPECT_TRUE(answer->GetValueBoolean("ok"));
  EXPECT_EQ(Stored(), R"([{"days":"1,2,3,4,5","hour":"07:00:00"}])");
  // The clock stands on Sunday, so Monday is the first listed day to come. Seven o'clock Berlin
  // winter time is six hours past midnight UTC, and the file holds a "0" line before those
  // seconds.
  EXPECT_EQ(Alarm(), "0\n" + kMondayAtSeven + "\n");
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.save.wake"});
  const TJSONObject& wake = *answer->GetValue("wake");
  // "Mon" comes from the "weekdays.short" resource through ShortDayName.
  EXPECT_EQ(wake.GetValueString("next"), "Next wake-up: Mon 07:00 AM");
  ASSERT_EQ(wake.GetValue("entries")->Count(), 1);
  EXPECT_EQ(wake.GetValue("entries")->GetArrayItem(0).GetValueString("time"), "07:00 AM");

  // The page's script data carries the same.
  const TJSONObjectPtr second = Post("addWakeUp", "days=6&hour=09:30");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetValue("wake")->GetValue("entries")->Count(), 2);

  const TJSONObjectPtr removed = Post("deleteWakeUp", "index=0");
  ASSERT_NE(removed, nullptr);
  EXPECT_TRUE(removed->GetValueBoolean("ok"));
  EXPECT_EQ(Stored(), R"([{"days":"6","hour":"09:30:00"}])");
  // Two adds and one delete give three events.
  EXPECT_EQ(Events().size(), 3u);

  ASSERT_NE(Post("deleteWakeUp", "index=0"), nullptr);
  // With no entry left, the file keeps only its "0" line.
  EXPECT_EQ(Alarm(), "0\n") << "an empty schedule clears the alarm";
  // Deleting from an empty schedule is refused ("wakeindex"), yet the answer still carries the
  // card's data.
  EXPECT_EQ(Post("deleteWakeUp", "index=0")->GetValue("wake")->GetValueString("next"),
            "No wake-up scheduled");
}

TEST_F(WakeScheduleActionsTest, BadInputIsRefusedAndNothingIsStored) {
  struct TCase {
    const char* action;
    const char* form;
    const char* fail;
  };
  const TCase cases[] = {
      {"addWakeUp", "days=&hour=07:00", "wakedays"},
      {"addWakeUp", "hour=07:00", "wakedays"},
      {"addWakeUp", "days=8&hour=07:00", "wakedays"},
      {"addWakeUp", "days=0&hour=07:00", "wakedays"},
      {"addWakeUp", "days=mon&hour=07:00", "wakedays"},
      {"addWakeUp", "days=1&hour=24:00", "wakehour"},
      {"addWakeUp", "days=1&hour=7", "wakehour"},
      {"addWakeUp", "days=1", "wakehour"},
      {"deleteWakeUp", "index=0", "wakeindex"},
      {"deleteWakeUp", "index=-1", "wakeindex"},
      {"deleteWakeUp", "index=x", "wakeindex"},
  };
  // The dashboard's script shows each refusal by its label "wake_fail_" + "fail".
  const TJSONObjectPtr labels =
      PageLabels(Client().Get("/nodrix/resources.js.do?p=dashboard").m_Body);
  ASSERT_NE(labels, nullptr);
  // Each case is refused with its code, and the dashboard's labels must hold a text for that code,
  // which ties the codes Answer sends to the list in AddLabels.
  for (const TCase& c : cases) {
    const TJSONObjectPtr answer = Post(c.action, c.form);
    ASSERT_NE(answer, nullptr) << c.form << ": " << m_LastStatus;
    EXPECT_FALSE(answer->GetValueBoolean("ok")) << c.form;
    EXPECT_EQ(answer->GetValueString("fail"), c.fail) << c.form;
    EXPECT_NE(labels->GetValueString("wake_fail_" + std::string(c.fail), ""), "") << c.form;
  }
  // No refusal wrote the "wake-data" key or logged an event.
  EXPECT_EQ(Stored(), "");
  EXPECT_TRUE(Events().empty());
}

TEST_F(WakeScheduleActionsTest, OnlyPostsFromThisSiteChangeTheSchedule) {
  EXPECT_EQ(Client().Get("/nodrix/addWakeUp.do?days=1&hour=07:00").m_Status, 405);
  // A POST whose Origin header names another site is answered 403 before the action runs, so
  // nothing is stored or logged.
  EXPECT_EQ(Post("addWakeUp", "days=1&hour=07:00", {{"Origin", "http://evil.example"}}), nullptr);
  EXPECT_EQ(m_LastStatus, 403);
  EXPECT_EQ(Stored(), "");
  EXPECT_TRUE(Events().empty());
}

}  // namespace
