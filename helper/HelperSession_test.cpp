/*
 * Tests the helper session's messages in both directions on a private actor system. Outgoing
 * reports land in the unknown-recipient hook as "name payload" strings, which SentPayload splits
 * and parses. Incoming switch and manual-action messages are sent to the registered names, and
 * each activation is recorded as "action name snoozes". A fake clock fixes the time, so every
 * report's "t" can be compared exactly.
 */
#include "helper/HelperSession.h"

#include <gtest/gtest.h>

#include "desktop/ActorMessage.h"
#include "desktop/ActorTestSupport.h"
#include "desktop/Actors.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/Eventually.h"

namespace {

// A session on an actor system of its own. What the helper sends to names it
// does not register goes to the unknown-recipient hook, where the remote link
// would take it; here it is recorded as "name payload".
class HelperSessionTest : public testing::Test {
 protected:
  // The hook and RegisterActors are set up before any test body runs, so no message can miss them.
  HelperSessionTest()
      : m_Actors(TestExecutorName()),
        m_Clock(EncodeDateTime(2026, 12, 13, 10, 0, 0, 0)),
        m_Session(m_Actors, m_Clock, "maria", [this](const TSwitchActivation& activation) {
          // An activation becomes e.g. "2 Late 3"; an empty name leaves two spaces, as in "1  0".
          m_Activated.Add(std::to_string(activation.m_Action) + " " + activation.m_SwitchName +
                          " " + std::to_string(activation.m_SnoozesLeft));
        }) {
    m_Actors.AddOnUnknownRecipientHandler([this](TActorMessagePtr message) {
      m_Sent.Add(message->GetRecipient() + " " + message->GetMessage());
    });
    m_Session.RegisterActors();
  }

  // The one message sent, parsed; the test fails when there is none.
  TJSONObjectPtr SentPayload(const std::string& name) {
    EXPECT_TRUE(m_Sent.WaitForCount(1));
    const std::vector<std::string> sent = m_Sent.Items();
    EXPECT_EQ(sent.size(), 1u);
    // The recipient must be followed by one space; the rest of the string is the JSON payload.
    if (sent.empty() || !sent[0].starts_with(name + " ")) {
      ADD_FAILURE() << "sent: " << (sent.empty() ? "nothing" : sent[0]);
      return TJSONObject::CreateNull();
    }
    return TJSONObject::Parse(sent[0].substr(name.size() + 1));
  }

  void ExpectUserAndTime(const TJSONObject& payload) {
    EXPECT_EQ(payload.GetValueString("uid"), "maria");
    // The fake clock never moves, so the stamp must match it to the millisecond.
    EXPECT_EQ(MillisecondsBetween(payload.GetValueDateTime("t"), m_Clock.Now()), 0);
  }

  TActorSystem m_Actors;
  TFakeClock m_Clock;
  THelperSession m_Session;
  TReceived m_Sent;
  TReceived m_Activated;
};

TEST_F(HelperSessionTest, StartedCarriesTheUsersTimeSettings) {
  TJSONObjectPtr settings = TJSONObject::CreateObject();
  settings->SetValueString("date", "DMY");
  m_Session.SendStarted(*settings);
  const TJSONObjectPtr payload = SentPayload("helper.started");
  ExpectUserAndTime(*payload);
  EXPECT_EQ(payload->GetValue("time.settings")->GetValueString("date"), "DMY");
}

TEST_F(HelperSessionTest, IdleReportsTheMilliseconds) {
  // The largest 32-bit value would read as -1 if it were sent as a signed number.
  m_Session.SendIdle(4294967295u);
  const TJSONObjectPtr payload = SentPayload("helper.idle");
  ExpectUserAndTime(*payload);
  EXPECT_EQ(payload->GetValueNumber("idle"), 4294967295) << "unsigned, not negative";
}

TEST_F(HelperSessionTest, CancelNamesTheUser) {
  m_Session.SendUserCancel();
  ExpectUserAndTime(*SentPayload("svc.switch.user.cancel"));
}

TEST_F(HelperSessionTest, SnoozeNamesTheUserAsCancelDoes) {
  m_Session.SendUserSnooze();
  ExpectUserAndTime(*SentPayload("svc.switch.user.snooze"));
}

TEST_F(HelperSessionTest, SwitchActivationHandsOverTheActionTheNameAndTheSnoozes) {
  m_Actors.Send("svc.switch.activated", R"({"name":"Night","action":3,"enabled":true})");
  // This payload has no "action", so GetValueNumber raises inside SwitchActivated; only three of
  // the four messages reach m_Activated.
  m_Actors.Send("svc.switch.activated", R"({"name":"broken"})");
  m_Actors.Send("svc.switch.activated", R"({"action":1})");
  m_Actors.Send("svc.switch.activated", R"({"name":"Late","action":2,"snoozes":3})");
  ASSERT_TRUE(m_Activated.WaitForCount(3));
  EXPECT_EQ(m_Activated.Items(), (std::vector<std::string>{"3 Night 0", "1  0", "2 Late 3"}))
      << "a payload without an action shows nothing; one without a name or snoozes (of an "
         "older service) shows the countdown without them";
  EXPECT_TRUE(m_Sent.Items().empty()) << "registered here, so not passed on to the service";
}

TEST_F(HelperSessionTest, ManualActionsShowNothing) {
  // Captures the "helper" logger, which THelperSession writes its debug line to.
  TScopedCapture capture(*TLogger::GetLogger("helper", true));
  m_Actors.Send("svc.manual.action", R"({"action":"shutdown"})");
  // Eventually polls, because the actor thread writes the log line later.
  ASSERT_TRUE(Eventually([&] { return capture.Contains("Manual action announced: shutdown"); }));
  EXPECT_TRUE(m_Activated.Items().empty()) << "no countdown";
  EXPECT_TRUE(m_Sent.Items().empty());
}

}  // namespace
