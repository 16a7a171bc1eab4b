// The switch editor over HTTP: what saveSwitch stores and refuses, and what
// the editor page is given.
#include "webapp/EditorActions.h"

#include <functional>

#include <gmock/gmock.h>

#include "switch/ProgrammedSwitch.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchConditions.h"
#include "tests/support/TestHttpServer.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using ::testing::HasSubstr;

// Each test starts a fresh app with a local Twitter API and with no condition holding. Tests
// change m_ConditionsHold, m_HasBattery, the settings and the clock as they need.
class EditorTest : public WebAppTest {
 protected:
  // A Twitter API on 127.0.0.1 that takes every token.
  EditorTest() {
    // The app's Twitter calls go to the local test server, so credentials checks can be answered
    // and inspected.
    UseTwitterApi(m_TwitterApi.Url(""));
    TTestHttpResponse account;
    account.m_Body = R"({"screen_name": "me"})";
    // Every credentials check is answered with the account "me". This is why a tweet switch for
    // "me" saves.
    m_TwitterApi.SetResponse("/1.1/account/verify_credentials.json", account);
    // No condition holds unless a test says so: a switch that would act at
    // once is stored only when confirmed.
    m_ConditionsHold = false;
    // The app starts only after the Twitter API and the condition stub are set up.
    StartApp();
  }

  // Posts with the form content type, the way the editor page does.
  TTestReply Save(const std::string& form, const THttpHeaderList& headers = {}) {
    TTestClient client = Client();
    return client.Post("/nodrix/saveSwitch.do", form, kFormType, headers);
  }

  // Refusals come back with status 200 too. The outcome is in the JSON, so every answer is parsed
  // the same way.
  TJSONObjectPtr SaveAnswer(const std::string& form, const THttpHeaderList& headers = {}) {
    TTestReply reply = Save(form, headers);
    EXPECT_EQ(reply.m_Status, 200) << reply.m_Body;
    return TJSONObject::Parse(reply.m_Body);
  }

  // The answer's "fail" code; "" for {"ok": true}.
  std::string SaveFails(const std::string& form) {
    TJSONObjectPtr answer = SaveAnswer(form);
    // Gives "" for a save that succeeded, so a case compares a single string.
    return answer->GetValueBoolean("ok") ? "" : answer->GetValueString("fail");
  }

  // Looked up by name. Gives null when no switch has that name, which is how a refused save is
  // recognised.
  TProgrammedSwitchPtr Stored(const std::string& name) { return m_Engine.GetSwitchByName(name); }

  // The query of the last credentials check.
  std::string LastCheckedQuery() const {
    // Reads the last request the fake API received. Its target includes the query, and with it the
    // token sent.
    const std::vector<TTestHttpRequest> requests = m_TwitterApi.Requests();
    return requests.empty() ? "" : requests.back().m_Target;
  }

  TTestHttpServer m_TwitterApi;

  // Reads the page data out of the script resources.js returns for the edit page. The query is
  // appended as is, for example "&id=3".
  TJSONObjectPtr EditorData(const std::string& query, const THttpHeaderList& headers = {}) {
    TTestClient client = Client();
    return PageData(client.Get("/nodrix/resources.js.do?p=edit" + query, headers).m_Body);
  }
};

// dynamic_cast on a reference throws std::bad_cast when the stored condition is of another class,
// so a wrong condition type fails the test.
template <class T>
const T& ConditionOf(const TProgrammedSwitch& programmed) {
  return dynamic_cast<const T&>(programmed.GetCondition());
}

