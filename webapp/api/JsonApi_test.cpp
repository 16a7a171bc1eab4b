/*
 * Exercises the JSON API end to end through the test web server. StartApi starts the app and reads
 * the local token it writes; Call sends each request with that token (or another), adds a JSON
 * content type whenever there is a body, and parses any answer body as JSON. The tests check
 * statuses, error codes and fields, and also the effects seen elsewhere: the dashboard's page
 * data, the event log keys, the engine's switches, the fake power backend, the stored wake data
 * and the wake alarm file. Most tests clear m_ConditionsHold before saving switches, so that a
 * save is not refused as firing at once.
 */
#include "webapp/api/JsonApi.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/io/AtomicFile.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedTimeZone.h"
#include "webapp/LoginThrottle.h"
#include "webapp/WebAppTestSupport.h"
#include "webapp/api/ApiTokens.h"
#include "webapp/api/ApiValues.h"

namespace {

using ::testing::HasSubstr;

// Every API path in these tests is relative to this prefix. Call adds it itself; tests that build
// requests by hand with a client add it explicitly.
constexpr const char* kBase = "/nodrix/api/v1";
// The content type Call sends with a body unless a test passes another, as the 415 case and the
// charset case do.
constexpr const char* kJson = "application/json";

// An answer of the API, its body read as JSON (null for none).
struct TApiReply {
  // Stays 0 until Call copies the status from the raw reply.
  long m_Status = 0;
  TJSONObjectPtr m_Json;
  TTestReply m_Raw;

  // Reads error.code from the failure shape. It is empty when the body was empty or has no error
  // object, so a successful answer never equals an expected error code.
  std::string ErrorCode() const {
    const TJSONObject* error = m_Json ? m_Json->GetValue("error") : nullptr;
    return error ? error->GetValueString("code") : "";
  }
  // Works like ErrorCode, but field is optional in the failure shape, so it passes an empty
  // default. Tests expect the member that validation named, written with dots for nested members
  // and [index] for array items.
  std::string ErrorField() const {
    const TJSONObject* error = m_Json ? m_Json->GetValue("error") : nullptr;
    return error ? error->GetValueString("field", "") : "";
  }
};

// Adds the API's bearer token and request helpers to WebAppTest.
class JsonApiTest : public WebAppTest {
 protected:
  // Must run before any Call, because StartApp writes the local token file and its trimmed content
  // becomes the default bearer token. After a restart it must run again, since each start writes a
  // different local token.
  void StartApi() {
    StartApp();
    m_Token = std::string(Trim(ReadWholeFile(m_Dir.File(TApiTokens::kLocalTokenFile))));
  }

  // Uses a fresh client for each request, so no cookie from a page log-in is sent. An empty token
  // means the local one. Content-Type is set only when there is a body, and m_Json stays null for
  // an empty body such as a 204.
  TApiReply Call(const std::string& method, const std::string& path, const std::string& body = "",
                 const std::string& token = "", const std::string& contentType = kJson) {
    THttpHeaderList headers{{"Authorization", "Bearer " + (token.empty() ? m_Token : token)}};
    if (!body.empty()) {
      headers.emplace_back("Content-Type", contentType);
    }
    TTestClient client = Client();
    TApiReply reply;
    reply.m_Raw = client.Send(method, kBase + path, body, headers);
    reply.m_Status = reply.m_Raw.m_Status;
    if (!reply.m_Raw.m_Body.empty()) {
      reply.m_Json = TJSONObject::Parse(reply.m_Raw.m_Body);
    }
    return reply;
  }

  // Lists the names of the switches in the dashboard's page data (member n, in page order). This
  // lets tests check that API saves and deletes reach the pages too.
  std::vector<std::string> DashboardNames() {
    TTestClient client = Client();
    TJSONObjectPtr data = PageData(client.Get("/nodrix/resources.js.do?p=dashboard").m_Body);
    const TJSONObject& switches = *data->GetValue("switches");
    std::vector<std::string> names;
    for (int i = 0; i < switches.Count(); ++i) {
      names.push_back(switches.GetArrayItem(i).GetValueString("n"));
    }
    return names;
  }

  // Holds the local token read by StartApi; Call uses it when no token is given.
  std::string m_Token;
};

// A valid switch body shared by several tests: a shutdown at 23:30 on Mondays and Fridays. Its
// name starts at character 10, which the name-clash test relies on when it replaces five
// characters there.
const char* const kNightSwitch =
    R"({"name": "Night", "action": "shutdown", "period": {"kind": "days", "days": ["mon", "fri"]},
        "condition": {"kind": "time", "at": "23:30"}})";

