/*
 * Checks every condition type against fixed JSON texts and debug texts. Each type is built with
 * every field set, written, read back and written again, and every text must match exactly, key
 * order included. Further cases cover keys left out, the idle user flag, read failures, conditions
 * of unknown numbers kept member for member, clones, and copying run-time state from an evaluated
 * copy into a stored one. JSONText and Read wrap SaveToJSON and CreateFromJSON so each case goes
 * through the same write and parse path as stored switches.
 */
#include "switch/SwitchConditions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/json/JSON.h"
#include "switch/SwitchTestSupport.h"

namespace {

// Fixed instants for the state fields. Their JSON forms are the tab-prefixed texts in the table
// below, and their debug forms are the ISO texts.
const TDateTime kCheck = EncodeDateTime(2024, 3, 5, 19, 30, 15);
const TDateTime kOk = EncodeDateTime(2024, 3, 5, 19, 0, 0);

// Compares the whole serialized text, so key order and number formatting are checked along with
// the values.
std::string JSONText(const TSwitchCondition& condition) {
  TJSONObjectPtr object = TJSONObject::CreateObject();
  condition.SaveToJSON(*object);
  return object->Serialize();
}

// Goes through parsing and the type dispatch, so unknown numbers and missing keys behave as in a
// real read.
std::unique_ptr<TSwitchCondition> Read(const std::string& text) {
  return TSwitchCondition::CreateFromJSON(*TJSONObject::Parse(text));
}

// Only the state varies between calls, so state tests can tell copied state apart from settings.
std::unique_ptr<TSwitchConditionPing> Ping(TDateTime lastCheck, TDateTime lastOk) {
  auto ping = std::make_unique<TSwitchConditionPing>();
  ping->SetHost("https://example.org/");
  ping->SetPingTimeMin(5);
  ping->SetLastCheck(lastCheck);
  ping->SetLastOk(lastOk);
  return ping;
}

// The token is longer than the visible prefix, and the secret holds "S3cret" for the masking test
// to look for. The last id is 2^53 + 1 = 9007199254740993, which a double cannot hold exactly.
std::unique_ptr<TSwitchConditionTweet> Tweet() {
  auto tweet = std::make_unique<TSwitchConditionTweet>();
  tweet->SetTweetAccount("nodrix");
  tweet->SetOAuthToken("1234567890-AbCdEfGhIjKlMnOp");
  tweet->SetOAuthTokenSecret("VeryS3cretTokenSecretValue");
  tweet->SetTweetText("shutdown now");
  tweet->SetLastId(9007199254740993);
  tweet->SetLastCheck(kCheck);
  return tweet;
}

// Make builds a fresh object on each call, so tests never share an instance. Text is the debug
// text with the address already replaced by ADDR.
struct TConditionCase {
  const char* Description;
  std::function<std::unique_ptr<TSwitchCondition>()> Make;
  const char* JSON;
  const char* Text;
};

// One condition of every type with every field set, its JSON form and its
// debug text.
const TConditionCase kFilledConditions[] = {
    {"none", [] { return std::make_unique<TSwitchConditionNone>(); }, R"({"condition":0})",
     "Condition@ADDR[None]"},
    {"time",
     [] {
       auto time = std::make_unique<TSwitchConditionTime>();
       time->SetHour(THour(19, 30, 5));
       return time;
     },
     R"({"condition":1,"hour":"19:30:05"})", "Condition@ADDR[Time=19:30:05]"},
    {"process",
     [] {
       auto process = std::make_unique<TSwitchConditionProcess>();
       process->SetProcessId("notepad.exe");
       process->SetRunning(true);
       return process;
     },
     R"({"condition":2,"process":"notepad.exe","processRunning":true})",
     "Condition@ADDR[Process, ProcessId=notepad.exe, Running=True]"},
    {"idle",
     [] {
       auto idle = std::make_unique<TSwitchConditionIdle>();
       idle->SetIdleTimeMin(45);
       idle->SetIdleUser("ana");
       return idle;
     },
     R"({"condition":3,"idleTime":45,"idleUser":"ana","idleUserOnly":true})",
     "Condition@ADDR[Idle, User=ana, Time=45]"},
    {"ping", [] { return Ping(kCheck, kOk); },
     R"({"condition":4,"pingTime":5,"pingHost":"https:\/\/example.org\/",)"
     R"("lastCheck":"\t45356.8126736111","lastOk":"\t45356.7916666667"})",
     "Condition@ADDR[Ping, Host=https://example.org/, Minutes threshold=5, "
     "Last Check=2024-03-05T19:30:15, Last Ok=2024-03-05T19:00:00]"},
    {"tweet", [] { return Tweet(); },
     R"({"condition":5,"tweetAccount":"nodrix","oauthtoken":"1234567890-AbCdEfGhIjKlMnOp",)"
     R"("oauthtokensec":"VeryS3cretTokenSecretValue","tweetText":"shutdown now",)"
     R"("lastId":9007199254740993,"lastCheck":"\t45356.8126736111"})",
     "Condition@ADDR[Tweet, TweetAccount=nodrix, OAuthToken=1234***, OAuthTokenSecret=***, "
     "TweetText=shutdown now, Last Id=9007199254740993, Last Check=2024-03-05T19:30:15]"},
    {"battery",
     [] {
       auto battery = std::make_unique<TSwitchConditionBattery>();
       battery->SetBatteryLevel(20);
       return battery;
     },
     R"({"condition":6,"battertLevel":20})", "Condition@ADDR[Battery, Level=20]"},
    {"cpu load",
     [] {
       auto load = std::make_unique<TSwitchConditionLoad>(TSwitchConditionType::condCpuLoad);
       load->SetBelow(10);
       load->SetLoadTimeMin(15);
       return load;
     },
     R"({"condition":7,"cpuBelow":10,"loadTime":15})",
     "Condition@ADDR[CPU load, Below=10, Time=15]"},
    {"network load",
     [] {
       auto load = std::make_unique<TSwitchConditionLoad>(TSwitchConditionType::condNetLoad);
       load->SetBelow(200);
       load->SetLoadTimeMin(1440);
       return load;
     },
     R"({"condition":8,"netBelowKBps":200,"loadTime":1440})",
     "Condition@ADDR[Network load, Below=200, Time=1440]"},
};

// Built, read and rewritten texts must all be equal, so the writer and reader agree field for
// field and the read object keeps its type.
TEST(SwitchConditionTest, JSONFormOfEveryType) {
  for (const TConditionCase& c : kFilledConditions) {
    SCOPED_TRACE(c.Description);
    const std::unique_ptr<TSwitchCondition> condition = c.Make();
    EXPECT_EQ(JSONText(*condition), c.JSON);
    const std::unique_ptr<TSwitchCondition> read = Read(c.JSON);
    EXPECT_EQ(read->GetType(), condition->GetType());
    EXPECT_EQ(JSONText(*read), c.JSON);
    EXPECT_EQ(WithoutAddresses(read->ToString()), c.Text);
  }
}

TEST(SwitchConditionTest, DebugTextOfEveryType) {
  for (const TConditionCase& c : kFilledConditions) {
    SCOPED_TRACE(c.Description);
    const std::unique_ptr<TSwitchCondition> condition = c.Make();
    EXPECT_EQ(WithoutAddresses(condition->ToString()), c.Text);
    // WithoutAddresses hides the address, so this also checks that the text names this very
    // object.
    EXPECT_EQ(condition->ToString().find("Condition@" + ObjectAddress(condition.get()) + "["), 0u);
  }
}

TEST(SwitchConditionTest, TweetTextNeverShowsTheTokensInClear) {
  std::unique_ptr<TSwitchConditionTweet> tweet = Tweet();
  const std::string text = tweet->ToString();
  // Both full texts and a fragment of the secret are searched, so no part of them may appear.
  EXPECT_EQ(text.find(tweet->GetOAuthToken()), std::string::npos);
  EXPECT_EQ(text.find(tweet->GetOAuthTokenSecret()), std::string::npos);
  EXPECT_EQ(text.find("S3cret"), std::string::npos);

  tweet->SetOAuthToken("short");
  tweet->SetOAuthTokenSecret("");
  // A five-character token shows none of its characters and an empty secret shows as empty, as the
  // expected fragment spells out.
  EXPECT_NE(tweet->ToString().find("OAuthToken=***, OAuthTokenSecret=, "), std::string::npos);
}

// Each read text leaves keys out and the written text shows the defaults. Create of the same type
// must give the same text, so read defaults and constructor defaults agree.
TEST(SwitchConditionTest, MissingKeysGiveTheDefaults) {
  const struct {
    const char* Read;
    const char* Written;
  } cases[] = {
      {R"({"condition":0})", R"({"condition":0})"},
      {R"({"condition":1})", R"({"condition":1,"hour":"00:00:00"})"},
      {R"({"condition":1,"hour":""})", R"({"condition":1,"hour":"00:00:00"})"},
      {R"({"condition":2})", R"({"condition":2,"process":"","processRunning":false})"},
      {R"({"condition":3})", R"({"condition":3,"idleTime":-1,"idleUser":"","idleUserOnly":false})"},
      {R"({"condition":4})",
       R"({"condition":4,"pingTime":-1,"pingHost":"","lastCheck":"\t0","lastOk":"\t0"})"},
      {R"({"condition":5})",
       R"({"condition":5,"tweetAccount":"","oauthtoken":"","oauthtokensec":"","tweetText":"",)"
       R"("lastId":0,"lastCheck":"\t0"})"},
      {R"({"condition":6})", R"({"condition":6,"battertLevel":-1})"},
      {R"({"condition":7})", R"({"condition":7,"cpuBelow":-1,"loadTime":-1})"},
      {R"({"condition":8,"cpuBelow":5})", R"({"condition":8,"netBelowKBps":-1,"loadTime":-1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Read);
    EXPECT_EQ(JSONText(*Read(c.Read)), c.Written);
    const auto type =
        static_cast<TSwitchConditionType>(TJSONObject::Parse(c.Read)->GetValueNumber("condition"));
    // The type is cast straight from the number; all numbers here are 0 to 8, which Create
    // accepts.
    EXPECT_EQ(JSONText(*TSwitchCondition::Create(type)), c.Written) << "new object";
  }
}

// Empty: every logged-on user. The previous release stored a name without
// the flag and waited for every user all the same.
TEST(SwitchConditionTest, AnIdleConditionNamesItsUserOnlyWithTheFlag) {
  const struct {
    const char* Read;
    const char* User;
  } cases[] = {
      {R"({"condition":3,"idleTime":5,"idleUser":"ana","idleUserOnly":true})", "ana"},
      {R"({"condition":3,"idleTime":5,"idleUser":"ana"})", ""},
      {R"({"condition":3,"idleTime":5,"idleUser":"ana","idleUserOnly":false})", ""},
      {R"({"condition":3,"idleTime":5,"idleUser":"","idleUserOnly":true})", ""},
      {R"({"condition":3,"idleTime":5,"idleUserOnly":true})", ""},
  };
  // The flag decides: a name without it, with it false, or an empty name all give every user.
  for (const auto& c : cases) {
    const std::unique_ptr<TSwitchCondition> read = Read(c.Read);
    EXPECT_EQ(static_cast<const TSwitchConditionIdle&>(*read).GetIdleUser(), c.User) << c.Read;
  }
}

TEST(SwitchConditionTest, ReadingFailures) {
  // -1, 255 (condUnknown's own number) and 1000 all fail. Only the prefix is compared because the
  // message ends with the number.
  for (const char* type : {"-1", "255", "1000"}) {
    const std::string message =
        ErrorOf([&] { Read(std::string(R"({"condition":)") + type + "}"); });
    EXPECT_EQ(message.rfind("Undefined Switch condition: ", 0), 0u) << message;
  }
  // A missing "condition" fails in the JSON layer, not in the condition code.
  EXPECT_EQ(ErrorOf<JSONException>([] { Read("{}"); }),
            "Missing value of type 'number' with key 'condition'");
  // Texts that are not "hh:mm:ss" with valid ranges: a short form, other separators, hour 24,
  // minute 60, a leading space.
  for (const char* hour : {"7:30", "19:30", "19-30-00", "24:00:00", "19:60:00", " 19:30:00"}) {
    EXPECT_EQ(ErrorOf([&] { Read(std::string(R"({"condition":1,"hour":")") + hour + "\"}"); }),
              std::string("Invalid hour value: ") + hour);
  }
  // A wrong JSON type surfaces the JSON layer's own message.
  EXPECT_EQ(ErrorOf<JSONException>([] { Read(R"({"condition":6,"battertLevel":"x"})"); }),
            "Invalid type. Expected 'number' , found 'string'");
}

TEST(SwitchConditionTest, CreateMakesEveryType) {
  // 0 to 8 are the known types, in the order of Create's table.
  for (int number = 0; number <= 8; ++number) {
    const auto type = static_cast<TSwitchConditionType>(number);
    EXPECT_EQ(TSwitchCondition::Create(type)->GetType(), type);
  }
  // Only a read makes a condition this version does not know.
  EXPECT_EQ(ErrorOf([] { TSwitchCondition::Create(static_cast<TSwitchConditionType>(9)); }),
            "Undefined Switch condition: 9");
  EXPECT_EQ(ErrorOf([] { TSwitchCondition::Create(TSwitchConditionType::condUnknown); }),
            "Undefined Switch condition: 255");
}

// A newer peer's condition: kept member for member (order, types, nested
// values), whatever its number past the known ones, also through a clone.
TEST(SwitchConditionTest, AnUnknownConditionIsKeptAsItCame) {
  // Numbers 9 and 254 both count as unknown. The third text puts "condition" second and nests an
  // array, an object and null, so order, types and nesting must survive.
  for (const char* text : {
           R"({"condition":9})",
           R"({"condition":9,"gpuBelow":30,"loadTime":5,"label":"x\"y","on":true})",
           R"({"limit":2.5,"condition":254,"hosts":["a","b"],"sub":{"k":null}})",
       }) {
    SCOPED_TRACE(text);
    const std::unique_ptr<TSwitchCondition> read = Read(text);
    EXPECT_EQ(read->GetType(), TSwitchConditionType::condUnknown);
    EXPECT_EQ(JSONText(*read), text);
    // A clone shares the kept object and writes the same text.
    EXPECT_EQ(JSONText(*CloneAs(*read)), text);
    // GetNumber reads the kept object's own "condition" number.
    EXPECT_EQ(static_cast<const TSwitchConditionUnknown&>(*read).GetNumber(),
              TJSONObject::Parse(text)->GetValueNumber("condition"));
  }
  EXPECT_EQ(WithoutAddresses(Read(R"({"condition":12,"a":1})")->ToString()),
            "Condition@ADDR[Unknown, Number=12]");
}