// Each case is saved under a fresh name, "switch 1", "switch 2" and so on, then read back from the
// engine and checked.
TEST_F(EditorTest, EachConditionAndPeriodIsStoredAsPosted) {
  struct TCase {
    std::string m_Form;
    std::function<void(const TProgrammedSwitch&)> m_Check;
  };
  const TCase cases[] = {
      {"condition=none&time=always&action=shutdown",
       [](const TProgrammedSwitch& s) {
         EXPECT_EQ(s.GetCondition().GetType(), TSwitchConditionType::condNone);
         EXPECT_EQ(s.GetAction(), TSwitchActionType::actionShutdown);
         // An "always" period carries all seven days.
         EXPECT_EQ(s.GetPeriod().GetDaysOfWeek(), TDayOfWeekSet::AllDays());
       }},
      {"condition=time&timeStart=19:30&time=date&dateStart=2027-01-02&action=sleep",
       [](const TProgrammedSwitch& s) {
         EXPECT_EQ(ConditionOf<TSwitchConditionTime>(s).GetHour(), THour(19, 30, 0));
         EXPECT_EQ(s.GetPeriod().GetType(), TSwitchPeriodType::spSpecificDate);
         EXPECT_EQ(s.GetPeriod().GetStartDate(), EncodeDate(2027, 1, 2));
         EXPECT_EQ(s.GetAction(), TSwitchActionType::actionSleep);
       }},
      {"condition=process&process=backup&processRunning=true&time=weekdays&monday=true&"
       "friday=%20TRUE%20&sunday=yes&action=reboot",
       [](const TProgrammedSwitch& s) {
         EXPECT_EQ(ConditionOf<TSwitchConditionProcess>(s).GetProcessId(), "backup");
         EXPECT_TRUE(ConditionOf<TSwitchConditionProcess>(s).GetRunning());
         // "1,5" is Monday and Friday. " TRUE " counts as true for a day, but "yes" does not, so
         // Sunday is left out.
         EXPECT_EQ(s.GetPeriod().GetDaysOfWeek().ToText(), "1,5");
       }},
      {"condition=idle&idleTime=15&idleUser=ana&time=period&dateStart=2027-01-02&"
       "dateEnd=2027-01-09&monday=true",
       [](const TProgrammedSwitch& s) {
         EXPECT_EQ(ConditionOf<TSwitchConditionIdle>(s).GetIdleTimeMin(), 15);
         EXPECT_EQ(ConditionOf<TSwitchConditionIdle>(s).GetIdleUser(), "ana");
         EXPECT_EQ(s.GetPeriod().GetEndDate(), EncodeDate(2027, 1, 9));
         // A date period drops the posted monday=true.
         EXPECT_TRUE(s.GetPeriod().GetDaysOfWeek().IsEmpty()) << "a date range has no days";
       }},
      {"condition=ping&pingHost=nas.local&pingTime=0&time=always&paused=true&sync=true",
       [](const TProgrammedSwitch& s) {
         EXPECT_EQ(ConditionOf<TSwitchConditionPing>(s).GetHost(), "nas.local");
         EXPECT_EQ(ConditionOf<TSwitchConditionPing>(s).GetPingTimeMin(), 0);
         EXPECT_TRUE(s.IsPaused());
         EXPECT_TRUE(s.IsSynchronized());
       }},
      {"condition=battery&batteryLevel=20&time=nonsense&action=hibernate",
       [](const TProgrammedSwitch& s) {
         EXPECT_EQ(ConditionOf<TSwitchConditionBattery>(s).GetBatteryLevel(), 20);
         EXPECT_EQ(s.GetPeriod().GetType(), TSwitchPeriodType::spAlways);
         EXPECT_EQ(s.GetAction(), TSwitchActionType::actionNone);
         EXPECT_FALSE(s.IsPaused());
       }},
      {"condition=cpu&cpuBelow=10&loadTime=15&netBelowKBps=7",
       [](const TProgrammedSwitch& s) {
         ASSERT_EQ(s.GetCondition().GetType(), TSwitchConditionType::condCpuLoad);
         EXPECT_EQ(ConditionOf<TSwitchConditionLoad>(s).GetBelow(), 10);
         EXPECT_EQ(ConditionOf<TSwitchConditionLoad>(s).GetLoadTimeMin(), 15);
       }},
      {"condition=network&netBelowKBps=250&loadTime=1440&cpuBelow=7",
       [](const TProgrammedSwitch& s) {
         ASSERT_EQ(s.GetCondition().GetType(), TSwitchConditionType::condNetLoad);
         EXPECT_EQ(ConditionOf<TSwitchConditionLoad>(s).GetBelow(), 250);
         EXPECT_EQ(ConditionOf<TSwitchConditionLoad>(s).GetLoadTimeMin(), 1440);
       }},
      {"condition=whatever&time=always&paused=TRUE",
       [](const TProgrammedSwitch& s) {
         EXPECT_EQ(s.GetCondition().GetType(), TSwitchConditionType::condNone);
         EXPECT_FALSE(s.IsPaused()) << "only exactly \"true\"";
       }},
  };
  int number = 0;
  for (const TCase& test : cases) {
    const std::string name = "switch " + std::to_string(++number);
    // ASSERT stops at the first case that fails, so later cases never run against a missing
    // switch.
    ASSERT_EQ(SaveFails("name=" + name + "&" + test.m_Form), "") << test.m_Form;
    TProgrammedSwitchPtr stored = Stored(name);
    ASSERT_NE(stored, nullptr) << test.m_Form;
    SCOPED_TRACE(test.m_Form);
    test.m_Check(*stored);
  }
  EXPECT_EQ(m_Engine.GetSwitchCount(), number);
  // Exactly one save event per stored switch, in order.
  EXPECT_EQ(Events(), std::vector<std::string>(number, "log-event.save.switch"));
  std::vector<std::string> texts;
  for (int i = 0; i < m_EventLog.Count(); ++i) {
    // FormatText puts the switch's name in place of {1}, so the seventh case reads "switch 7 saved
    // successfully".
    texts.push_back(m_EventLog.Items(i).FormatText("{1} saved successfully"));
  }
  EXPECT_THAT(texts, ::testing::Contains("switch 7 saved successfully"));
}

