/*
 * Tests the user records directly and then the whole service, fed through its actors. The direct
 * tests pin down the rules of TDesktopUsers: the idle window of less than 10 whole seconds on
 * either side of now, the smallest idle time, the inclusive cutoff for current users,
 * case-sensitive ids, one record per id under concurrent creation, and the record limit with stale
 * removal. The service tests send JSON reports to "helper.started" and "helper.idle" on a private
 * actor system whose clock is a fake set to Noon. Reports are handled on the actors' threads, so
 * every check that follows a send waits for its condition instead of reading once. Malformed
 * reports must leave no trace but an actor error line, and the actor must go on with the next
 * report.
 */
#include "desktop/DesktopService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "desktop/ActorTestSupport.h"
#include "desktop/Actors.h"
#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "tests/support/CapturingLogHandler.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// Fixed reference time. The fake clock starts here, and every report time is given as an offset
// from it.
const TDateTime Noon = EncodeDateTime(2024, 3, 5, 12, 0, 0);

TDateTime AfterMillis(int64_t milliseconds) {
  return IncMilliseconds(Noon, milliseconds);
}

// --- the records, without actors ----------------------------------------------

struct TWindowCase {
  const char* m_Description;
  int64_t m_ReportOffsetMillis;  // the report's time stamp relative to now
  // Whether the report lies inside the idle window, so that its 70000 ms becomes the minimum;
  // otherwise no user counts and the minimum is 0.
  bool m_Counts;
};

// Test names show the row's description.
void PrintTo(const TWindowCase& row, std::ostream* os) {
  *os << row.m_Description;
}

class DesktopUsersIdleWindow : public ::testing::TestWithParam<TWindowCase> {};

// The window is open at both ends. 9999 ms away in either direction counts, while exactly 10000 ms
// away already falls out.
TEST_P(DesktopUsersIdleWindow, CountsReportsLessThanTenWholeSecondsAway) {
  const TWindowCase& row = GetParam();
  TDesktopUsers users;
  // One user per row with a distinct idle time, so the result is either 70000 or 0 and shows
  // nothing but the window decision.
  users.GetOrCreateUser("ana")->SetIdleTime(70000, AfterMillis(row.m_ReportOffsetMillis));
  EXPECT_EQ(users.GetMinIdleTime(Noon), row.m_Counts ? 70000u : 0u) << row.m_Description;
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, DesktopUsersIdleWindow,
    ::testing::Values(TWindowCase{"reported now", 0, true}, TWindowCase{"9.999 s ago", -9999, true},
                      TWindowCase{"exactly 10 s ago", -10000, false},
                      TWindowCase{"30 s ago", -30000, false},
                      TWindowCase{"9.999 s ahead (clock set back)", 9999, true},
                      TWindowCase{"10 s ahead", 10000, false}));

// At Noon "a" (2 s old), "b" (4 s) and "c" (0 s) are recent, so the minimum is min(120000, 3000,
// 9000) = 3000. "gone" is 25 s old, and "silent" keeps its time stamp of 0, so neither is ever in
// the window.
TEST(DesktopUsers, MinIdleTimeIsTheSmallestAmongRecentUsers) {
  TDesktopUsers users;
  users.GetOrCreateUser("a")->SetIdleTime(120000, AfterMillis(-2000));
  users.GetOrCreateUser("b")->SetIdleTime(3000, AfterMillis(-4000));
  users.GetOrCreateUser("c")->SetIdleTime(9000, Noon);
  users.GetOrCreateUser("gone")->SetIdleTime(1000, AfterMillis(-25000));
  users.GetOrCreateUser("silent");  // a record without any report
  EXPECT_EQ(users.GetMinIdleTime(Noon), 3000u);
  // At Noon+6 s, "b" is exactly 10 s old and drops out; "a" (8 s) and "c" (6 s) stay in, giving
  // min(120000, 9000) = 9000.
  EXPECT_EQ(users.GetMinIdleTime(AfterMillis(6000)), 9000u);  // "b" is now 10 s old
  // At Noon+60 s every report is outside the window, so the result is the 0 that means no recent
  // user.
  EXPECT_EQ(users.GetMinIdleTime(AfterMillis(60000)), 0u);
}