// Every filled type clones to an object that writes the same text.
TEST(SwitchConditionTest, CloneCopiesFieldsAndState) {
  for (const TConditionCase& c : kFilledConditions) {
    SCOPED_TRACE(c.Description);
    const std::unique_ptr<TSwitchCondition> condition = c.Make();
    const std::unique_ptr<TSwitchCondition> copy = CloneAs(*condition);
    EXPECT_NE(copy.get(), condition.get());
    EXPECT_EQ(JSONText(*copy), c.JSON);
  }
  std::unique_ptr<TSwitchConditionPing> ping = Ping(kCheck, kOk);
  std::unique_ptr<TSwitchConditionPing> copy = CloneAs(*ping);
  // Changing the copy's state leaves the original's, so the copy holds its own state.
  copy->SetLastOk(0);
  EXPECT_EQ(ping->GetLastOk(), kOk);
}

TEST(SwitchConditionTest, PingState) {
  std::unique_ptr<TSwitchConditionPing> evaluated = Ping(kCheck, kOk);
  std::unique_ptr<TSwitchConditionPing> stored = Ping(0, 0);
  stored->SetHost("other.host");

  // The stored ping starts with zero times, so copying is a change. Its host differs so the test
  // can show settings are not copied.
  EXPECT_TRUE(evaluated->UpdateState(*stored));
  EXPECT_EQ(stored->GetLastCheck(), kCheck);
  EXPECT_EQ(stored->GetLastOk(), kOk);
  EXPECT_EQ(stored->GetHost(), "other.host") << "only the state is copied";
  EXPECT_FALSE(evaluated->UpdateState(*stored)) << "nothing differs any more";

  evaluated->SetLastOk(kCheck);
  // Only lastOk changed here, and that alone counts as a change.
  EXPECT_TRUE(evaluated->UpdateState(*stored)) << "one field differing is a change";
  EXPECT_EQ(stored->GetLastOk(), kCheck);

  // Resetting keeps the settings and zeroes both times.
  evaluated->ResetState();
  EXPECT_EQ(evaluated->GetLastCheck(), 0);
  EXPECT_EQ(evaluated->GetLastOk(), 0);
  EXPECT_EQ(evaluated->GetHost(), "https://example.org/");
}