TEST_F(EditorTest, RefusedFormsStoreNothing) {
  // Near misses are refused along with empty fields: 24:00 and 12:60:00 as times, a number too
  // large for a 64-bit integer, an all-space name, and the program's own process under any case or
  // path.
  const std::pair<const char*, const char*> cases[] = {
      {"name=%20&condition=none", "namevoid"},
      {"condition=none", "namevoid"},
      {"name=a&condition=time&timeStart=", "timevoid"},
      {"name=a&condition=time&timeStart=7:30", "time"},
      {"name=a&condition=time&timeStart=24:00", "time"},
      {"name=a&condition=time&timeStart=12:60:00", "time"},
      {"name=a&time=date", "datevoid"},
      {"name=a&time=date&dateStart=yesterday", "datevoid"},
      {"name=a&time=period", "periodvoid"},
      {"name=a&time=period&dateEnd=2027-01-01", "periodstartvoid"},
      {"name=a&time=period&dateStart=2027-01-01", "periodendvoid"},
      {"name=a&time=period&dateStart=2027-01-02&dateEnd=2027-01-01", "periodwrong"},
      {"name=a&time=weekdays&monday=false", "weekvoid"},
      {"name=a&condition=process&process=", "exevoid"},
      {"name=a&condition=process&process=NODRIX", "processiswhitelist"},
      {"name=a&condition=process&process=/usr/sbin/nodrix", "processiswhitelist"},
      {"name=a&condition=process&process=nodrixhelper", "processiswhitelist"},
      {"name=a&condition=idle&idleTime=abc&idleUser=ana", "idlevoid"},
      {"name=a&condition=idle&idleTime=99999999999999999999&idleUser=ana", "idlevoid"},
      {"name=a&condition=idle&idleTime=5&idleUser=mallory", "idleUserUnknown"},
      {"name=a&condition=ping&pingTime=5", "hostvoid"},
      {"name=a&condition=ping&pingHost=nas&pingTime=5.5", "hostresvoid"},
      {"name=a&condition=tweet&tweetText=off", "twittervoid"},
      {"name=a&condition=tweet&tweetAccount=me", "tweetvoid"},
      {"name=a&condition=tweet&tweetAccount=me&tweetText=off", "twitterAuth"},
      {"name=a&condition=battery&batteryLevel=101", "batteryvoid"},
      {"name=a&condition=battery&batteryLevel=-1", "batteryvoid"},
      {"name=a&condition=battery", "batteryvoid"},
      {"name=a&condition=cpu&cpuBelow=0&loadTime=5", "cpuvoid"},
      {"name=a&condition=cpu&cpuBelow=101&loadTime=5", "cpuvoid"},
      {"name=a&condition=cpu&netBelowKBps=5&loadTime=5", "cpuvoid"},
      {"name=a&condition=cpu&cpuBelow=10&loadTime=0", "loadtimevoid"},
      {"name=a&condition=cpu&cpuBelow=10&loadTime=1441", "loadtimevoid"},
      {"name=a&condition=network&netBelowKBps=0&loadTime=5", "netvoid"},
      {"name=a&condition=network&cpuBelow=10&loadTime=5", "netvoid"},
      {"name=a&condition=network&netBelowKBps=99999&loadTime=x", "loadtimevoid"},
  };
  for (const auto& [form, code] : cases) {
    EXPECT_EQ(SaveFails(form), code) << form;
  }
  // A refused form neither stores a switch nor logs an event.
  EXPECT_EQ(m_Engine.GetSwitchCount(), 0);
  EXPECT_TRUE(Events().empty());
}

// No name: every logged-on user must be idle. A name must be one of this
// computer's users (root and ana here), stored as the user database spells it,
// since that is the name the user's helper reports.
TEST_F(EditorTest, AnIdleSwitchWaitsForEveryUserOrForAUserOfThisComputer) {
  // An empty idle user means every logged-on user. A user is matched without regard to case, and
  // the name is stored as the user database spells it.
  const struct {
    const char* m_Form;
    const char* m_Stored;  // the user stored; nullptr: refused
  } cases[] = {
      {"idleUser=", ""},
      {"", ""},
      {"idleUser=ana", "ana"},
      {"idleUser=ANA", "ana"},
      {"idleUser=root", "root"},
      {"idleUser=mallory", nullptr},
      {"idleUser=%20ana", nullptr},
      {"idleUser=an", nullptr},
  };
  // Each case uses its own name, so a refusal leaves no trace under that name.
  int number = 0;
  for (const auto& c : cases) {
    const std::string name = "idle " + std::to_string(++number);
    TJSONObjectPtr answer =
        SaveAnswer("name=" + name + "&condition=idle&idleTime=10&time=always&" + c.m_Form);
    const TProgrammedSwitchPtr stored = Stored(name);
    // A leading space and the prefix "an" are refused like an unknown user: the name is neither
    // trimmed nor matched by prefix.
    if (c.m_Stored == nullptr) {
      EXPECT_FALSE(answer->GetValueBoolean("ok")) << c.m_Form;
      EXPECT_EQ(answer->GetValueString("fail"), "idleUserUnknown") << c.m_Form;
      EXPECT_EQ(stored, nullptr) << c.m_Form;
      continue;
    }
    EXPECT_TRUE(answer->GetValueBoolean("ok")) << c.m_Form;
    ASSERT_NE(stored, nullptr) << c.m_Form;
    EXPECT_EQ(ConditionOf<TSwitchConditionIdle>(*stored).GetIdleUser(), c.m_Stored) << c.m_Form;
  }
  // Five cases store: the two empty users, "ana", "ANA" and "root".
  EXPECT_EQ(Events(), std::vector<std::string>(5, "log-event.save.switch"));
}