// Every missing, wrongly schemed, empty or wrong token must get 401 with WWW-Authenticate: Bearer
// and the unauthorized code. The final request shows that the scheme is matched in any case and
// that extra spaces before the token are accepted.
TEST_F(JsonApiTest, EveryRequestNeedsAValidBearerToken) {
  StartApi();
  const struct {
    const char* m_Case;
    THttpHeaderList m_Headers;
  } cases[] = {
      {"no header", {}},
      {"another scheme", {{"Authorization", "Basic " + m_Token}}},
      {"no token", {{"Authorization", "Bearer"}}},
      {"a made-up token", {{"Authorization", "Bearer nxt_made-up"}}},
      {"the token changed", {{"Authorization", "Bearer " + m_Token + "x"}}},
  };
  for (const auto& c : cases) {
    TTestClient client = Client();
    const TTestReply reply = client.Send("GET", std::string(kBase) + "/status", "", c.m_Headers);
    EXPECT_EQ(reply.m_Status, 401) << c.m_Case;
    EXPECT_EQ(reply.Header("WWW-Authenticate"), "Bearer") << c.m_Case;
    EXPECT_THAT(reply.m_Body, HasSubstr(R"("code":"unauthorized")")) << c.m_Case;
  }
  TTestClient client = Client();
  EXPECT_EQ(client
                .Send("GET", std::string(kBase) + "/status", "",
                      {{"Authorization", "bearer  " + m_Token}})
                .m_Status,
            200)
      << "the scheme in any case";
}

// A logged-in page session must not open the API. With only the session cookie, both a GET and a
// POST of a shutdown are 401, and the fake power backend records no action.
TEST_F(JsonApiTest, APageSessionOpensNoApiRoute) {
  SetPassword("admin", "secret");
  StartApi();
  TTestClient client = Client();
  ASSERT_EQ(LogIn(client, "admin", "secret").m_Status, 302);
  EXPECT_EQ(client.Get(std::string(kBase) + "/status").m_Status, 401) << "the cookie alone";
  EXPECT_EQ(
      client.Post(std::string(kBase) + "/actions", R"({"action": "shutdown"})", kJson).m_Status,
      401);
  EXPECT_TRUE(m_Power.Kinds().empty());
}

// The API shares the log-in throttle. kMaxFailures wrong tokens hold the address back, so even the
// right token then gets 429 with Retry-After 60, and the log-in page refuses as well. Once the
// fake clock has moved past the hold, the token works again.
TEST_F(JsonApiTest, FailedAuthenticationsCountWithFailedLogIns) {
  StartApi();
  for (size_t i = 0; i < TLoginThrottle::kMaxFailures; ++i) {
    ASSERT_EQ(Call("GET", "/status", "", "nxt_wrong").m_Status, 401);
  }
  const TApiReply held = Call("GET", "/status");
  EXPECT_EQ(held.m_Status, 429) << "even the right token, while the address is held back";
  EXPECT_EQ(held.ErrorCode(), "too-many-requests");
  EXPECT_EQ(held.m_Raw.Header("Retry-After"), "60");
  TTestClient client = Client();
  auto [salt, token] = Challenge(client, "admin");
  EXPECT_EQ(
      client.Post("/nodrix/login.do", LoginForm("admin", "x", salt, token), kFormType).m_Status,
      429)
      << "the log-in page counts the same failures";
  // Advances one second past the 60 announced in Retry-After, so the hold has ended.
  m_Clock.AdvanceSeconds(61);
  EXPECT_EQ(Call("GET", "/status").m_Status, 200);
}

// Covers the routing and body failures. Unknown paths, unknown switch ids and ids that are not
// numbers are 404. A wrong method is 405, with Allow listing the methods of that path. A body of
// 70 KiB, over kMaxBodyBytes, is 413; a form body is 415; broken JSON or a top-level array is 400.
// Every answer carries no-store.
TEST_F(JsonApiTest, RoutesAndBodiesAnswerTheirErrorsAsJson) {
  StartApi();
  const struct {
    const char* m_Method;
    const char* m_Path;
    std::string m_Body;
    const char* m_ContentType;
    long m_Status;
    const char* m_Code;
    const char* m_Allow;
  } cases[] = {
      {"GET", "/nothing", "", kJson, 404, "not-found", ""},
      {"GET", "/switches/12", "", kJson, 404, "not-found", ""},
      {"GET", "/switches/abc", "", kJson, 404, "not-found", ""},
      {"DELETE", "/tokens/nobody", "", kJson, 404, "not-found", ""},
      {"PATCH", "/switches", "", kJson, 405, "method-not-allowed", "GET, POST"},
      {"DELETE", "/status", "", kJson, 405, "method-not-allowed", "GET"},
      {"POST", "/switches", std::string(70 * 1024, ' '), kJson, 413, "payload-too-large", ""},
      {"POST", "/switches", "name=x", "application/x-www-form-urlencoded", 415,
       "unsupported-media-type", ""},
      {"POST", "/actions", "{\"action\": ", kJson, 400, "bad-request", ""},
      {"POST", "/actions", "[1, 2]", kJson, 400, "bad-request", ""},
  };
  for (const auto& c : cases) {
    const TApiReply reply = Call(c.m_Method, c.m_Path, c.m_Body, "", c.m_ContentType);
    EXPECT_EQ(reply.m_Status, c.m_Status) << c.m_Method << " " << c.m_Path;
    EXPECT_EQ(reply.ErrorCode(), c.m_Code) << c.m_Method << " " << c.m_Path;
    EXPECT_EQ(reply.m_Raw.Header("Allow"), c.m_Allow) << c.m_Method << " " << c.m_Path;
    EXPECT_EQ(reply.m_Raw.Header("Cache-Control"), "no-store") << c.m_Method << " " << c.m_Path;
  }
  // An empty object sent with a charset parameter passes the media type check and then fails on
  // name, the first member checked. The field value therefore shows that the body was read.
  EXPECT_EQ(Call("POST", "/switches", "{}", "", "application/json; charset=utf-8").ErrorField(),
            "name")
      << "a charset is fine";
}

