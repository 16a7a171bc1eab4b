/*
 * Drives nodrixctl's online commands end to end against a fake service. Each test fills a
 * temporary data folder with a token file and an encrypted configuration that names the port of a
 * local test HTTP server. It queues canned JSON answers by path, runs RunNodrixCtl with --data-dir
 * pointing at that folder, and compares the exit code, standard output and error text. The Check
 * helper also replays the server's request log in order, matching method, target, bearer token,
 * JSON body and content type. Exit codes seen are 0 for success, 1 for service or connection
 * failures and 2 for argument errors, which never reach the server.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "config/DataFiles.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/PassPhrase.h"
#include "foundation/json/JSON.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHttpServer.h"
#include "tools/nodrixctl/NodrixCtl.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Base path the tool puts in front of every route when it finds the service through the data
// folder, or through a URL that has no path of its own. Check builds both the served paths and the
// expected targets from it.
constexpr const char* kApi = "/nodrix/api/v1";
// Token written to api.token. Check asserts that it is sent as the bearer token on every request,
// yet never appears on standard output or in the messages.
constexpr const char* kLocalToken = "nxt_LocalAdministratorToken";

// One request nodrixctl is to send and the fake service's answer to it.
struct TExchange {
  const char* m_Method;
  const char* m_Path;  // below the API's base
  const char* m_Body;  // the JSON expected; "" for none
  // Status the fake service answers with; Reason supplies the phrase for its status line.
  int m_Status;
  // Body served for the path. An empty text means no body and no Content-Type header.
  const char* m_Answer;
};

// One command line, the exchanges it must cause, and what it must return and print. Check runs
// each case against a fresh server, so request logs of different cases never mix.
struct TOnlineCase {
  std::vector<std::string> m_Arguments;
  std::vector<TExchange> m_Exchanges;  // in the order they are sent
  // Expected return of RunNodrixCtl: 0 on success, 1 when the service answers with an error or
  // cannot be reached, 2 for bad arguments.
  int m_Exit;
  const char* m_Out;  // all of standard output
  const char* m_Err;  // part of the messages; "" for none at all
};

// Gives the reason phrase for the test server's status line. Any status not listed, such as 500,
// gets Internal Server Error, which is the text the non-JSON error case expects to see in the
// tool's message.
std::string Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    default:
      return "Internal Server Error";
  }
}

// Compares two JSON texts by structure, so key order and whitespace in an expected body do not
// matter. A text that cannot be parsed makes Parse throw, and the catch turns that into a plain
// mismatch instead of aborting the test.
bool SameJSON(const std::string& expected, const std::string& actual) {
  try {
    return TJSONObject::Parse(expected)->Equals(TJSONObject::Parse(actual).get());
  } catch (const std::exception&) {
    return false;
  }
}

// A fake service: a data folder with the files a running service leaves in
// it (api.token, nodrix.cfg with its port) and a test server in its place.
class OnlineCommandsTest : public ::testing::Test {
 protected:
  // The constructor already starts a service, so tests that do not use Check can call Run straight
  // away.
  OnlineCommandsTest() { StartService(); }

  // Each call replaces the server, dropping the old one and its request log, and rewrites both
  // files in the same folder. The server has to be created first because its port is written into
  // nodrix.cfg.
  void StartService() {
    m_Server = std::make_unique<TTestHttpServer>();
    // The token file ends with a newline, yet requests must carry exactly Bearer followed by the
    // token, so the tool has to trim it.
    WriteFileText(m_Dir.File("api.token"), std::string(kLocalToken) + "\n");
    WriteConfiguration("{\"web.server.start.port\": " + std::to_string(m_Server->Port()) + "}");
  }

  // Stores the configuration through RegisterDataFiles, encrypted under the built-in pass phrase.
  // The content is raw JSON text, which lets a test write a configuration that lacks the port.
  void WriteConfiguration(const std::string& content) {
    TFileIOManager files;
    RegisterDataFiles(files, m_Dir.Path(), BuiltInPassPhrase());
    files.GetFile(m_Dir.File("nodrix.cfg")).SetEncrypted(true);
    files.SaveContent(m_Dir.File("nodrix.cfg"), content);
  }

  // Queues the answer for a full request target. The JSON Content-Type is set only for a non-empty
  // body, so 204 answers carry no body and no content type.
  void Answer(const std::string& path, int status, const std::string& body) {
    TTestHttpResponse response{status, Reason(status), {}, body, false};
    if (!body.empty()) {
      response.m_Headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    }
    m_Server->SetResponse(path, std::move(response));
  }

  // Arguments are taken by value, so the data-folder option can be put in front, where global
  // options go, without changing the caller's list. Standard input is empty, and both output
  // streams are cleared so each run's text is checked on its own.
  int Run(std::vector<std::string> arguments, const TCtlEnvironment& environment = {}) {
    m_Out.str("");
    m_Err.str("");
    std::istringstream in;
    arguments.insert(arguments.begin(), {"--data-dir", m_Dir.Path()});
    return RunNodrixCtl(arguments, environment, in, m_Out, m_Err);
  }

  // Runs each case against a service of its own and checks what was sent
  // (method, path, body, token, content type), printed and returned.
  void Check(const std::vector<TOnlineCase>& cases) {
    for (const TOnlineCase& c : cases) {
      // Printed form of the command line, attached to every failure message to tell which case
      // failed.
      const std::string command = ::testing::PrintToString(c.m_Arguments);
      // A fresh server per case, so the request log holds only this case's requests.
      StartService();
      for (const TExchange& exchange : c.m_Exchanges) {
        // Answers are keyed by path and must be registered before the run, because the tool sends
        // its requests during it.
        Answer(std::string(kApi) + exchange.m_Path, exchange.m_Status, exchange.m_Answer);
      }
      EXPECT_EQ(Run(c.m_Arguments), c.m_Exit) << command << "\n" << m_Err.str();
      EXPECT_EQ(m_Out.str(), c.m_Out) << command;
      // An empty expected error text demands silence on the error stream; otherwise only a part of
      // the stream has to match.
      if (*c.m_Err == '\0') {
        EXPECT_EQ(m_Err.str(), "") << command;
      } else {
        EXPECT_THAT(m_Err.str(), HasSubstr(c.m_Err)) << command;
      }
      // The local token must leak into neither stream, not even in error messages.
      EXPECT_THAT(m_Out.str() + m_Err.str(), Not(HasSubstr(kLocalToken))) << command;
      const std::vector<TTestHttpRequest> requests = m_Server->Requests();
      // ASSERT stops Check when the counts differ, so the index loop below never reads past either
      // list. The remaining cases are then skipped.
      ASSERT_EQ(requests.size(), c.m_Exchanges.size()) << command;
      for (size_t i = 0; i < requests.size(); ++i) {
        const TExchange& expected = c.m_Exchanges[i];
        const TTestHttpRequest& request = requests[i];
        EXPECT_EQ(request.m_Method, expected.m_Method) << command;
        EXPECT_EQ(request.m_Target, std::string(kApi) + expected.m_Path) << command;
        // Every request carries the local token read from api.token.
        EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kLocalToken) << command;
        // A request without a body must send no Content-Type either; one with a body must send
        // JSON with exactly the application/json media type.
        if (*expected.m_Body == '\0') {
          EXPECT_EQ(request.m_Body, "") << command;
          EXPECT_EQ(request.Header("Content-Type"), "") << command;
        } else {
          EXPECT_TRUE(SameJSON(expected.m_Body, request.m_Body))
              << command << "\nexpected " << expected.m_Body << "\nsent     " << request.m_Body;
          EXPECT_EQ(request.Header("Content-Type"), "application/json") << command;
        }
      }
    }
  }

  // Temporary data folder passed to the tool as --data-dir. As the first member declared, it is
  // destroyed last, after the server.
  TTempDir m_Dir;
  // Held by pointer so StartService can swap in a new server with an empty request log.
  std::unique_ptr<TTestHttpServer> m_Server;
  std::ostringstream m_Out;
  std::ostringstream m_Err;
};

// Status of an idle computer. Its null fields print as no and none. Its 5120 seconds of uptime
// print as 1 h 25 min: 5120 / 3600 gives 1 h, and the 1520 seconds left give 25 whole minutes.
constexpr const char* kStatusIdle =
    R"({"version": "1.0.0.0", "hostName": "pc1", "uptimeSeconds": 5120, "powerMode": "dry-run",
        "countdown": true, "pausedUntil": null, "pendingAction": null, "nextSwitch": null})";
// Status with every field set. 93784 seconds print as 1 d 2 h 3 min (86400 + 7200 + 180, the last
// 4 seconds dropped), and 590 remaining seconds print as 9 min left, because minutes are
// truncated. Its countdown false also makes switch add --cancellable refuse.
constexpr const char* kStatusBusy =
    R"({"version": "1.0.0.0", "hostName": "pc1", "uptimeSeconds": 93784, "powerMode": "system",
        "countdown": false, "pausedUntil": "2026-12-14T22:05:00+01:00",
        "pendingAction": {"action": "reboot", "due": "2026-12-14T22:10:00+01:00",
                          "remainingSeconds": 590},
        "nextSwitch": {"id": 3, "name": "Night", "action": "shutdown",
                       "due": "2026-12-14T22:30:00+01:00"}})";
// Switch list that covers each period kind and five condition kinds; ids 8 and 9 have no paused
// field. switch rm looks names up in this list to find an id.
constexpr const char* kSwitches = R"({"switches": [
    {"id": 3, "name": "Night", "action": "shutdown", "paused": false,
     "period": {"kind": "days", "days": ["mon", "fri"]},
     "condition": {"kind": "time", "at": "22:30"},
     "nextDue": {"kind": "at", "time": "2026-12-14T22:30:00+01:00",
                 "text": "Next: 12/14/2026 at 10:30 PM"}},
    {"id": 7, "name": "Backup done", "action": "hibernate", "paused": false,
     "period": {"kind": "range", "from": "2026-12-01", "to": "2026-12-31"},
     "condition": {"kind": "process", "process": "backup", "running": false},
     "nextDue": {"kind": "when", "text": "When the condition is met"}},
    {"id": 8, "name": "Idle", "action": "sleep",
     "period": {"kind": "always"},
     "condition": {"kind": "idle", "minutes": 30, "user": "ann"},
     "nextDue": {"kind": "paused", "text": "Paused"}},
    {"id": 9, "name": "NAS", "action": "shutdown",
     "period": {"kind": "date", "date": "2026-12-24"},
     "condition": {"kind": "host", "host": "nas.local", "minutes": 10},
     "nextDue": {"kind": "expired", "text": "Expired"}},
    {"id": 10, "name": "Low", "action": "hibernate", "period": {"kind": "always"},
     "condition": {"kind": "battery", "percent": 15}, "nextDue": {"kind": "when",
     "text": "When the condition is met"}}]})";
// Stored switch the service answers a successful add with. The printed line takes its name, id and
// nextDue text from it.
constexpr const char* kStored =
    R"({"id": 12, "name": "Night", "action": "shutdown", "paused": false,
        "period": {"kind": "always"}, "condition": {"kind": "time", "at": "22:30"},
        "nextDue": {"kind": "at", "time": "2026-12-14T22:30:00+01:00",
                    "text": "Next: 12/14/2026 at 10:30 PM"}})";
// Expected output of every successful add in these tests, built from kStored.
constexpr const char* kAddedNight = "Added Night (id 12): Next: 12/14/2026 at 10:30 PM\n";

// status prints a fixed label column. switch list pads each column to its widest entry plus two
// spaces and leaves the last column unpadded. NAME is 13 wide from Backup done (11), ACTION 11
// from hibernate (9), WHEN 26 from the 24-character range, and CONDITION 37 from the 35-character
// host condition. An empty list prints a sentence, and --json prints the answer's body followed by
// a newline.
TEST_F(OnlineCommandsTest, StatusAndSwitchList) {
  Check({
      {{"status"},
       {{"GET", "/status", "", 200, kStatusIdle}},
       0,
       "Host:         pc1\n"
       "Version:      1.0.0.0\n"
       "Uptime:       1 h 25 min\n"
       "Power mode:   dry-run\n"
       "Countdown:    60 s with Cancel\n"
       "Paused:       no\n"
       "Pending:      none\n"
       "Next switch:  none\n",
       ""},
      {{"status"},
       {{"GET", "/status", "", 200, kStatusBusy}},
       0,
       "Host:         pc1\n"
       "Version:      1.0.0.0\n"
       "Uptime:       1 d 2 h 3 min\n"
       "Power mode:   system\n"
       "Countdown:    none\n"
       "Paused:       until 2026-12-14T22:05:00+01:00\n"
       "Pending:      reboot at 2026-12-14T22:10:00+01:00 (9 min left)\n"
       "Next switch:  Night: shutdown at 2026-12-14T22:30:00+01:00\n",
       ""},
      {{"switch", "list"},
       {{"GET", "/switches", "", 200, kSwitches}},
       0,
       "NAME         ACTION     WHEN                      CONDITION                            "
       "NEXT\n"
       "Night        shutdown   mon,fri                   at 22:30                             "
       "Next: 12/14/2026 at 10:30 PM\n"
       "Backup done  hibernate  2026-12-01 to 2026-12-31  backup not running                   "
       "When the condition is met\n"
       "Idle         sleep      always                    idle 30 min (ann)                    "
       "Paused\n"
       "NAS          shutdown   on 2026-12-24             no answer from nas.local for 10 min  "
       "Expired\n"
       "Low          hibernate  always                    battery at 15%                       "
       "When the condition is met\n",
       ""},
      {{"switch", "list"},
       {{"GET", "/switches", "", 200, R"({"switches": []})"}},
       0,
       "No switches.\n",
       ""},
      {{"switch", "list", "--json"},
       {{"GET", "/switches", "", 200, R"({"switches": []})"}},
       0,
       "{\"switches\": []}\n",
       ""},
  });
}

// Each option set must become one POST body. The add helper puts the fixed name and action before
// the options, and sent builds a body around the name and action that every case shares.
TEST_F(OnlineCommandsTest, SwitchAddBuildsTheSwitch) {
  const auto add = [](std::vector<std::string> options, const char* sent) {
    options.insert(options.begin(), {"switch", "add", "Night", "--action", "shutdown"});
    return TOnlineCase{options, {{"POST", "/switches", sent, 201, kStored}}, 0, kAddedNight, ""};
  };
  // Builds a request body from period and condition JSON. SameJSON compares it, so its field order
  // is free.
  const auto sent = [](const std::string& period, const std::string& condition) {
    return R"({"name": "Night", "action": "shutdown", "period": )" + period + R"(, "condition": )" +
           condition + "}";
  };
  const std::string always = R"({"kind": "always"})";
  const std::string at = R"({"kind": "time", "at": "22:30"})";
  // The texts must outlive the cases.
  const std::vector<std::string> bodies = {
      sent(R"({"kind": "days", "days": ["mon", "fri"]})", at),
      sent(R"({"kind": "date", "date": "2026-12-24"})",
           R"({"kind": "idle", "minutes": 30, "user": ""})"),
      sent(R"({"kind": "range", "from": "2026-12-01", "to": "2026-12-31"})",
           R"({"kind": "process", "process": "backup", "running": false})"),
      sent(always, R"({"kind": "process", "process": "backup", "running": true})"),
      sent(always, R"({"kind": "host", "host": "nas.local", "minutes": 10})"),
      sent(always, R"({"kind": "battery", "percent": 15})"),
      R"({"name": "Night", "action": "shutdown", "period": {"kind": "always"},
          "condition": {"kind": "time", "at": "22:30"}, "confirmFiresNow": true})",
      sent(always, at),
      sent(always, R"({"kind": "cpu", "percent": 10, "minutes": 15})"),
      sent(always, R"({"kind": "network", "kBps": 50, "minutes": 5})"),
  };
  // bodies[7] is left out here because only the --cancellable case below sends it. Options accept
  // both the separate form and the --name=value form. --idle without a user sends an empty user,
  // --not-running sends running false and --process alone sends running true, --yes adds
  // confirmFiresNow, and --minutes supplies the duration for --host, --cpu-below and --net-below.
  std::vector<TOnlineCase> cases = {
      // Days in the week's order, whatever the order and case typed.
      add({"--at", "22:30", "--days", "FRI,mon"}, bodies[0].c_str()),
      add({"--idle", "30", "--date", "2026-12-24"}, bodies[1].c_str()),
      add({"--process", "backup", "--not-running", "--from", "2026-12-01", "--to", "2026-12-31"},
          bodies[2].c_str()),
      add({"--process=backup"}, bodies[3].c_str()),
      add({"--host", "nas.local", "--minutes", "10"}, bodies[4].c_str()),
      add({"--battery", "15"}, bodies[5].c_str()),
      add({"--at", "22:30", "--yes"}, bodies[6].c_str()),
      add({"--cpu-below", "10", "--minutes", "15"}, bodies[8].c_str()),
      add({"--net-below=50", "--minutes", "5"}, bodies[9].c_str()),
  };
  // --cancellable asks whether the computer counts down first.
  cases.push_back(
      {{"switch", "add", "Night", "--cancellable", "--action", "shutdown", "--at", "22:30"},
       {{"GET", "/status", "", 200, kStatusIdle},
        {"POST", "/switches", bodies[7].c_str(), 201, kStored}},
       0,
       kAddedNight,
       ""});
  // The --cancellable case's body has no countdown field: checking the status first is the
  // option's only visible effect when the computer counts down.
  Check(cases);
}

// switch rm matches names regardless of case, here backup DONE against Backup done, so it fetches
// the list first and then deletes id 7. Power commands send delayMinutes and force, and print the
// action and due time from the answer, not from the request, so sleep can show hibernate; a delay
// of 0 prints at once. token list prints never for a null lastUsed. token rm sends the name as
// given, so .. stays in the path.
TEST_F(OnlineCommandsTest, SwitchRemovePowerCancelAndTokens) {
  Check({
      {{"switch", "rm", "backup DONE"},
       {{"GET", "/switches", "", 200, kSwitches}, {"DELETE", "/switches/7", "", 204, ""}},
       0,
       "Removed Backup done.\n",
       ""},
      {{"reboot", "--in", "10"},
       {{"POST", "/actions", R"({"action": "reboot", "delayMinutes": 10, "force": false})", 202,
         R"({"action": "reboot", "due": "2026-12-14T22:10:00+01:00", "delayMinutes": 10})"}},
       0,
       "Asked for reboot at 2026-12-14T22:10:00+01:00 (in 10 min).\n",
       ""},
      {{"shutdown"},
       {{"POST", "/actions", R"({"action": "shutdown", "delayMinutes": 0, "force": false})", 202,
         R"({"action": "shutdown", "due": "2026-12-14T22:00:03+01:00", "delayMinutes": 0})"}},
       0,
       "Asked for shutdown at 2026-12-14T22:00:03+01:00 (at once).\n",
       ""},
      // This computer's sleep hibernates: the answer says so.
      {{"sleep", "--force", "--in=5"},
       {{"POST", "/actions", R"({"action": "sleep", "delayMinutes": 5, "force": true})", 202,
         R"({"action": "hibernate", "due": "2026-12-14T22:05:00+01:00", "delayMinutes": 5})"}},
       0,
       "Asked for hibernate at 2026-12-14T22:05:00+01:00 (in 5 min).\n",
       ""},
      {{"cancel"}, {{"DELETE", "/actions", "", 204, ""}}, 0, "Cancelled.\n", ""},
      {{"wake", "office"},
       {{"POST", "/wake-on-lan", R"({"target": "office"})", 202,
         R"({"name": "office", "macAddresses": ["00:1b:21:3c:4d:5e"],
             "sentTo": ["192.168.1.255"]})"}},
       0,
       "Wake-up sent to office.\n",
       ""},
      {{"wake", "attic"},
       {{"POST", "/wake-on-lan", R"({"target": "attic"})", 409,
         R"({"error": {"code": "no-mac", "message": "attic has not told its MAC address yet."}})"}},
       1,
       "",
       "attic has not told its MAC address yet. (no-mac)"},
      {{"token", "add", "ansible"},
       {{"POST", "/tokens", R"({"name": "ansible"})", 201,
         R"({"name": "ansible", "created": "2026-12-14T10:00:00+01:00",
             "token": "nxt_NewTokenForAnsible"})"}},
       0,
       "Token ansible created; it is shown only now:\nnxt_NewTokenForAnsible\n",
       ""},
      {{"token", "list"},
       {{"GET", "/tokens", "", 200,
         R"({"tokens": [{"name": "ansible", "created": "2026-12-14T10:00:00+01:00",
                         "lastUsed": null},
                        {"name": "backup-host", "created": "2026-12-01T08:00:00+01:00",
                         "lastUsed": "2026-12-14T09:00:00+01:00"}]})"}},
       0,
       "NAME         CREATED                    LAST USED\n"
       "ansible      2026-12-14T10:00:00+01:00  never\n"
       "backup-host  2026-12-01T08:00:00+01:00  2026-12-14T09:00:00+01:00\n",
       ""},
      {{"token", "list"},
       {{"GET", "/tokens", "", 200, R"({"tokens": []})"}},
       0,
       "No tokens.\n",
       ""},
      {{"token", "rm", "ansible"},
       {{"DELETE", "/tokens/ansible", "", 204, ""}},
       0,
       "Removed token ansible.\n",
       ""},
      // A name, not a step up the path to another route.
      {{"token", "rm", ".."},
       {{"DELETE", "/tokens/..", "", 204, ""}},
       0,
       "Removed token ...\n",
       ""},
  });
}

// A service error prints nodrixctl:, the message and the code in parentheses, plus the field when
// one is given, and exits with 1 with nothing on standard output. Some codes add a hint: fires-now
// suggests --yes and inhibited suggests --force. A 401 is worded as a refused token, and a 404 on
// cancel becomes nothing to cancel. A body that is not an error object is reported by its status
// line and URL instead.
TEST_F(OnlineCommandsTest, ErrorAnswersEndWithExitCodeOne) {
  // Builds an error body. Code, message and field are pasted in unescaped, so they must hold no
  // quote or backslash.
  const auto error = [](const char* code, const char* message, const char* field = nullptr) {
    std::string body =
        std::string(R"({"error": {"code": ")") + code + R"(", "message": ")" + message + "\"";
    if (field != nullptr) {
      body += std::string(R"(, "field": ")") + field + "\"";
    }
    return body + "}}";
  };
  // The texts must outlive the cases.
  const std::vector<std::string> answers = {
      error("unauthorized", "missing or wrong token"),
      error("not-found", "no token named ansible"),
      error("fires-now", "Night would act as soon as it is stored"),
      error("inhibited", "held off by backup-tool (Backup running)"),
      error("bad-request", "a whole number from 1 is needed", "condition.minutes"),
      error("internal-error", "the switch list cannot be saved"),
      error("not-found", "nothing is pending"),
  };
  const char* addNight = R"({"name": "Night", "action": "shutdown", "period": {"kind": "always"},
                             "condition": {"kind": "time", "at": "22:30"}})";
  const char* addNas = R"({"name": "Night", "action": "shutdown", "period": {"kind": "always"},
                           "condition": {"kind": "host", "host": "nas", "minutes": 10}})";
  const char* rebootNow = R"({"action": "reboot", "delayMinutes": 0, "force": false})";
  // switch rm with an unknown name stops after the list request, and --cancellable against a
  // computer without a countdown stops after the status request. In both, Check confirms that no
  // second request was sent.
  Check({
      {{"status"},
       {{"GET", "/status", "", 401, answers[0].c_str()}},
       1,
       "",
       "nodrixctl: the service refused the token: missing or wrong token (unauthorized)\n"},
      {{"token", "rm", "ansible"},
       {{"DELETE", "/tokens/ansible", "", 404, answers[1].c_str()}},
       1,
       "",
       "nodrixctl: no token named ansible (not-found)\n"},
      {{"switch", "add", "Night", "--action", "shutdown", "--at", "22:30"},
       {{"POST", "/switches", addNight, 409, answers[2].c_str()}},
       1,
       "",
       "nodrixctl: Night would act as soon as it is stored (fires-now); add --yes"},
      {{"reboot"},
       {{"POST", "/actions", rebootNow, 409, answers[3].c_str()}},
       1,
       "",
       "nodrixctl: held off by backup-tool (Backup running) (inhibited); add --force"},
      {{"switch", "add", "Night", "--action", "shutdown", "--host", "nas", "--minutes", "10"},
       {{"POST", "/switches", addNas, 400, answers[4].c_str()}},
       1,
       "",
       "nodrixctl: a whole number from 1 is needed (bad-request, field condition.minutes)\n"},
      {{"switch", "list"},
       {{"GET", "/switches", "", 500, answers[5].c_str()}},
       1,
       "",
       "nodrixctl: the switch list cannot be saved (internal-error)\n"},
      // An answer that is not the API's: a proxy's page, say.
      {{"token", "list"},
       {{"GET", "/tokens", "", 500, "<html>oops</html>"}},
       1,
       "",
       "nodrixctl: HTTP/1.1 500 Internal Server Error from http://127.0.0.1:"},
      {{"token", "list"},
       {{"GET", "/tokens", "", 200, "[1, 2]"}},
       1,
       "",
       "/nodrix/api/v1/tokens (HTTP/1.1 200 OK) is no JSON object\n"},
      {{"cancel"},
       {{"DELETE", "/actions", "", 404, answers[6].c_str()}},
       1,
       "",
       "nodrixctl: nothing to cancel\n"},
      {{"switch", "rm", "Nightly"},
       {{"GET", "/switches", "", 200, kSwitches}},
       1,
       "",
       "nodrixctl: no switch named Nightly\n"},
      // The countdown is the whole computer's setting: nothing is added without it.
      {{"switch", "add", "Night", "--action", "shutdown", "--at", "22:30", "--cancellable"},
       {{"GET", "/status", "", 200, kStatusBusy}},
       1,
       "",
       "nodrixctl: switches on pc1 act without a countdown: turn on \"Let users cancel a switch "
       "during a 60-second countdown\" in the settings\n"},
  });
}

// Three ways the service can be missing, each ending with exit 1 and a message.
TEST_F(OnlineCommandsTest, ServiceThatIsNotRunning) {
  // Without api.token the run fails, and the message names the data folder.
  std::filesystem::remove(m_Dir.File("api.token"));
  EXPECT_EQ(Run({"status"}), 1);
  EXPECT_EQ(m_Err.str(),
            "nodrixctl: the service is not running (no api.token in " + m_Dir.Path() + ")\n");

  StartService();
  // api.token exists again, but the configuration lacks the port, so the message names the key and
  // the configuration file.
  WriteConfiguration("{}");
  EXPECT_EQ(Run({"status"}), 1);
  EXPECT_THAT(m_Err.str(),
              HasSubstr("no \"web.server.start.port\" in " + m_Dir.File("nodrix.cfg")));

  // The server in the block below is destroyed at the block's end, so its port is written with
  // nothing expected to answer on it.
  int port = 0;
  {
    TTestHttpServer gone;
    port = gone.Port();
  }
  WriteConfiguration("{\"web.server.start.port\": " + std::to_string(port) + "}");
  // Without the service only a MAC address can be woken (straight from
  // here: not in a unit test, whose packet would leave the machine).
  EXPECT_EQ(Run({"wake", "office"}), 1);
  EXPECT_THAT(m_Err.str(), HasSubstr("the service is not running (cannot connect to"));
  EXPECT_EQ(Run({"cancel"}), 1);
  // The message shows the URL the tool built from the configured port and the API base.
  EXPECT_EQ(m_Err.str(),
            "nodrixctl: the service is not running (cannot connect to "
            "http://127.0.0.1:" +
                std::to_string(port) + "/nodrix/api/v1)\n");
  // The fixture's own server, whose port was overwritten in the configuration, received nothing.
  EXPECT_TRUE(m_Server->Requests().empty());
}

// Another computer's service: --url and --token, or NODRIX_URL and
// NODRIX_TOKEN; the options win. The local token never goes to a URL given
// by hand.
TEST_F(OnlineCommandsTest, UrlAndTokenFromOptionsOrEnvironment) {
  // Base URL of the fixture's server; the cases below append a trailing slash or a path to it.
  const std::string server = m_Server->Url("");
  // Each case gives the global options and the environment, then the target and Authorization
  // header that the one request must have. The environment's second field is the URL and its third
  // the token. An option URL that ends in a path replaces the API base, and a trailing slash on a
  // bare URL is not doubled.
  const struct {
    std::vector<std::string> arguments;
    TCtlEnvironment environment;
    const char* target;
    const char* authorization;
  } cases[] = {
      {{"--url", server, "--token", "nxt_given", "status"},
       {},
       "/nodrix/api/v1/status",
       "Bearer nxt_given"},
      {{"--url", server + "/", "--token", "nxt_given", "status"},
       {},
       "/nodrix/api/v1/status",
       "Bearer nxt_given"},
      {{"status"}, {nullptr, server.c_str(), "nxt_env"}, "/nodrix/api/v1/status", "Bearer nxt_env"},
      {{"--url", server + "/proxy/nodrix/", "--token", "nxt_given", "status"},
       {nullptr, "http://192.0.2.1:2388", "nxt_env"},
       "/proxy/nodrix/status",
       "Bearer nxt_given"},
      // Only the token given: this computer's service.
      {{"status"}, {nullptr, nullptr, "nxt_env"}, "/nodrix/api/v1/status", "Bearer nxt_env"},
      {{"--token", "nxt_given", "status"}, {}, "/nodrix/api/v1/status", "Bearer nxt_given"},
  };
  Answer("/nodrix/api/v1/status", 200, kStatusIdle);
  Answer("/proxy/nodrix/status", 200, kStatusIdle);
  // The server is shared across these cases, so each checks that the log grew by exactly one and
  // inspects its last request.
  for (const auto& c : cases) {
    const size_t before = m_Server->Requests().size();
    EXPECT_EQ(Run(c.arguments, c.environment), 0) << c.target << m_Err.str();
    const std::vector<TTestHttpRequest> requests = m_Server->Requests();
    ASSERT_EQ(requests.size(), before + 1) << c.target;
    EXPECT_EQ(requests.back().m_Target, c.target);
    EXPECT_EQ(requests.back().Header("Authorization"), c.authorization);
  }
}

// Every case must exit with 2 and name the problem. Ranges checked: names of 1 to 64 characters,
// --at with a two-digit hour below 24, real calendar dates, --battery 0 to 100, --cpu-below 1 to
// 100, --in 0 to 1440. Exactly one condition and at most one period option are allowed.
TEST_F(OnlineCommandsTest, ArgumentErrorsNeedNoService) {
  const struct {
    std::vector<std::string> arguments;
    TCtlEnvironment environment;
    const char* message;
  } cases[] = {
      {{"--url", "http://127.0.0.1:9", "status"}, {}, "a URL needs its token"},
      {{"status"}, {nullptr, "http://127.0.0.1:9", nullptr}, "a URL needs its token"},
      {{"--url", "ftp://pc2", "--token", "t", "status"}, {}, "the URL must be http://"},
      {{"--url", "http:///x", "--token", "t", "status"}, {}, "the URL must be http://"},
      {{"--url"}, {}, "--url needs a value"},
      {{"status", "now"}, {}, "status takes 0 arguments"},
      {{"switch"}, {}, "unknown command \"switch\""},
      {{"switch", "move"}, {}, "unknown command \"switch move\""},
      {{"switch", "list", "--yaml"}, {}, "switch list takes no option \"--yaml\""},
      {{"switch", "rm"}, {}, "switch rm takes 1 argument"},
      {{"switch", "add", "--action", "reboot", "--at", "22:00"},
       {},
       "switch add takes 1 argument besides its options\nusage: nodrixctl [global options] "
       "switch add NAME --action ACTION"},
      {{"switch", "add", "N", "--at", "22:00"}, {}, "--action takes shutdown, reboot, sleep"},
      {{"switch", "add", "N", "--action", "explode", "--at", "22:00"}, {}, "--action takes"},
      {{"switch", "add", "", "--action", "reboot", "--at", "22:00"}, {}, "1 to 64 characters"},
      {{"switch", "add", std::string(65, 'x'), "--action", "reboot", "--at", "22:00"},
       {},
       "1 to 64 characters"},
      {{"switch", "add", "N", "--action", "reboot"}, {}, "give one condition"},
      {{"switch", "add", "N", "--action", "reboot", "--at", "22:00", "--idle", "5"},
       {},
       "give one condition"},
      {{"switch", "add", "N", "--action", "reboot", "--at", "24:00"}, {}, "--at takes a time"},
      {{"switch", "add", "N", "--action", "reboot", "--at", "7:30"}, {}, "--at takes a time"},
      {{"switch", "add", "N", "--action", "reboot", "--at", "2a:00"}, {}, "--at takes a time"},
      {{"switch", "add", "N", "--action", "reboot", "--at", "22:00", "--date", "2026-1-031"},
       {},
       "--date takes a date"},
      {{"switch", "add", "N", "--action", "reboot", "--at", "22:00", "--at", "23:00"},
       {},
       "--at is given twice"},
      {{"switch", "add", "N", "--action", "reboot", "--idle", "0"}, {}, "--idle takes a whole"},
      {{"switch", "add", "N", "--action", "reboot", "--idle", "ten"}, {}, "--idle takes a whole"},
      {{"switch", "add", "N", "--action", "reboot", "--battery", "101"},
       {},
       "--battery takes a whole number from 0 to 100"},
      {{"switch", "add", "N", "--action", "reboot", "--host", "nas"}, {}, "come with --minutes"},
      {{"switch", "add", "N", "--action", "reboot", "--at", "1:00", "--minutes", "3"},
       {},
       "come with --minutes"},
      {{"switch", "add", "N", "--action", "reboot", "--cpu-below", "10"},
       {},
       "come with --minutes"},
      {{"switch", "add", "N", "--action", "reboot", "--cpu-below", "0", "--minutes", "3"},
       {},
       "--cpu-below takes a whole number from 1 to 100"},
      {{"switch", "add", "N", "--action", "reboot", "--net-below", "0", "--minutes", "3"},
       {},
       "--net-below takes a whole number from 1 to"},
      {{"switch", "add", "N", "--action", "reboot", "--net-below", "5", "--cpu-below", "5",
        "--minutes", "3"},
       {},
       "give one condition"},
      {{"switch", "add", "N", "--action", "reboot", "--at", "22:00", "--not-running"},
       {},
       "--not-running goes with --process"},
      {{"switch", "add", "N", "--action", "reboot", "--at", "22:00", "--days", "mon,xyz"},
       {},
       "not \"xyz\""},
      {{"switch", "add", "N", "--action", "reboot", "--at", "22:00", "--date", "2026-02-30"},
       {},
       "--date takes a date"},
      {{"switch", "add", "N", "--action", "reboot", "--at", "22:00", "--from", "2026-12-01"},
       {},
       "--from and --to come together"},
      {{"switch", "add", "N", "--action", "reboot", "--at", "22:00", "--days", "mon", "--date",
        "2026-12-01"},
       {},
       "give one of --days, --date and --from with --to"},
      {{"reboot", "--in", "1441"}, {}, "--in takes a whole number from 0 to 1440"},
      {{"reboot", "--in", "-5"}, {}, "--in"},
      {{"reboot", "now"}, {}, "reboot takes 0 arguments"},
      {{"token", "add", "bad/name"}, {}, "a token name has 1 to 64 of the characters"},
      {{"token", "rm", "a?b"}, {}, "a token name has"},
  };
  // Run clears the error stream first, so each message is matched against its own case only.
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments, c.environment), 2) << c.message;
    EXPECT_THAT(m_Err.str(), HasSubstr(c.message));
  }
  // Cases without a URL would reach the fixture's server, so an empty log shows that they stopped
  // before connecting.
  EXPECT_TRUE(m_Server->Requests().empty());
}

}  // namespace