TEST_F(EditorTest, AnUnknownIdleUserIsNamedInTheRequestsLanguage) {
  // "%3Cb%3E" arrives as "<b>", and the message names the user as typed.
  const std::string form = "name=Away&condition=idle&idleTime=10&idleUser=%3Cb%3Emallory";
  TJSONObjectPtr english = SaveAnswer(form);
  EXPECT_EQ(english->GetValueString("msg"), "There is no user <b>mallory on this computer.");
  // With Accept-Language "es" the same refusal carries a Spanish "msg". The code stays
  // "idleUserUnknown".
  TJSONObjectPtr spanish = SaveAnswer(form, {{"Accept-Language", "es"}});
  EXPECT_EQ(spanish->GetValueString("fail"), "idleUserUnknown");
  EXPECT_EQ(spanish->GetValueString("msg"), "No hay ningún usuario <b>mallory en este equipo.");
  EXPECT_EQ(m_Engine.GetSwitchCount(), 0);
  EXPECT_TRUE(Events().empty());
}

TEST_F(EditorTest, OnlyAPostSavesASwitch) {
  // A page of another site can make a browser send a GET, with cookies.
  TTestClient client = Client();
  // The GET is answered with a client error, and the engine stays empty.
  const long status =
      client.Get("/nodrix/saveSwitch.do?name=Night&condition=none&action=shutdown").m_Status;
  EXPECT_GE(status, 400);
  EXPECT_LT(status, 500);
  EXPECT_EQ(m_Engine.GetSwitchCount(), 0);
}

// Names compare without regard to case. Renaming "Day" to "night" clashes, while "Night" saved
// again under its own id does not.
TEST_F(EditorTest, NamesAreUniqueWithoutCase) {
  ASSERT_EQ(SaveFails("name=Night&condition=none"), "");
  ASSERT_EQ(SaveFails("name=Day&condition=none"), "");
  const int64_t night = Stored("Night")->GetId();
  const int64_t day = Stored("Day")->GetId();
  EXPECT_EQ(SaveFails("name=NIGHT&condition=none"), "nameExists");
  EXPECT_EQ(SaveFails("id=" + std::to_string(day) + "&name=night&condition=none"), "nameExists");
  EXPECT_EQ(SaveFails("id=" + std::to_string(night) + "&name=Night&condition=none"), "")
      << "its own name";
  EXPECT_EQ(m_Engine.GetSwitchCount(), 2);
}

TEST_F(EditorTest, AnEditRaisesTheVersionAndTakesTheFormsDays) {
  // The edit posts only Saturday, and the stored days become "6". The edit replaces the days
  // rather than adding to them.
  ASSERT_EQ(SaveFails("name=Work&time=weekdays&monday=true&tuesday=true"), "");
  TProgrammedSwitchPtr first = Stored("Work");
  const std::string id = std::to_string(first->GetId());
  ASSERT_EQ(SaveFails("id=" + id + "&name=Work&time=weekdays&saturday=true"), "");
  TProgrammedSwitchPtr edited = Stored("Work");
  EXPECT_EQ(edited->GetId(), first->GetId());
  EXPECT_EQ(edited->GetVersion(), first->GetVersion() + 1);
  EXPECT_EQ(edited->GetPeriod().GetDaysOfWeek().ToText(), "6");
  EXPECT_EQ(m_Engine.GetSwitchCount(), 1);

  // A save for an id the engine no longer has is refused as "switchGone" and does not create the
  // switch again.
  m_Engine.RemoveSwitch(first->GetId());
  EXPECT_EQ(SaveFails("id=" + id + "&name=Work&condition=none"), "switchGone");
  EXPECT_EQ(m_Engine.GetSwitchCount(), 0);
}

// The dashboard lists the switches in the order they were made, whenever
// one of them was last edited.
TEST_F(EditorTest, AnEditedSwitchKeepsItsPlaceOnTheDashboard) {
  // The switches are made a minute apart on the test clock, so each has its own creation time.
  for (const char* name : {"Morning", "Noon", "Night"}) {
    ASSERT_EQ(SaveFails(std::string("name=") + name + "&condition=none"), "");
    m_Clock.AdvanceSeconds(60);
  }
  const std::string id = std::to_string(Stored("Morning")->GetId());
  ASSERT_EQ(SaveFails("id=" + id + "&name=Early&condition=none&action=reboot"), "");

  TTestClient client = Client();
  TJSONObjectPtr data = PageData(client.Get("/nodrix/resources.js.do?p=dashboard").m_Body);
  ASSERT_TRUE(data);
  const TJSONObject& switches = *data->GetValue("switches");
  std::vector<std::string> names;
  for (int i = 0; i < switches.Count(); ++i) {
    // "n" is the name of each dashboard entry.
    names.push_back(switches.GetArrayItem(i).GetValueString("n"));
  }
  // "Early", the edited "Morning", stays first.
  EXPECT_EQ(names, (std::vector<std::string>{"Early", "Noon", "Night"}));
}