// Follows one switch through its life: created (201 with Location and nextDue), listed, read,
// replaced, and deleted (204). After the delete, GET and PUT of the same id are 404. The dashboard
// names and the event log keys are checked at each step.
TEST_F(JsonApiTest, SwitchesAreStoredLoggedAndShownLikeThePagesOnes) {
  m_ConditionsHold = false;
  StartApi();
  const TApiReply created = Call("POST", "/switches", kNightSwitch);
  ASSERT_EQ(created.m_Status, 201) << created.m_Raw.m_Body;
  const int64_t id = created.m_Json->GetValueNumber("id");
  EXPECT_EQ(created.m_Raw.Header("Location"),
            std::string(kBase) + "/switches/" + std::to_string(id));
  EXPECT_EQ(created.m_Json->GetValue("nextDue")->GetValueString("kind"), "at");
  // The fake clock says Sunday 13 December 2026, 10:00.
  EXPECT_THAT(created.m_Json->GetValue("nextDue")->GetValueString("time"),
              ::testing::StartsWith("2026-12-14T23:30:00"));
  EXPECT_THAT(created.m_Json->GetValue("nextDue")->GetValueString("text"),
              ::testing::StartsWith("Next: "));
  EXPECT_EQ(DashboardNames(), std::vector<std::string>{"Night"});
  EXPECT_THAT(Events(), ::testing::Contains("log-event.save.switch"));

  const TApiReply listed = Call("GET", "/switches");
  ASSERT_EQ(listed.m_Status, 200);
  EXPECT_EQ(listed.m_Json->GetValue("switches")->Count(), 1);
  EXPECT_EQ(Call("GET", "/switches/" + std::to_string(id)).m_Json->GetValueString("name"), "Night");

  // PUT replaces the whole switch. This body has no period, and the answer shows the default
  // period always instead of the earlier days.
  const TApiReply replaced = Call(
      "PUT", "/switches/" + std::to_string(id),
      R"({"name": "Late", "action": "reboot", "condition": {"kind": "battery", "percent": 20}})");
  ASSERT_EQ(replaced.m_Status, 200) << replaced.m_Raw.m_Body;
  EXPECT_EQ(replaced.m_Json->GetValueNumber("id"), id);
  EXPECT_EQ(replaced.m_Json->GetValue("period")->GetValueString("kind"), "always");
  EXPECT_EQ(DashboardNames(), std::vector<std::string>{"Late"});

  EXPECT_EQ(Call("DELETE", "/switches/" + std::to_string(id)).m_Status, 204);
  EXPECT_THAT(Events(), ::testing::Contains("log-event.delete.switch"));
  EXPECT_TRUE(DashboardNames().empty());
  EXPECT_EQ(Call("GET", "/switches/" + std::to_string(id)).m_Status, 404);
  EXPECT_EQ(Call("PUT", "/switches/" + std::to_string(id), kNightSwitch).m_Status, 404);
}

// Each bad body must be 400, with error.field naming the member at fault and nested members
// written with dots. Hibernate is refused as an action here because the hibernate setting is off;
// the sleep test below turns it on. A range whose end comes before its start is blamed on
// period.to.
TEST_F(JsonApiTest, SwitchBodiesAreCheckedMemberByMember) {
  m_ConditionsHold = false;
  StartApi();
  const struct {
    const char* m_Body;
    const char* m_Field;
  } cases[] = {
      {R"({"action": "reboot", "condition": {"kind": "idle", "minutes": 5}})", "name"},
      {R"({"name": " ", "action": "reboot", "condition": {"kind": "idle", "minutes": 5}})", "name"},
      {R"({"name": "A", "action": "fly", "condition": {"kind": "idle", "minutes": 5}})", "action"},
      {R"({"name": "A", "action": "hibernate", "condition": {"kind": "idle", "minutes": 5}})",
       "action"},
      {R"({"name": "A", "action": "reboot"})", "condition"},
      {R"({"name": "A", "action": "reboot", "condition": {"kind": "weather"}})", "condition.kind"},
      {R"({"name": "A", "action": "reboot", "condition": {"kind": "time", "at": "25:00"}})",
       "condition.at"},
      {R"({"name": "A", "action": "reboot", "condition": {"kind": "idle", "minutes": 0}})",
       "condition.minutes"},
      {R"({"name": "A", "action": "reboot", "condition": {"kind": "idle", "minutes": "5"}})",
       "condition.minutes"},
      {R"({"name": "A", "action": "reboot", "condition": {"kind": "idle", "minutes": 5, "user": "bob"}})",
       "condition.user"},
      {R"({"name": "A", "action": "reboot", "condition": {"kind": "process", "process": "/usr/sbin/nodrix"}})",
       "condition.process"},
      {R"({"name": "A", "action": "reboot", "condition": {"kind": "host", "host": "", "minutes": 5}})",
       "condition.host"},
      {R"({"name": "A", "action": "reboot", "condition": {"kind": "battery", "percent": 101}})",
       "condition.percent"},
      {R"({"name": "A", "action": "reboot", "period": {"kind": "weekly"}, "condition": {"kind": "battery", "percent": 5}})",
       "period.kind"},
      {R"({"name": "A", "action": "reboot", "period": {"kind": "days", "days": ["mon", "xyz"]}, "condition": {"kind": "battery", "percent": 5}})",
       "period.days"},
      {R"({"name": "A", "action": "reboot", "period": {"kind": "days", "days": []}, "condition": {"kind": "battery", "percent": 5}})",
       "period.days"},
      {R"({"name": "A", "action": "reboot", "period": {"kind": "date", "date": "2026-13-01"}, "condition": {"kind": "battery", "percent": 5}})",
       "period.date"},
      {R"({"name": "A", "action": "reboot", "period": {"kind": "range", "from": "2026-12-31", "to": "2026-12-01"}, "condition": {"kind": "battery", "percent": 5}})",
       "period.to"},
  };
  for (const auto& c : cases) {
    const TApiReply reply = Call("POST", "/switches", c.m_Body);
    EXPECT_EQ(reply.m_Status, 400) << c.m_Body;
    EXPECT_EQ(reply.ErrorField(), c.m_Field) << c.m_Body;
  }
  // Checked after the loop, so any case that was wrongly stored would show up here.
  EXPECT_EQ(m_Engine.GetSwitchCount(), 0) << "nothing refused is stored";
  EXPECT_THAT(Events(), ::testing::Not(::testing::Contains("log-event.save.switch")));
}