// "ana" at -9999 ms is still inside the window and "gone" at exactly -10000 ms is not, so a report
// that long ago yields none even with a large idle time.
TEST(DesktopUsers, OneUsersIdleTimeCountsWhileItsLastReportIsRecent) {
  TDesktopUsers users;
  users.GetOrCreateUser("ana")->SetIdleTime(120000, AfterMillis(-9999));
  users.GetOrCreateUser("ben")->SetIdleTime(3000, Noon);
  users.GetOrCreateUser("gone")->SetIdleTime(500000, AfterMillis(-10000));
  // A record created without any report; the next line fetches the same record again and gives it
  // only a time stamp.
  users.GetOrCreateUser("started");  // "helper.started" only: no idle report yet
  users.GetOrCreateUser("started")->SetLastAccess(Noon);
  const struct {
    const char* m_User;
    std::optional<uint32_t> m_Idle;
  } cases[] = {
      {"ana", 120000u},         {"ben", 3000u},        {"gone", std::nullopt},
      {"started", 0u},          {"Ana", std::nullopt},  // names are compared as reported
      {"nobody", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(users.GetIdleTime(c.m_User, Noon), c.m_Idle) << c.m_User;
  }
}

// The cutoff is inclusive: a report exactly at the time counts and one a millisecond earlier does
// not. At Noon+2 ms nobody qualifies.
TEST(DesktopUsers, CurrentUsersAreThoseAtOrAfterTheTime) {
  TDesktopUsers users;
  users.GetOrCreateUser("at")->SetLastAccess(Noon);
  users.GetOrCreateUser("after")->SetLastAccess(AfterMillis(1));
  users.GetOrCreateUser("before")->SetLastAccess(AfterMillis(-1));
  EXPECT_THAT(users.GetCurrentUsers(Noon), UnorderedElementsAre("at", "after"));
  EXPECT_THAT(users.GetCurrentUsers(AfterMillis(2)), IsEmpty());
}

// A new record starts with both values 0. SetLastAccess then moves only the time stamp, which is
// how a "helper.started" report is recorded without losing the last idle time.
TEST(DesktopUsers, RecordsKeepBothValuesOfTheLastReport) {
  TDesktopUsers users;
  const std::shared_ptr<TDesktopUser> user = users.GetOrCreateUser("ana");
  EXPECT_EQ(user->GetUserId(), "ana");
  EXPECT_EQ(user->GetLastAccess(), 0);
  EXPECT_EQ(user->GetIdleTime(), 0u);
  user->SetIdleTime(4000, Noon);
  user->SetLastAccess(AfterMillis(5000));  // a "helper.started" keeps the idle time
  const TDesktopUserReport report = user->GetReport();
  EXPECT_EQ(report.m_IdleTime, 4000u);
  EXPECT_EQ(report.m_LastAccess, AfterMillis(5000));
  // Asking again for the same id returns the very same record; an id differing only in case gets a
  // separate one.
  EXPECT_EQ(users.GetOrCreateUser("ana"), user);
  EXPECT_NE(users.GetOrCreateUser("Ana"), user);
}

// Eight threads race to create "shared". Every one must receive the same record, and the table
// must end up with a single entry.
TEST(DesktopUsers, ConcurrentCreationGivesOneRecordPerId) {
  TDesktopUsers users;
  std::vector<TDesktopUser*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&users, &seen, i] { seen[i] = users.GetOrCreateUser("shared").get(); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (TDesktopUser* user : seen) {
    EXPECT_EQ(user, seen.front());
  }
  // The record has no report, so its time stamp is 0; a cutoff of -1e6 lies before that, so a
  // record with no report is still listed.
  EXPECT_THAT(users.GetCurrentUsers(-1e6), ElementsAre("shared"));
}

// With a limit of 4 and kStale = 600000 ms: "nearly stale" is 599999 ms old and stays, "stale" is
// exactly 600000 ms old and goes, and "stale ahead" is 600000 ms in the future and goes too, since
// staleness counts in both directions.
TEST(DesktopUsers, HoldAtMostTheirLimitAndLetStaleRecordsGo) {
  constexpr int64_t kStale = TDesktopUsers::kStaleAfterMillis;
  TDesktopUsers users(4);
  users.GetOrCreateUser("fresh")->SetLastAccess(Noon);
  users.GetOrCreateUser("nearly stale")->SetLastAccess(AfterMillis(1 - kStale));
  users.GetOrCreateUser("stale")->SetLastAccess(AfterMillis(-kStale));
  users.GetOrCreateUser("stale ahead")->SetLastAccess(AfterMillis(kStale));
  // The table is full, so a new id gets null, while a known id is still returned because fetching
  // it creates nothing.
  EXPECT_EQ(users.GetOrCreateUser("one more"), nullptr) << "no room";
  EXPECT_NE(users.GetOrCreateUser("fresh"), nullptr) << "known ids go on";
  EXPECT_EQ(users.Count(), 4u);

  // Removal frees two places. The fifth id then fits, leaving three records: "fresh", "nearly
  // stale" and "one more".
  users.RemoveStale(Noon);
  EXPECT_THAT(users.GetCurrentUsers(-1e6), UnorderedElementsAre("fresh", "nearly stale"));
  ASSERT_NE(users.GetOrCreateUser("one more"), nullptr);
  EXPECT_EQ(users.Count(), 3u);
}

// --- the service, fed through its actors -------------------------------------

// A desktop service on a private actor system and a fake clock at Noon.
class DesktopServiceTest : public ::testing::Test {
 protected:
  // The handlers use m_Service: stop them before the members go.
  ~DesktopServiceTest() override { m_Actors.Shutdown(); }

  // Shared body of both report kinds: the user id under "uid" and the helper's time stamp under
  // "t" in JSON date-time form.
  static TJSONObjectPtr Report(const std::string& uid, TDateTime time) {
    auto report = TJSONObject::CreateObject();
    report->SetValueString("uid", uid);
    report->SetValueDateTime("t", time);
    return report;
  }
  void Started(const std::string& uid, TDateTime time) {
    m_Actors.Send("helper.started", Report(uid, time));
  }
  // An idle report is the base report plus the idle milliseconds under "idle".
  void Idle(const std::string& uid, int64_t idle, TDateTime time) {
    auto report = Report(uid, time);
    report->SetValueNumber("idle", idle);
    m_Actors.Send("helper.idle", std::move(report));
  }
  // The service's order of ids is not part of its contract, so the list is sorted before being
  // compared.
  std::vector<std::string> LoggedInSorted() const {
    auto users = m_Service.UsersLoggedIn();
    std::sort(users.begin(), users.end());
    return users;
  }
  // A user appears once its report has been handled.
  bool WaitLoggedIn(const std::vector<std::string>& sorted) const {
    // Repeats the check until the handled reports make it true, and returns the outcome of
    // WaitUntil.
    return WaitUntil([&] { return LoggedInSorted() == sorted; });
  }
  bool WaitIdleFor(uint32_t millis, bool expected) const {
    return WaitUntil([&] { return m_Service.UsersIdleTimeFor(millis) == expected; });
  }

  // The fake clock and the two log captures are declared before the actors and the service.
  // Members are destroyed in reverse order, so these outlive both.
  TFakeClock m_Clock{Noon};
  TScopedCapture m_ActorsLog{*TLogger::GetLogger("actors", true)};
  TScopedCapture m_DesktopLog{*TLogger::GetLogger("desktop", true)};
  TActorSystem m_Actors{TestExecutorName()};
  // Constructing the service registers its handlers on m_Actors. The destructor shuts the actors
  // down first, so no handler runs against a destroyed service.
  TDesktopService m_Service{m_Actors, m_Clock};
};

// A second service on the same actor system must fail; the expected message names "helper.idle".
TEST_F(DesktopServiceTest, RegistersTheHelperActors) {
  EXPECT_TRUE(m_Actors.ActorRegistered("helper.idle"));
  EXPECT_TRUE(m_Actors.ActorRegistered("helper.started"));
  try {
    TDesktopService second(m_Actors, m_Clock);
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Actor already registered: [helper.idle]");
  }
}

// With no user in the window, no positive idle time is reached, but a request for 0 ms holds.
TEST_F(DesktopServiceTest, WithoutAnyHelperNobodyIsLoggedInAndTheComputerIsNotIdle) {
  EXPECT_THAT(m_Service.UsersLoggedIn(), IsEmpty());
  EXPECT_FALSE(m_Service.UsersIdleTimeFor(60000));
  EXPECT_FALSE(m_Service.UsersIdleTimeFor(1));
  EXPECT_TRUE(m_Service.UsersIdleTimeFor(0));
}

// A start report alone creates the user with idle time 0. The desktop log must hold exactly this
// one INFO line.
TEST_F(DesktopServiceTest, HelperStartedAddsTheUserAndLogsIt) {
  Started("ana", Noon);
  ASSERT_TRUE(WaitLoggedIn({"ana"}));
  EXPECT_TRUE(m_DesktopLog.Contains("Helper started for user [ana]"));
  EXPECT_THAT(m_DesktopLog.Handler().Lines(), ElementsAre("INFO  Helper started for user [ana]"));
  // Present but without an idle report yet: idle for 0 ms.
  EXPECT_FALSE(m_Service.UsersIdleTimeFor(1));
}

// Only "ben"'s report carries "time.settings", so the handler sees exactly one call, with the
// settings serialized as received.
TEST_F(DesktopServiceTest, TheHelpersTimeSettingsGoToTheirHandler) {
  TReceived settings;
  m_Service.SetOnTimeSettings([&](const std::string& uid, const TJSONObject& json) {
    settings.Add(uid + " " + json.Serialize());
  });
  Started("ana", Noon);
  auto withSettings = Report("ben", Noon);
  withSettings->SetValue("time.settings", TJSONObject::Parse(R"({"date":"DMY","is24":true})"));
  m_Actors.Send("helper.started", std::move(withSettings));
  ASSERT_TRUE(settings.WaitForCount(1));
  ASSERT_TRUE(WaitLoggedIn({"ana", "ben"}));
  EXPECT_THAT(settings.Items(), ElementsAre(R"(ben {"date":"DMY","is24":true})"))
      << "only a report that carries them";

  // An empty handler removes the old one. Waiting until "cy" is logged in proves that its report,
  // which carries settings, was handled, so the count of 1 shows that nothing was passed on.
  m_Service.SetOnTimeSettings(nullptr);
  auto later = Report("cy", Noon);
  later->SetValue("time.settings", TJSONObject::Parse("{}"));
  m_Actors.Send("helper.started", std::move(later));
  ASSERT_TRUE(WaitLoggedIn({"ana", "ben", "cy"}));
  EXPECT_EQ(settings.Items().size(), 1u);
}

// The minimum is 3000 ms, so the computer is idle for 3000 ms but not for 3001 ms or for 60000 ms.
TEST_F(DesktopServiceTest, TheLeastIdleRecentUserDecidesAndAStoppedHelperDropsOutAfterTenSeconds) {
  Idle("away", 120000, Noon);
  Idle("busy", 3000, Noon);
  ASSERT_TRUE(WaitLoggedIn({"away", "busy"}));
  EXPECT_FALSE(m_Service.UsersIdleTimeFor(60000));
  EXPECT_TRUE(m_Service.UsersIdleTimeFor(3000));
  EXPECT_FALSE(m_Service.UsersIdleTimeFor(3001));

  // "busy"'s helper stops; "away" goes on reporting every 5 s.
  m_Clock.AdvanceSeconds(5);
  Idle("away", 125000, m_Clock.Now());
  m_Clock.AdvanceSeconds(5);
  // After 10 s, "busy"'s last report is exactly 10 s old and leaves the window. "away"'s newest
  // 130000 ms becomes the minimum, so 60000 ms now holds and 130001 ms does not.
  Idle("away", 130000, m_Clock.Now());
  EXPECT_TRUE(WaitIdleFor(60000, true));
  EXPECT_FALSE(m_Service.UsersIdleTimeFor(130001));
  EXPECT_THAT(LoggedInSorted(), ElementsAre("away", "busy"));  // the 60 s window still has it
}

// Each named user is judged only on its own last report, while the unnamed query still takes the
// minimum over all users: 3000 ms, which is "ben"'s.
TEST_F(DesktopServiceTest, ANamedUserIsIdleOnItsOwnReportsOnly) {
  Idle("ana", 120000, Noon);
  Idle("ben", 3000, Noon);
  ASSERT_TRUE(WaitLoggedIn({"ana", "ben"}));
  EXPECT_FALSE(m_Service.UsersIdleTimeFor(60000)) << "ben is busy";
  EXPECT_TRUE(m_Service.UserIdleTimeFor("ana", 60000));
  EXPECT_TRUE(m_Service.UserIdleTimeFor("ana", 120000));
  EXPECT_FALSE(m_Service.UserIdleTimeFor("ana", 120001));
  EXPECT_FALSE(m_Service.UserIdleTimeFor("ben", 60000));
  EXPECT_TRUE(m_Service.UserIdleTimeFor("ben", 3000));
  // Without a running helper a user is not idle, not even for 0 ms.
  EXPECT_FALSE(m_Service.UserIdleTimeFor("carl", 0));
  // In whole minutes, for the next due times.
  EXPECT_EQ(m_Service.IdleMinutes("ana"), 2);
  EXPECT_EQ(m_Service.IdleMinutes("ben"), 0);
  EXPECT_EQ(m_Service.IdleMinutes(""), 0) << "ben is busy";
  EXPECT_EQ(m_Service.IdleMinutes("carl"), std::nullopt);

  // ana's helper stops; ben's goes on.
  m_Clock.AdvanceSeconds(5);
  Idle("ben", 8000, m_Clock.Now());
  m_Clock.AdvanceSeconds(5);
  // After 10 s "ana"'s report has left the window, so she is not idle even for 0 ms, while "ben"'s
  // latest 130000 ms makes him idle for 60000 ms.
  Idle("ben", 130000, m_Clock.Now());
  EXPECT_TRUE(WaitUntil([&] { return m_Service.UserIdleTimeFor("ben", 60000); }));
  EXPECT_FALSE(m_Service.UserIdleTimeFor("ana", 60000));
  EXPECT_FALSE(m_Service.UserIdleTimeFor("ana", 0));
}

// A 30 s old report is inside the 60 s logged-in window but outside the 10 s idle window. No user
// then counts for idleness, so only 0 ms holds.
TEST_F(DesktopServiceTest, AThirtySecondOldReportIsLoggedInButNotInTheIdleMinimum) {
  Idle("ana", 120000, AfterMillis(-30000));
  ASSERT_TRUE(WaitLoggedIn({"ana"}));
  EXPECT_FALSE(m_Service.UsersIdleTimeFor(60000));
  EXPECT_TRUE(m_Service.UsersIdleTimeFor(0));
}

// A report exactly 60 s old is still logged in; 1 ms later it is not.
TEST_F(DesktopServiceTest, TheLoggedInWindowIsSixtySeconds) {
  Started("ana", Noon);
  ASSERT_TRUE(WaitLoggedIn({"ana"}));
  m_Clock.AdvanceSeconds(60);
  EXPECT_THAT(m_Service.UsersLoggedIn(), ElementsAre("ana"));
  m_Clock.AdvanceMilliseconds(1);
  EXPECT_THAT(m_Service.UsersLoggedIn(), IsEmpty());
}

// "ahead" at +9 s is in the window; "far" at +11 s is not, so its 1000 ms does not pull the
// minimum below 60000 ms.
TEST_F(DesktopServiceTest, AReportFromTheFutureCountsWhileLessThanTenSecondsAhead) {
  Idle("ahead", 120000, AfterMillis(9000));
  EXPECT_TRUE(WaitIdleFor(60000, true));
  Idle("far", 1000, AfterMillis(11000));
  ASSERT_TRUE(WaitLoggedIn({"ahead", "far"}));
  EXPECT_TRUE(m_Service.UsersIdleTimeFor(60000));
}

// The second report replaces the idle time instead of merging with it: 500 ms means idle for 500
// ms but no longer for 60000 ms.
TEST_F(DesktopServiceTest, ALaterReportReplacesTheIdleTime) {
  Idle("ana", 120000, Noon);
  ASSERT_TRUE(WaitIdleFor(60000, true));
  Idle("ana", 500, AfterMillis(5000));
  EXPECT_TRUE(WaitIdleFor(60000, false));
  EXPECT_TRUE(m_Service.UsersIdleTimeFor(500));
}

// A report without "uid" is recorded under the empty id, and its idle time counts like anyone
// else's.
TEST_F(DesktopServiceTest, AReportWithoutUidCountsAsTheEmptyUser) {
  auto report = TJSONObject::CreateObject();
  report->SetValueDateTime("t", Noon);
  report->SetValueNumber("idle", 70000);
  m_Actors.Send("helper.idle", std::move(report));
  ASSERT_TRUE(WaitLoggedIn({""}));
  EXPECT_TRUE(m_Service.UsersIdleTimeFor(70000));
}

// Sends kMaxUsers + 1 distinct users. Because the actor handles them in order, the last one is the
// report refused with a warning, leaving exactly kMaxUsers logged in.
TEST_F(DesktopServiceTest, ReportsForEverNewUsersFindRoomOnlyAsOldOnesGoStale) {
  const size_t limit = TDesktopUsers::kMaxUsers;
  for (size_t i = 0; i <= limit; ++i) {
    Idle("user" + std::to_string(i), 1000, Noon);
  }
  const std::string refused =
      "Too many desktop users, report for user [user" + std::to_string(limit) + "] ignored";
  ASSERT_TRUE(WaitUntil([&] { return m_DesktopLog.Contains(refused); }));
  EXPECT_EQ(m_Service.UsersLoggedIn().size(), limit);

  // The flood stops; a real user's helper reports later.
  m_Clock.AdvanceMilliseconds(TDesktopUsers::kStaleAfterMillis);
  Started("ana", m_Clock.Now());
  EXPECT_TRUE(WaitLoggedIn({"ana"}));
}

struct TMalformedCase {
  const char* m_Description;
  const char* m_Actor;
  // Only the first "$T" is replaced, and the test loop performs that replacement.
  const char* m_Payload;  // "$T" stands for the JSON form of Noon
  const char* m_Error;    // part of the logged error
};

// Test names show the row's description.
void PrintTo(const TMalformedCase& row, std::ostream* os) {
  *os << row.m_Description;
}

class DesktopServiceMalformedReport : public DesktopServiceTest,
                                      public ::testing::WithParamInterface<TMalformedCase> {};

TEST_P(DesktopServiceMalformedReport, ChangesNothingAndIsLogged) {
  const TMalformedCase& row = GetParam();
  std::string payload = row.m_Payload;
  // "t" must be in JSON date-time form; the "t as a plain number" row shows that a bare number is
  // rejected.
  if (const auto at = payload.find("$T"); at != std::string::npos) {
    payload.replace(at, 2, TJSONObject::CreateDateTime(Noon)->Serialize());
  }
  // The payload is sent as raw text, so text that is not JSON and non-object payloads also reach
  // the handler.
  m_Actors.Send(row.m_Actor, payload);
  const std::string prefix =
      std::string("ERROR Unexpected exception in actor handler '") + row.m_Actor + "': ";
  // The actor system logs the failure as an ERROR line naming the actor; the row's error text must
  // appear in such a line.
  ASSERT_TRUE(WaitUntil([&] {
    for (const std::string& line : m_ActorsLog.Handler().Lines()) {
      if (line.rfind(prefix, 0) == 0 && line.find(row.m_Error) != std::string::npos) {
        return true;
      }
    }
    return false;
  })) << row.m_Description;
  // A failed report must neither create a user nor produce the start log line.
  EXPECT_THAT(m_Service.UsersLoggedIn(), IsEmpty()) << row.m_Description;
  EXPECT_FALSE(m_DesktopLog.Contains("Helper started")) << row.m_Description;

  // The actor goes on with the next report.
  Idle("next", 1000, Noon);
  EXPECT_TRUE(WaitLoggedIn({"next"})) << row.m_Description;
}

// Missing fields are reported by the key's name, wrong types as JSONException, and idle values
// outside 0..4294967295 as EConvertError with the value. Payloads that are not objects, or are
// empty, also fail as JSONException.
INSTANTIATE_TEST_SUITE_P(
    Reports, DesktopServiceMalformedReport,
    ::testing::Values(
        TMalformedCase{"idle without t", "helper.idle", R"({"uid":"x","idle":70000})", "'t'"},
        TMalformedCase{"idle without idle", "helper.idle", R"({"uid":"x","t":$T})", "'idle'"},
        TMalformedCase{"t as a plain number", "helper.idle", R"({"uid":"x","t":45356,"idle":1})",
                       "JSONException"},
        TMalformedCase{"uid not a string", "helper.idle", R"({"uid":7,"t":$T,"idle":1})",
                       "JSONException"},
        TMalformedCase{"negative idle", "helper.idle", R"({"uid":"x","t":$T,"idle":-1})",
                       "EConvertError - Idle time out of range: -1"},
        TMalformedCase{"idle beyond 32 bits", "helper.idle",
                       R"({"uid":"x","t":$T,"idle":4294967296})",
                       "EConvertError - Idle time out of range: 4294967296"},
        TMalformedCase{"not JSON", "helper.idle", "idle=5", "JSONException"},
        TMalformedCase{"a JSON array", "helper.idle", "[1,2]", "JSONException"},
        TMalformedCase{"started without t", "helper.started", R"({"uid":"x"})", "'t'"},
        TMalformedCase{"started with an empty payload", "helper.started", "", "JSONException"}));

}  // namespace