// The switch is stored directly through the engine with its own OAuth tokens, then edited through
// the form.
TEST_F(EditorTest, AnEditedTweetSwitchKeepsItsTokens) {
  auto programmed = std::make_unique<TProgrammedSwitch>();
  programmed->SetName("Tweet");
  auto tweet = std::make_unique<TSwitchConditionTweet>();
  tweet->SetTweetAccount("me");
  tweet->SetTweetText("off");
  tweet->SetOAuthToken("token");
  tweet->SetOAuthTokenSecret("secret");
  programmed->SetCondition(std::move(tweet));
  m_Engine.SaveSwitch(std::move(programmed));
  const std::string id = std::to_string(Stored("Tweet")->GetId());

  // Another account linked meanwhile does not replace the switch's tokens.
  m_Twitter->SetAccount({"linked-token", "linked-secret", "someone"});
  ASSERT_EQ(SaveFails("id=" + id + "&name=Tweet&condition=tweet&tweetAccount=me&tweetText=now"),
            "");
  // The check used the switch's own "token". The "&" after it ends the value, so only that exact
  // token matches.
  EXPECT_THAT(LastCheckedQuery(), HasSubstr("oauth_token=token&")) << "checked with its tokens";
  // The pointer is held so that the condition, referenced below, stays alive.
  const TProgrammedSwitchPtr edited = Stored("Tweet");  // the condition lives as long as it
  const auto& kept = ConditionOf<TSwitchConditionTweet>(*edited);
  EXPECT_EQ(kept.GetTweetText(), "now");
  EXPECT_EQ(kept.GetOAuthToken(), "token");
  EXPECT_EQ(kept.GetOAuthTokenSecret(), "secret");
}

// The report: Reboot, always, "rsync not running" restarted the computer in
// the second it was saved.
TEST_F(EditorTest, ASwitchThatWouldActAtOnceIsStoredOnlyWhenConfirmed) {
  // Every condition holds, so this switch would act the moment it is saved.
  m_ConditionsHold = true;
  const std::string form =
      "name=After rsync&action=reboot&time=always&condition=process&process=rsync&"
      "processRunning=false";
  TJSONObjectPtr answer = SaveAnswer(form);
  EXPECT_FALSE(answer->GetValueBoolean("ok"));
  EXPECT_EQ(answer->GetValueString("fail"), "firesNow");
  EXPECT_EQ(answer->GetValueString("msg"),
            "This condition holds now: the computer will restart as soon as you save.");
  EXPECT_EQ(answer->GetValueString("confirm"), "Save and restart now");
  // Only "true" confirms. A refused save logs no event.
  EXPECT_EQ(SaveFails(form + "&confirmFiresNow=yes"), "firesNow") << "only \"true\" confirms";
  EXPECT_EQ(m_Engine.GetSwitchCount(), 0);
  EXPECT_TRUE(Events().empty());

  ASSERT_EQ(SaveFails(form + "&confirmFiresNow=true"), "");
  TProgrammedSwitchPtr stored = Stored("After rsync");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(ConditionOf<TSwitchConditionProcess>(*stored).GetProcessId(), "rsync");
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.save.switch"});
  // m_Power records power actions. Saving alone records none.
  EXPECT_TRUE(m_Power.Kinds().empty()) << "saving itself powers nothing";
  // And the question was true: its first evaluation restarts the computer.
  m_Engine.EvaluateSwitchForTesting(stored->GetId());
  EXPECT_EQ(m_Power.Kinds(), std::vector<TPowerKind>{TPowerKind::pkRestart});
}

// The question is asked only when the condition holds, the switch is not paused and its period
// applies. In these cases the ping switch does not ask, and the battery switch does.
TEST_F(EditorTest, OnlyASwitchThatWouldActAtOnceAsks) {
  const struct {
    const char* m_Form;
    bool m_Holds;
    bool m_Asks;
  } cases[] = {
      {"action=shutdown&condition=none", true, true},
      {"action=shutdown&condition=none", false, false},
      {"action=shutdown&condition=none&paused=true", true, false},
      {"action=shutdown&condition=none&time=date&dateStart=2027-01-02", true, false},
      {"action=shutdown&condition=none&time=date&dateStart=2026-12-13", true, true},
      {"action=sleep&condition=ping&pingHost=nas&pingTime=5", true, false},
      {"action=sleep&condition=battery&batteryLevel=20", true, true},
  };
  int number = 0;
  for (const auto& c : cases) {
    m_ConditionsHold = c.m_Holds;
    const std::string name = "switch " + std::to_string(++number);
    EXPECT_EQ(SaveFails("name=" + name + "&" + c.m_Form), c.m_Asks ? "firesNow" : "")
        << c.m_Form << (c.m_Holds ? ", holding" : "");
    // A switch is stored exactly when no question is asked.
    EXPECT_EQ(Stored(name) == nullptr, c.m_Asks) << c.m_Form;
  }
}