// Two kinds of 409 conflict. A name differing only in letter case from an existing one gives
// name-exists. With m_ConditionsHold true, a switch whose condition already holds gives fires-now,
// and its message warns of the restart. Adding confirmFiresNow to the body lets the second save
// through.
TEST_F(JsonApiTest, NameClashesAndSwitchesThatWouldActAtOnceAreConflicts) {
  StartApi();
  m_ConditionsHold = false;
  ASSERT_EQ(Call("POST", "/switches", kNightSwitch).m_Status, 201);
  const TApiReply clash =
      Call("POST", "/switches", std::string(kNightSwitch).replace(10, 5, "NIGHT"));
  EXPECT_EQ(clash.m_Status, 409);
  EXPECT_EQ(clash.ErrorCode(), "name-exists");

  m_ConditionsHold = true;
  const std::string holdsNow =
      R"({"name": "Busy", "action": "reboot", "condition": {"kind": "process", "process": "make"}})";
  const TApiReply asked = Call("POST", "/switches", holdsNow);
  EXPECT_EQ(asked.m_Status, 409);
  EXPECT_EQ(asked.ErrorCode(), "fires-now");
  EXPECT_THAT(asked.m_Json->GetValue("error")->GetValueString("message"),
              HasSubstr("the computer will restart as soon as you save"));
  // Shows the refused switch was not stored: only Night remains.
  EXPECT_EQ(m_Engine.GetSwitchCount(), 1);
  // Inserts confirmFiresNow as the first member, right after the opening brace.
  const std::string confirmed = std::string(holdsNow).insert(1, R"("confirmFiresNow": true, )");
  EXPECT_EQ(Call("POST", "/switches", confirmed).m_Status, 201);
}