TEST(SwitchConditionTest, TweetState) {
  std::unique_ptr<TSwitchConditionTweet> evaluated = Tweet();
  // A default tweet has empty tokens and zero state, so every state field differs from Tweet().
  auto stored = std::make_unique<TSwitchConditionTweet>();
  stored->SetTweetAccount("other");

  EXPECT_TRUE(evaluated->UpdateState(*stored));
  EXPECT_EQ(stored->GetLastCheck(), kCheck);
  EXPECT_EQ(stored->GetLastId(), evaluated->GetLastId());
  EXPECT_EQ(stored->GetOAuthToken(), evaluated->GetOAuthToken());
  EXPECT_EQ(stored->GetOAuthTokenSecret(), evaluated->GetOAuthTokenSecret());
  EXPECT_EQ(stored->GetTweetAccount(), "other");
  EXPECT_EQ(stored->GetTweetText(), "");
  EXPECT_FALSE(evaluated->UpdateState(*stored));

  // A refused token is cleared by the evaluation and must reach the stored switch.
  evaluated->SetOAuthToken("");
  // An empty token differs from the stored one and is copied, which unlinks the stored account.
  EXPECT_TRUE(evaluated->UpdateState(*stored));
  EXPECT_FALSE(stored->TwitterAuthenticated());

  // The tweet type keeps the base ResetState, which does nothing.
  evaluated->ResetState();
  EXPECT_EQ(evaluated->GetLastId(), 9007199254740993) << "a message is acted on once";
  EXPECT_EQ(evaluated->GetLastCheck(), kCheck);
}

TEST(SwitchConditionTest, StatelessConditionsAndOtherTypesCopyNothing) {
  TSwitchConditionTime time;
  time.SetHour(THour(1, 2, 3));
  TSwitchConditionTime otherTime;
  // Times hold no state, so even differing hours are neither copied nor reported.
  EXPECT_FALSE(time.UpdateState(otherTime));
  EXPECT_EQ(otherTime.GetHour(), THour());

  std::unique_ptr<TSwitchConditionPing> ping = Ping(kCheck, kOk);
  TSwitchConditionTweet tweet;
  // A ping and a tweet refuse each other in both directions, and the ping's state stays as it was.
  EXPECT_FALSE(ping->UpdateState(tweet));
  EXPECT_FALSE(Tweet()->UpdateState(*ping));
  EXPECT_EQ(ping->GetLastCheck(), kCheck);
}

TEST(SwitchConditionTest, TwitterAuthenticated) {
  TSwitchConditionTweet tweet;
  // A default tweet has an empty token, and any non-empty token counts as linked.
  EXPECT_FALSE(tweet.TwitterAuthenticated());
  tweet.SetOAuthToken("t");
  EXPECT_TRUE(tweet.TwitterAuthenticated());
}

}  // namespace