// Each case is refused as "firesNow", and the question and its button name the action in the
// request's language.
TEST_F(EditorTest, TheQuestionNamesTheActionInTheUsersLanguage) {
  m_ConditionsHold = true;
  const struct {
    const char* m_Action;
    bool m_Hibernate;
    const char* m_Language;
    const char* m_Question;
    const char* m_Confirm;
  } cases[] = {
      {"shutdown", false, "en",
       "This condition holds now: the computer will shut down as soon as you save.",
       "Save and shut down now"},
      {"sleep", false, "en",
       "This condition holds now: the computer will go to sleep as soon as you save.",
       "Save and go to sleep now"},
      {"sleep", true, "en",
       "This condition holds now: the computer will hibernate as soon as you save.",
       "Save and hibernate now"},
      {"reboot", true, "es",
       "Esta condici\u00f3n se cumple ahora: el equipo se reiniciar\u00e1 en cuanto guardes.",
       "Guardar y reiniciar ahora"},
      {"shutdown", false, "es",
       "Esta condici\u00f3n se cumple ahora: el equipo se apagar\u00e1 en cuanto guardes.",
       "Guardar y apagar ahora"},
      {"sleep", false, "es",
       "Esta condici\u00f3n se cumple ahora: el equipo se suspender\u00e1 en cuanto guardes.",
       "Guardar y suspender ahora"},
      {"sleep", true, "es",
       "Esta condici\u00f3n se cumple ahora: el equipo hibernar\u00e1 en cuanto guardes.",
       "Guardar e hibernar ahora"},
  };
  for (const auto& c : cases) {
    // The hibernate setting changes what "sleep" is called: with it set, the question says
    // "hibernate".
    m_Settings.Set(&TSettingsValues::m_Hibernate, c.m_Hibernate);
    TJSONObjectPtr answer = SaveAnswer(std::string("name=Now&condition=none&action=") + c.m_Action,
                                       {{"Accept-Language", c.m_Language}});
    SCOPED_TRACE(std::string(c.m_Action) + " " + c.m_Language);
    EXPECT_EQ(answer->GetValueString("fail"), "firesNow");
    EXPECT_EQ(answer->GetValueString("msg"), c.m_Question);
    EXPECT_EQ(answer->GetValueString("confirm"), c.m_Confirm);
  }
  EXPECT_EQ(m_Engine.GetSwitchCount(), 0);
}

// Unpausing a stored switch whose condition holds asks the same question as a new switch.
TEST_F(EditorTest, AnEditThatWouldActAtOnceAsksToo) {
  m_ConditionsHold = true;
  ASSERT_EQ(SaveFails("name=Night&action=shutdown&condition=none&paused=true"), "");
  const TProgrammedSwitchPtr first = Stored("Night");
  const std::string edit = "id=" + std::to_string(first->GetId()) +
                           "&name=Night&action=shutdown&condition=none&paused=false";
  EXPECT_EQ(SaveFails(edit), "firesNow");
  // A refused edit leaves the stored switch as it was, version included.
  EXPECT_TRUE(Stored("Night")->IsPaused()) << "the stored switch is left as it was";
  EXPECT_EQ(Stored("Night")->GetVersion(), first->GetVersion());

  ASSERT_EQ(SaveFails(edit + "&confirmFiresNow=true"), "");
  EXPECT_FALSE(Stored("Night")->IsPaused());
  EXPECT_EQ(Stored("Night")->GetVersion(), first->GetVersion() + 1);
  EXPECT_EQ(m_Engine.GetSwitchCount(), 1);
}

// The pause after an activation only puts the action off: the question says
// until when.
TEST_F(EditorTest, DuringThePauseTheQuestionSaysWhenItEnds) {
  // A shutdown switch with no condition is evaluated while conditions hold, which starts the pause
  // after an activation.
  auto fired = std::make_unique<TProgrammedSwitch>();
  fired->SetName("Fired");
  fired->SetAction(TSwitchActionType::actionShutdown);
  m_Engine.SaveSwitch(std::move(fired));
  m_ConditionsHold = true;
  m_Engine.EvaluateSwitchForTesting(Stored("Fired")->GetId());
  ASSERT_TRUE(m_Engine.IsGracePeriod());

  // A switch saved during the pause is still refused as "firesNow", but the question names the
  // time the pause ends.
  TJSONObjectPtr answer = SaveAnswer("name=Later&action=reboot&condition=none");
  EXPECT_EQ(answer->GetValueString("fail"), "firesNow");
  // 10:00 plus the 600-second pause, in the United States' notation.
  EXPECT_EQ(answer->GetValueString("msg"),
            "This condition holds now: the computer will restart when the pause after the last "
            "switch ends, at 10:10 AM.");
  EXPECT_EQ(answer->GetValueString("confirm"), "Save and restart at 10:10 AM");
  TJSONObjectPtr spanish =
      SaveAnswer("name=Later&action=reboot&condition=none", {{"Accept-Language", "es"}});
  // The Spanish answer writes 10:10 on a 24-hour clock, without "AM".
  EXPECT_THAT(spanish->GetValueString("confirm"), HasSubstr("10:10")) << "the Spanish clock";
  EXPECT_THAT(spanish->GetValueString("confirm"), ::testing::Not(HasSubstr("AM")));
  EXPECT_EQ(Stored("Later"), nullptr);
}

// A newer version's switch: the page is told, and a save of the form is
// refused rather than replacing the condition it cannot carry.
TEST_F(EditorTest, ASwitchOfAnUnknownConditionIsNotEdited) {
  // A condition type this code reads as condUnknown, with a field it has no member for.
  const std::string condition = R"({"condition":9,"gpuBelow":5})";
  auto newer = std::make_unique<TProgrammedSwitch>();
  newer->LoadFromJSON(
      *TJSONObject::Parse(R"({"id":-1,"name":"Newer","action":1,"cond":)" + condition + "}"));
  m_Engine.SaveSwitch(std::move(newer));
  const std::string id = std::to_string(Stored("Newer")->GetId());
  // The page is told the condition is "unknown".
  EXPECT_EQ(EditorData("&id=" + id)->GetValue("switchData")->GetValueString("condition"),
            "unknown");
  // The edit is refused, and the stored condition still serialises to the JSON it was loaded from,
  // its extra field included.
  EXPECT_EQ(SaveFails("id=" + id + "&name=Newer&condition=none"), "conditionunknown");
  TJSONObjectPtr kept = TJSONObject::CreateObject();
  Stored("Newer")->GetCondition().SaveToJSON(*kept);
  EXPECT_EQ(kept->Serialize(), condition);
}