// A delayed reboot is 202, and status shows it as pendingAction with the same due time until
// DELETE cancels it. A second cancel finds nothing and returns not-found. The table then refuses
// an unknown or missing action, hibernate while the setting is off, and delayMinutes of 1441, -1
// or a string.
TEST_F(JsonApiTest, PowerActionsFollowTheDashboardsRules) {
  StartApi();
  const TApiReply delayed = Call("POST", "/actions", R"({"action": "reboot", "delayMinutes": 25})");
  ASSERT_EQ(delayed.m_Status, 202) << delayed.m_Raw.m_Body;
  EXPECT_EQ(delayed.m_Json->GetValueNumber("delayMinutes"), 25);
  const TApiReply status = Call("GET", "/status");
  const TJSONObject* pending = status.m_Json->GetValue("pendingAction");
  ASSERT_TRUE(pending != nullptr && pending->IsObject()) << status.m_Raw.m_Body;
  EXPECT_EQ(pending->GetValueString("action"), "reboot");
  EXPECT_EQ(pending->GetValueString("due"), delayed.m_Json->GetValueString("due"));
  EXPECT_THAT(Events(), ::testing::Contains("log-event.delayed.reboot.minutes"));
  EXPECT_EQ(Call("DELETE", "/actions").m_Status, 204);
  EXPECT_THAT(Events(), ::testing::Contains("log-event.cancel.reboot.minutes"));
  EXPECT_EQ(Call("DELETE", "/actions").ErrorCode(), "not-found") << "nothing left to cancel";
  EXPECT_TRUE(Call("GET", "/status").m_Json->GetValue("pendingAction")->IsNull());

  const struct {
    const char* m_Body;
    const char* m_Field;
  } refused[] = {
      {R"({"action": "halt"})", "action"},
      {R"({"delayMinutes": 5})", "action"},
      {R"({"action": "hibernate"})", "action"},
      {R"({"action": "reboot", "delayMinutes": 1441})", "delayMinutes"},
      {R"({"action": "reboot", "delayMinutes": -1})", "delayMinutes"},
      {R"({"action": "reboot", "delayMinutes": "5"})", "delayMinutes"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(Call("POST", "/actions", r.m_Body).ErrorField(), r.m_Field) << r.m_Body;
  }

  // With a lock held, a shutdown without force is 409 inhibited, and the body names the holder
  // with its reason in parentheses. Adding force: true lets it through.
  HoldLocks({{"Backup", "Copying the disks"}});
  const TApiReply held = Call("POST", "/actions", R"({"action": "shutdown"})");
  EXPECT_EQ(held.m_Status, 409);
  EXPECT_EQ(held.ErrorCode(), "inhibited");
  EXPECT_THAT(held.m_Raw.m_Body, HasSubstr("Backup (Copying the disks)"));
  EXPECT_EQ(Call("POST", "/actions", R"({"action": "shutdown", "force": true})").m_Status, 202);
  const TApiReply atOnce = Call("GET", "/status");
  EXPECT_EQ(atOnce.m_Json->GetValue("pendingAction")->GetValueString("action"), "shutdown")
      << "an action at once is pending until it is due (the fake clock stands still)";
  // The immediate action reaches the fake backend only after the request returns, so the test
  // waits with Eventually. Shutdown arrives there as pkPowerOff.
  ASSERT_TRUE(Eventually([&] { return !m_Power.Kinds().empty(); }));
  EXPECT_EQ(m_Power.Kinds(), std::vector<TPowerKind>{TPowerKind::pkPowerOff});
}

// With the hibernate setting on, the API calls sleep "hibernate" in both directions. A body's
// hibernate is stored as actionSleep, and answers for both switches and actions say hibernate.
TEST_F(JsonApiTest, SleepIsCalledHibernateWhileSleepHibernates) {
  m_Settings.Set(&TSettingsValues::m_Hibernate, true);
  m_ConditionsHold = false;
  StartApi();
  const TApiReply stored = Call(
      "POST", "/switches",
      R"({"name": "Deep", "action": "hibernate", "condition": {"kind": "battery", "percent": 5}})");
  ASSERT_EQ(stored.m_Status, 201) << stored.m_Raw.m_Body;
  EXPECT_EQ(stored.m_Json->GetValueString("action"), "hibernate");
  EXPECT_EQ(m_Engine.GetSwitchByName("Deep")->GetAction(), TSwitchActionType::actionSleep);
  const TApiReply action =
      Call("POST", "/actions", R"({"action": "hibernate", "delayMinutes": 5})");
  EXPECT_EQ(action.m_Json->GetValueString("action"), "hibernate");
}

// limit=1 returns only the newest event, the switch save, with its key, its Spanish text built
// from params, its severity and its params. Without a limit the short log comes back whole.
TEST_F(JsonApiTest, EventsAreNewestFirstInTheLanguageAsked) {
  m_ConditionsHold = false;
  StartApi();
  ASSERT_EQ(Call("POST", "/switches", kNightSwitch).m_Status, 201);
  const TApiReply reply = Call("GET", "/events?limit=1&lang=es");
  ASSERT_EQ(reply.m_Status, 200);
  const TJSONObject& events = *reply.m_Json->GetValue("events");
  ASSERT_EQ(events.Count(), 1);
  const TJSONObject& event = events.GetArrayItem(0);
  EXPECT_EQ(event.GetValueString("key"), "log-event.save.switch");
  EXPECT_EQ(event.GetValueString("text"), "Night guardado con éxito");
  EXPECT_EQ(event.GetValueString("severity"), "info");
  EXPECT_EQ(event.GetValue("params")->Serialize(), R"(["Night"])");
  EXPECT_EQ(Call("GET", "/events").m_Json->GetValue("events")->Count(), m_EventLog.Count());

  const struct {
    const char* m_Query;
    const char* m_Field;
  } refused[] = {{"?limit=0", "limit"},
                 {"?limit=1001", "limit"},
                 {"?limit=ten", "limit"},
                 {"?lang=fr", "lang"}};
  // Each query is refused and names its parameter: a limit of 0, a limit over kMaxEvents, a limit
  // that is not a number, and an unsupported language.
  for (const auto& r : refused) {
    EXPECT_EQ(Call("GET", std::string("/events") + r.m_Query).ErrorField(), r.m_Field) << r.m_Query;
  }
}

// Peers are empty while synchronisation is off. Three peers are then added: office is active;
// attic is offline with the same state; workshop is added without ever being contacted. The answer
// lists them as attic, office, workshop. MACs are normalised to lower case with colons. Only the
// online peer shows the pending action and next switch from its state, and a peer never seen has
// lastSeen null.
TEST_F(JsonApiTest, PeersAreTheComputersOfThePeerNetworkByName) {
  StartApi();
  EXPECT_EQ(Call("GET", "/peers").m_Raw.m_Body, R"({"peers":[]})") << "synchronisation off";

  const TDateTime seen = m_Clock.Now() - 0.5;
  const TDateTime due = EncodeDateTime(2026, 12, 13, 10, 10, 0, 0);
  // The peer state gives due times as milliseconds since the epoch, so the due time is converted
  // to that form before it goes into the state text.
  const std::string dueMs = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               TimePointFromDateTime(due).time_since_epoch())
                                               .count());
  // A peer's state as it would arrive from the peer: upper-case MACs with dashes, a pending
  // shutdown, and a next sleep switch, both due at dueMs.
  const std::string state =
      R"({"mac":["02-00-00-00-00-0A"],"st":{"pending":{"action":"shutdown","due":)" + dueMs +
      R"(},"next":{"action":"sleep","due":)" + dueMs + R"(,"switch":"Night"}}})";
  KnowPeer("office", "127.0.0.2", TPeerStatus::psActive, seen, state);
  KnowPeer("attic", "127.0.0.4", TPeerStatus::psOffline, seen, state);
  TSyncPeer workshop;
  workshop.m_GlobalId = "id-workshop";
  workshop.m_Host = "workshop";
  workshop.m_Ip = "127.0.0.3";
  m_Sync.AddDummyPeer(workshop);  // never contacted, never checked
  const TApiReply reply = Call("GET", "/peers");
  ASSERT_EQ(reply.m_Status, 200);
  EXPECT_EQ(
      reply.m_Json->GetValue("peers")->Serialize(),
      R"([{"id":"id-attic","name":"attic","address":"127.0.0.4","online":false,)"
      R"("lastSeen":")" +
          ApiDateTime(seen) +
          R"(","macAddresses":["02:00:00:00:00:0a"],"pendingAction":null,"nextSwitch":null},)"
          R"({"id":"id-office","name":"office","address":"127.0.0.2","online":true,)"
          R"("lastSeen":")" +
          ApiDateTime(seen) + R"(","macAddresses":["02:00:00:00:00:0a"],)" +
          R"("pendingAction":{"action":"shutdown","due":")" + ApiDateTime(due) +
          R"(","switch":null},"nextSwitch":{"action":"sleep","due":")" + ApiDateTime(due) +
          R"(","switch":"Night"}},{"id":"id-workshop","name":"workshop","address":"127.0.0.3",)"
          R"("online":false,"lastSeen":null,"macAddresses":[],"pendingAction":null,)"
          R"("nextSwitch":null}])")
      << "an offline computer's last word is not shown as its state";
  // lastSeen carries whole seconds and a numeric UTC offset, never a Z.
  EXPECT_THAT(ApiDateTime(seen),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                                      "[+-][0-9]{2}:[0-9]{2}"));
  // The peer list is read-only; POST is 405.
  EXPECT_EQ(Call("POST", "/peers").m_Status, 405);
}