// Both load conditions are stored, then read back through the editor data, each under its own key.
TEST_F(EditorTest, EditorDataOfTheLoadConditions) {
  ASSERT_EQ(SaveFails("name=Cpu&condition=cpu&cpuBelow=10&loadTime=15"), "");
  ASSERT_EQ(SaveFails("name=Net&condition=network&netBelowKBps=80&loadTime=3"), "");
  const struct {
    const char* m_Name;
    const char* m_Condition;
    const char* m_BelowKey;
    int64_t m_Below;
    int64_t m_Minutes;
  } cases[] = {{"Cpu", "cpu", "cpuBelow", 10, 15}, {"Net", "network", "netBelowKBps", 80, 3}};
  for (const auto& c : cases) {
    // Each case's switch is looked up by name, and its id goes in the query.
    const TJSONObjectPtr data = EditorData("&id=" + std::to_string(Stored(c.m_Name)->GetId()));
    const TJSONObject* stored = data->GetValue("switchData");
    ASSERT_NE(stored, nullptr) << c.m_Name;
    EXPECT_EQ(stored->GetValueString("condition"), c.m_Condition);
    EXPECT_EQ(stored->GetValueNumber(c.m_BelowKey), c.m_Below);
    EXPECT_EQ(stored->GetValueNumber("loadTime"), c.m_Minutes);
  }
}

TEST_F(EditorTest, EditorDataDescribesTheStoredSwitch) {
  // The encoded "<b>" is stored in the name as posted and shown as is.
  ASSERT_EQ(SaveFails("name=%3Cb%3EWork&action=shutdown&condition=time&timeStart=19:05&"
                      "time=weekdays&monday=true&sunday=true&paused=true&sync=true"),
            "");
  ASSERT_EQ(SaveFails("name=Trip&action=sleep&condition=idle&idleTime=9&idleUser=ana&"
                      "time=period&dateStart=2027-03-07&dateEnd=2027-03-09"),
            "");
  TJSONObjectPtr data = EditorData("&id=" + std::to_string(Stored("<b>Work")->GetId()));
  const TJSONObject* work = data->GetValue("switchData");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->GetValueString("name"), "<b>Work");
  EXPECT_EQ(work->GetValueString("action"), "shutdown");
  EXPECT_TRUE(work->GetValueBoolean("paused"));
  // The default of false makes the check fail if "sync" is missing, not only if it is false.
  EXPECT_TRUE(work->GetValueBoolean("sync", false));
  EXPECT_EQ(work->GetValueString("condition"), "time");
  EXPECT_EQ(work->GetValueString("timeStart"), "07:05 PM") << "the United States clock";
  EXPECT_EQ(work->GetValueString("time"), "weekdays");
  EXPECT_TRUE(work->GetValueBoolean("monday"));
  EXPECT_FALSE(work->GetValueBoolean("tuesday"));
  EXPECT_TRUE(work->GetValueBoolean("sunday"));
  EXPECT_EQ(data->GetValueNumber("switchId"), Stored("<b>Work")->GetId());

  TJSONObjectPtr tripData = EditorData("&id=" + std::to_string(Stored("Trip")->GetId()));
  const TJSONObject* trip = tripData->GetValue("switchData");
  ASSERT_NE(trip, nullptr);
  EXPECT_EQ(trip->GetValueString("condition"), "idle");
  EXPECT_EQ(trip->GetValueNumber("idleTime"), 9);
  EXPECT_EQ(trip->GetValueString("idleUser"), "ana");
  // The default of true makes the check pass only when "sync" is present and false.
  EXPECT_FALSE(trip->GetValueBoolean("sync", true));
  // The value of a date input, whatever the language.
  EXPECT_EQ(trip->GetValueString("dateStart"), "2027-03-07");
  EXPECT_EQ(trip->GetValueString("dateEnd"), "2027-03-09");
  const std::string workId = "&id=" + std::to_string(Stored("<b>Work")->GetId());
  EXPECT_EQ(EditorData(workId, {{"Accept-Language", "es"}})
                ->GetValue("switchData")
                ->GetValueString("timeStart"),
            "19:05")
      << "the Spanish clock";

  // No id, an unknown id and a non-numeric id all give no switch data and "switchId" -1.
  for (const char* query : {"", "&id=9999", "&id=abc"}) {
    TJSONObjectPtr none = EditorData(query);
    EXPECT_EQ(none->GetValue("switchData"), nullptr) << query;
    EXPECT_EQ(none->GetValueNumber("switchId"), -1) << query;
  }
}