// A known peer is woken through the MACs from its state, sent to the broadcast address of its
// network. A bare MAC is normalised and sent to the general broadcast address. A peer with no MACs
// is 409 no-mac, an unknown name is 404, and an empty, non-string or missing target is 400.
TEST_F(JsonApiTest, WakeOnLanWakesAPeerADeviceOrAnAddress) {
  StartApi();
  KnowPeer("office", "192.168.1.77", TPeerStatus::psOffline, m_Clock.Now(),
           R"({"mac":["02:00:00:00:00:0a"]})");
  KnowPeer("silent", "192.168.1.78", TPeerStatus::psOffline, m_Clock.Now());
  const struct {
    const char* body;
    long status;
    const char* answer;  // the body, or the error code
  } cases[] = {
      {R"({"target":"office"})", 202,
       R"({"name":"office","macAddresses":["02:00:00:00:00:0a"],"sentTo":["192.168.1.255"]})"},
      {R"({"target":"02-00-00-00-00-0B"})", 202,
       R"({"name":"02:00:00:00:00:0b","macAddresses":["02:00:00:00:00:0b"],)"
       R"("sentTo":["255.255.255.255"]})"},
      {R"({"target":"silent"})", 409, "no-mac"},
      {R"({"target":"printer"})", 404, "not-found"},
      {R"({"target":""})", 400, "bad-request"},
      {R"({"target":7})", 400, "bad-request"},
      {"{}", 400, "bad-request"},
  };
  for (const auto& c : cases) {
    const TApiReply reply = Call("POST", "/wake-on-lan", c.body);
    EXPECT_EQ(reply.m_Status, c.status) << c.body;
    EXPECT_EQ(reply.m_Status == 202 ? reply.m_Raw.m_Body : reply.ErrorCode(), c.answer) << c.body;
  }
  // m_WakeSent is read under m_WakeLock. Only two cases succeeded, so exactly two packets must
  // have been sent.
  TMutexLock lock(m_WakeLock);
  EXPECT_EQ(m_WakeSent.size(), 2u) << "one packet per wake-up sent";
  EXPECT_THAT(Events(), ::testing::Contains("log-event.wake"));
}