// The page writes dates and times as readers of its language expect them,
// whatever notation a desktop helper reported.
TEST_F(EditorTest, EditorDataFollowsTheLanguage) {
  // Each language brings its date order, first day of the week and clock. "fr" falls back to the
  // English ones.
  const struct {
    const char* m_AcceptLanguage;
    const char* m_Language;
    const char* m_Date;
    const char* m_FirstWeekday;
    bool m_Is24;
  } cases[] = {
      {"en-US,en;q=0.9", "en", "MM/DD/YYYY", "sun", false},
      {"es-ES,es;q=0.9", "es", "DD/MM/YYYY", "mon", true},
      {"fr", "en", "MM/DD/YYYY", "sun", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_AcceptLanguage);
    TJSONObjectPtr data = EditorData("", {{"Accept-Language", c.m_AcceptLanguage}});
    const TJSONObject* settings = data->GetValue("timesettings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetValueString("date"), c.m_Date);
    EXPECT_EQ(settings->GetValueString("firstweekday"), c.m_FirstWeekday);
    EXPECT_EQ(settings->GetValueBoolean("is24"), c.m_Is24);
    EXPECT_EQ(data->GetValueString("language"), c.m_Language);
  }
  TTestClient client = Client();
  const std::string script =
      client.Get("/nodrix/resources.js.do?p=edit", {{"Accept-Language", "es"}}).m_Body;
  // The labels come in the request's language: "day_4" is Thursday in Spanish.
  TJSONObjectPtr labels = PageLabels(script);
  EXPECT_EQ(labels->GetValueString("day_4"), "Jueves");
  // The label keeps its "{1}" placeholder for the page to fill in.
  EXPECT_THAT(labels->GetValueString("err_switchwithnameexists"), HasSubstr("{1}"));
}

// A date input sends ISO dates; a date typed in the order the page's
// language writes them (pages with text fields sent those) is read too.
TEST_F(EditorTest, DatesArriveAsIsoDatesOrInTheLanguagesOrder) {
  // Each date is posted in one language's request. A zero stored date marks a case that is refused
  // as "datevoid".
  const struct {
    const char* m_Language;
    const char* m_Date;
    TDateTime m_Stored;  // 0: refused as no date
  } cases[] = {
      {"en", "2027-03-07", EncodeDate(2027, 3, 7)},
      {"es", "2027-03-07", EncodeDate(2027, 3, 7)},
      {"en", "03/07/2027", EncodeDate(2027, 3, 7)},
      {"es", "07/03/2027", EncodeDate(2027, 3, 7)},
      {"es", "03/07/2027", EncodeDate(2027, 7, 3)},
      {"es", "31-12-2027", EncodeDate(2027, 12, 31)},
      {"en", "12/31/2027", EncodeDate(2027, 12, 31)},
      {"en", "31/12/2027", 0},
      {"es", "12/31/2027", 0},
      {"en", "2027-02-30", 0},
      // A time is no date, and a year of two digits no year of ours.
      {"en", "2027-02-30T10:00", 0},
      {"en", "T10:00", 0},
      {"en", "12/31/27", 0},
      {"es", "31/12/27", 0},
      {"en", "27-12-31", 0},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string name = "dated " + std::to_string(++number);
    SCOPED_TRACE(std::string(c.m_Date) + " in " + c.m_Language);
    // The switch is paused so that a date that applies now does not ask first. The only possible
    // refusal is then the date.
    EXPECT_EQ(SaveAnswer("name=" + name + "&paused=true&time=date&dateStart=" + c.m_Date,
                         {{"Accept-Language", c.m_Language}})
                  ->GetValueString("fail", ""),
              c.m_Stored == 0 ? "datevoid" : "");
    TProgrammedSwitchPtr stored = Stored(name);
    // A switch is stored exactly when its date was read.
    ASSERT_EQ(stored != nullptr, c.m_Stored != 0);
    if (stored) {
      EXPECT_EQ(stored->GetPeriod().GetStartDate(), c.m_Stored);
    }
  }
  // One form may mix the orders: a start date in the language's order and an ISO end date.
  ASSERT_EQ(SaveFails("name=range&paused=true&time=period&dateStart=01/02/2027&"
                      "dateEnd=2027-01-09"),
            "");
  EXPECT_EQ(Stored("range")->GetPeriod().GetStartDate(), EncodeDate(2027, 1, 2));
  EXPECT_EQ(Stored("range")->GetPeriod().GetEndDate(), EncodeDate(2027, 1, 9));
}

TEST_F(EditorTest, EditorPagesSayWhatTheyShow) {
  TTestClient client = Client();
  // Without a battery, the new-switch page does not mention it.
  EXPECT_EQ(client.Get("/nodrix/new.do").m_Body.find("battery"), std::string::npos);
  const std::string page = client.Get("/nodrix/edit.do?id=12").m_Body;
  EXPECT_THAT(page, HasSubstr("edit=12"));
  EXPECT_THAT(page, HasSubstr("help=/help/User Interface/Switches.htm"));
  // A negative id leaves the edit value empty.
  EXPECT_THAT(client.Get("/nodrix/edit.do?id=-4").m_Body, HasSubstr("edit=\n"));
  // With a battery reported, the new-switch page offers the battery condition.
  m_HasBattery = true;
  const std::string withBattery = client.Get("/nodrix/new.do").m_Body;
  EXPECT_THAT(withBattery, HasSubstr("\nnew\n"));
  EXPECT_THAT(withBattery, HasSubstr("battery"));
}

}  // namespace