// A named token is created with 201, works at once, and is listed by name with lastUsed but
// without its secret. The store file never contains the token past its first four characters.
// Names that clash, ignoring case, with an existing token or with local are 409; a name with a
// space, an empty name or a missing name is 400. Deleting the token refuses it at once, and a
// second delete is 404.
TEST_F(JsonApiTest, TokensLiveFromCreationToRemoval) {
  StartApi();
  const TApiReply created = Call("POST", "/tokens", R"({"name": "ansible"})");
  ASSERT_EQ(created.m_Status, 201) << created.m_Raw.m_Body;
  const std::string token = created.m_Json->GetValueString("token");
  EXPECT_EQ(token.size(), 4u + 43u);
  EXPECT_EQ(Call("GET", "/status", "", token).m_Status, 200);
  const TApiReply list = Call("GET", "/tokens");
  const TJSONObject& listed = *list.m_Json->GetValue("tokens");
  ASSERT_EQ(listed.Count(), 1);
  EXPECT_EQ(listed.GetArrayItem(0).GetValueString("name"), "ansible");
  EXPECT_TRUE(listed.GetArrayItem(0).GetValue("lastUsed")->IsString());
  EXPECT_FALSE(listed.GetArrayItem(0).HasValue("token"));
  EXPECT_THAT(ReadWholeFile(m_Dir.File(TApiTokens::kStoreFile)),
              ::testing::Not(HasSubstr(token.substr(4))))
      << "only the digest is stored";

  const struct {
    const char* m_Body;
    long m_Status;
  } refused[] = {{R"({"name": "ANSIBLE"})", 409},
                 {R"({"name": "local"})", 409},
                 {R"({"name": "a b"})", 400},
                 {R"({"name": ""})", 400},
                 {R"({})", 400}};
  for (const auto& r : refused) {
    EXPECT_EQ(Call("POST", "/tokens", r.m_Body).m_Status, r.m_Status) << r.m_Body;
  }

  EXPECT_EQ(Call("DELETE", "/tokens/ansible").m_Status, 204);
  EXPECT_EQ(Call("GET", "/status", "", token).m_Status, 401) << "refused at once";
  EXPECT_EQ(Call("DELETE", "/tokens/ansible").m_Status, 404);
}

// Stopping the app removes the local token file. The app is destroyed before StartApi builds a new
// one, which writes a new local token readable and writable by the owner only. The old local token
// is then refused, while the named token, kept in the store, still works.
TEST_F(JsonApiTest, NamedTokensOutliveARestartAndTheLocalOneDoesNot) {
  StartApi();
  const std::string named =
      Call("POST", "/tokens", R"({"name": "cron"})").m_Json->GetValueString("token");
  const std::string firstLocal = m_Token;
  m_App->Stop();
  EXPECT_FALSE(std::filesystem::exists(m_Dir.File(TApiTokens::kLocalTokenFile)));
  m_App.reset();
  StartApi();
  EXPECT_NE(m_Token, firstLocal);
  EXPECT_EQ(std::filesystem::status(m_Dir.File(TApiTokens::kLocalTokenFile)).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(Call("GET", "/status", "", firstLocal).m_Status, 401);
  EXPECT_EQ(Call("GET", "/status", "", named).m_Status, 200);
}

// Status reports the version, host name and uptime the fixture set up: 26 hours and 5 minutes,
// which is (26 × 60 + 5) × 60 = 93900 seconds. It also shows the system power mode, no pause, and
// Night as the next switch, due at 23:30 on the Monday after the clock's Sunday.
TEST_F(JsonApiTest, StatusTellsTheStateOfThisComputer) {
  m_ConditionsHold = false;
  StartApi();
  ASSERT_EQ(Call("POST", "/switches", kNightSwitch).m_Status, 201);
  const TApiReply reply = Call("GET", "/status");
  ASSERT_EQ(reply.m_Status, 200);
  const TJSONObject& status = *reply.m_Json;
  EXPECT_EQ(status.GetValueString("version"), "1.2.3.4");
  EXPECT_EQ(status.GetValueString("hostName"), "a-computer-with-a-long-name");
  EXPECT_EQ(status.GetValueNumber("uptimeSeconds"), (26 * 60 + 5) * 60);
  EXPECT_EQ(status.GetValueString("powerMode"), "system");
  EXPECT_TRUE(status.GetValue("pausedUntil")->IsNull());
  EXPECT_EQ(status.GetValue("nextSwitch")->GetValueString("name"), "Night");
  EXPECT_THAT(status.GetValue("nextSwitch")->GetValueString("due"),
              ::testing::StartsWith("2026-12-14T23:30:00"));
}

// The wake-up schedule in Berlin time; the clock stands at Sunday 2026-12-13 10:00.
class JsonApiWakeTest : public JsonApiTest {
 protected:
  // Reads the alarm file the app writes: the tests expect a 0 line followed by the alarm's epoch
  // seconds, or only the 0 line when no wake-up is set.
  std::string Alarm() const { return ReadWholeFile(m_Dir.File("wakealarm")); }
  // Returns the schedule as stored in the config under wake-data, serialized, or an empty string
  // before anything has been stored.
  std::string Stored() const {
    return m_Config.HasValue("wake-data") ? m_Config.GetValueJSON("wake-data")->Serialize() : "";
  }

  // Fixes the time zone for the fixture's lifetime, so that local wake times and the alarm's UTC
  // seconds are predictable.
  TScopedTimeZone m_Zone{"Europe/Berlin"};
};

// A valid schedule is stored first. Every refused body must then be 400 bad-request, with the
// field naming the member by [index] and dots. The stored data, the alarm file and the event count
// must all stay as they were.
TEST_F(JsonApiWakeTest, WakeBodiesAreCheckedMemberByMember) {
  StartApi();
  const char* const kKept = R"({"entries": [{"days": ["sat"], "time": "09:30"}]})";
  ASSERT_EQ(Call("PUT", "/wake", kKept).m_Status, 200);
  const std::string stored = Stored();
  const std::string alarm = Alarm();
  const size_t events = Events().size();
  const struct {
    const char* m_Body;
    const char* m_Field;
  } cases[] = {
      {R"({})", "entries"},
      {R"({"entries": {"days": ["mon"], "time": "07:00"}})", "entries"},
      {R"({"entries": [1]})", "entries[0]"},
      {R"({"entries": [{"time": "07:00"}]})", "entries[0].days"},
      {R"({"entries": [{"days": [], "time": "07:00"}]})", "entries[0].days"},
      {R"({"entries": [{"days": "mon", "time": "07:00"}]})", "entries[0].days"},
      {R"({"entries": [{"days": [1], "time": "07:00"}]})", "entries[0].days"},
      {R"({"entries": [{"days": ["mon", "funday"], "time": "07:00"}]})", "entries[0].days"},
      {R"({"entries": [{"days": ["mon"]}]})", "entries[0].time"},
      {R"({"entries": [{"days": ["mon"], "time": 7}]})", "entries[0].time"},
      {R"({"entries": [{"days": ["mon"], "time": "24:00"}]})", "entries[0].time"},
      {R"({"entries": [{"days": ["mon"], "time": "7 am"}]})", "entries[0].time"},
      // A good entry does not carry a bad one that follows.
      {R"({"entries": [{"days": ["mon"], "time": "07:00"}, {"days": ["sun"], "time": ""}]})",
       "entries[1].time"},
  };
  for (const auto& c : cases) {
    const TApiReply reply = Call("PUT", "/wake", c.m_Body);
    EXPECT_EQ(reply.m_Status, 400) << c.m_Body;
    EXPECT_EQ(reply.ErrorCode(), "bad-request") << c.m_Body;
    EXPECT_EQ(reply.ErrorField(), c.m_Field) << c.m_Body;
  }
  EXPECT_EQ(Stored(), stored) << "nothing refused replaces the schedule";
  EXPECT_EQ(Alarm(), alarm);
  EXPECT_EQ(Events().size(), events);
}

// An empty schedule reads as no entries and next null. A PUT orders each entry's days Monday first
// and keeps seconds only where they were given. next is the coming Monday 07:00, with the zone's
// +01:00 offset. The stored form uses day numbers from Monday as 1, and times with seconds.
TEST_F(JsonApiWakeTest, APutIsSeenInGetAndOnTheDashboard) {
  StartApi();
  const TApiReply empty = Call("GET", "/wake");
  ASSERT_EQ(empty.m_Status, 200);
  EXPECT_EQ(empty.m_Json->Serialize(), R"({"entries":[],"next":null})");

  const TApiReply put = Call("PUT", "/wake", R"({"entries": [
      {"days": ["fri", "mon", "tue", "wed", "thu"], "time": "07:00"},
      {"days": ["sat"], "time": "09:30:15"}]})");
  ASSERT_EQ(put.m_Status, 200) << put.m_Raw.m_Body;
  const std::string expected =
      R"({"entries":[{"days":["mon","tue","wed","thu","fri"],"time":"07:00"},)"
      R"({"days":["sat"],"time":"09:30:15"}],"next":"2026-12-14T07:00:00+01:00"})";
  EXPECT_EQ(put.m_Json->Serialize(), expected);
  const TApiReply get = Call("GET", "/wake");
  ASSERT_EQ(get.m_Status, 200);
  EXPECT_EQ(get.m_Json->Serialize(), expected);
  EXPECT_EQ(Stored(), R"([{"days":"1,2,3,4,5","hour":"07:00:00"},{"days":"6","hour":"09:30:15"}])");
  // Monday 2026-12-14 07:00 CET is 06:00 UTC.
  const std::chrono::sys_seconds monday{std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} +
                                        std::chrono::hours{6}};
  EXPECT_EQ(Alarm(), "0\n" + std::to_string(monday.time_since_epoch().count()) + "\n");
  EXPECT_THAT(Events(), ::testing::Contains("log-event.save.wake"));

  // The dashboard shows the same schedule in its own wording, in 12-hour time and with day names
  // spelled out.
  TTestClient client = Client();
  const TJSONObjectPtr data = PageData(client.Get("/nodrix/resources.js.do?p=dashboard").m_Body);
  ASSERT_NE(data, nullptr);
  const TJSONObject& wake = *data->GetValue("wake");
  EXPECT_EQ(wake.GetValueString("next"), "Next wake-up: Mon 07:00 AM");
  ASSERT_EQ(wake.GetValue("entries")->Count(), 2);
  EXPECT_EQ(wake.GetValue("entries")->GetArrayItem(1).GetValueString("days"), "Saturdays");

  // An empty entry list clears the schedule, the next time and the alarm.
  const TApiReply cleared = Call("PUT", "/wake", R"({"entries": []})");
  ASSERT_EQ(cleared.m_Status, 200);
  EXPECT_EQ(cleared.m_Json->Serialize(), R"({"entries":[],"next":null})");
  EXPECT_EQ(Alarm(), "0\n") << "an empty schedule clears the alarm";
}

}  // namespace
