/*
 * Tests drive TWakeOnLanActions through the web application's HTTP actions and check three things
 * for each wake-up: the packets the recording sender received, the JSON answer the page gets, and
 * the event logged. Peers enter the discovery table through KnowWakeablePeer, and devices are
 * added through the saveWakeDevice action. Sent drains the recorded packets, so each check sees
 * only what the last request sent. One test builds its own TWakeOnLanActions with a sender that
 * throws, to reach the failure path. The last test reads nodrix.cfg back into a fresh
 * configuration to show that the device list reached the file.
 */
#include "webapp/WakeOnLanActions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "webapp/WebAppTestSupport.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class WakeOnLanActionsTest : public WebAppTest {
 protected:
  // A peer that advertised these MAC addresses, last seen at address.
  void KnowWakeablePeer(const std::string& name, const std::string& address,
                        const std::string& macs) {
    // The advertised data is a JSON object whose "mac" member is the given array text, so "[]"
    // makes a peer that advertised no address.
    KnowPeer(name, address, TPeerStatus::psOffline, m_Clock.Now(), R"({"mac":)" + macs + "}");
  }
  TJSONObjectPtr Post(const std::string& action, const std::string& form) {
    // Refusals still answer 200 and carry the refusal in the JSON body, so the status is checked
    // here once for every action.
    const TTestReply reply = Client().Post("/nodrix/" + action + ".do", form, kFormType);
    EXPECT_EQ(reply.m_Status, 200) << action << " " << reply.m_Body;
    return TJSONObject::Parse(reply.m_Body);
  }
  // "address:port" of every packet sent, each checked to be the magic packet of one of macs.
  std::vector<std::string> Sent(const std::vector<std::string>& macs) {
    std::vector<std::string> sent;
    // The same lock guards the recording sender in WebAppTest, which the wake action calls on a
    // server thread.
    TMutexLock lock(m_WakeLock);
    for (const TWakePacket& packet : m_WakeSent) {
      // A packet passes if its bytes equal the magic packet of any of the given addresses, so the
      // order of macs does not matter and not every address in macs must have been sent.
      const bool magic = std::any_of(macs.begin(), macs.end(), [&](const std::string& mac) {
        return packet.m_Data == MagicPacket(*ParseMacAddress(mac));
      });
      EXPECT_TRUE(magic) << packet.m_Address;
      sent.push_back(packet.m_Address + ":" + std::to_string(packet.m_Port));
    }
    // Clearing the record makes each call return only the packets sent since the previous call,
    // which the per-case loop below depends on.
    m_WakeSent.clear();
    return sent;
  }
};

TEST_F(WakeOnLanActionsTest, AComputerIsWokenByTheAddressesItAdvertisedOnItsNetwork) {
  StartApp();
  KnowWakeablePeer("office", "192.168.1.77", R"(["02:00:00:00:00:0a","02:00:00:00:00:0b"])");
  const TJSONObjectPtr answer = Post("wake", "target=id-office");
  EXPECT_TRUE(answer->GetValueBoolean("ok")) << answer->Serialize();
  EXPECT_EQ(answer->GetValueString("msg"),
            "Wake-up sent to office. It may take a minute to start.");
  // Both addresses go to the broadcast address kWakeInterfaces lists for eth0, because the peer's
  // last address lies in that interface's /24 network; port 9 is used for each packet.
  EXPECT_THAT(Sent({"02:00:00:00:00:0a", "02:00:00:00:00:0b"}),
              ElementsAre("192.168.1.255:9", "192.168.1.255:9"));
  ASSERT_EQ(m_EventLog.Count(), 1);
  const TEventLogEntry& event = m_EventLog.Items(0);
  EXPECT_EQ(event.MessageId(), "log-event.wake");
  EXPECT_EQ(event.Param(0), "office");
  // The addresses are joined with ", " in the order the peer advertised them, and the last
  // parameter names the local test client as the asker.
  EXPECT_EQ(event.Param(1), "02:00:00:00:00:0a, 02:00:00:00:00:0b");
  EXPECT_EQ(event.Param(2), "192.168.1.255");
  EXPECT_THAT(event.Param(3), HasSubstr("Dashboard 127.0.0.1"));
}

TEST_F(WakeOnLanActionsTest, EveryKindOfTargetIsFoundOrRefusedClearly) {
  StartApp();
  KnowWakeablePeer("office", "10.9.0.7", R"(["02:00:00:00:00:0a"])");
  KnowWakeablePeer("silent", "192.168.1.8", "[]");
  // The device is saved with dashes and upper case, yet Sent below matches its packet against the
  // lower-case colon form, so the address is normalised when stored.
  ASSERT_TRUE(Post("saveWakeDevice", "name=NAS&mac=02-00-00-00-00-0C")->GetValueBoolean("ok"));
  const struct {
    const char* target;
    const char* result;
    std::vector<std::string> sent;
  } cases[] = {
      {"OFFICE", "sent", {"255.255.255.255:9"}},  // by name; no local network holds it
      {"nas", "sent", {"255.255.255.255:9"}},     // a device: no last address
      {"02:00:00:00:00:0d", "sent", {"255.255.255.255:9"}},
      {"silent", "no-mac", {}},
      {"printer", "unknown-target", {}},
      {"", "unknown-target", {}},
  };
  // Each case checks the result code, that ok is true only for "sent", that a message is always
  // given, and the exact packets; a case that sends nothing gets an empty list.
  for (const auto& c : cases) {
    const TJSONObjectPtr answer = Post("wake", std::string("target=") + c.target);
    EXPECT_EQ(answer->GetValueString("result"), c.result) << c.target;
    EXPECT_EQ(answer->GetValueBoolean("ok"), std::string(c.result) == "sent") << c.target;
    EXPECT_FALSE(answer->GetValueString("msg").empty()) << c.target;
    EXPECT_EQ(Sent({"02:00:00:00:00:0a", "02:00:00:00:00:0c", "02:00:00:00:00:0d"}), c.sent)
        << c.target;
  }
  // Only the three "sent" cases log an event; "no-mac" and "unknown-target" leave the log
  // untouched.
  EXPECT_EQ(m_EventLog.Count(), 3) << "one event per wake-up sent";
  EXPECT_EQ(Client().Get("/nodrix/wake.do?target=nas").m_Status, 405) << "never on a plain link";
}

TEST_F(WakeOnLanActionsTest, AFailedSendIsAWarningAndAClearAnswer) {
  StartApp();
  // This instance is built outside StartApp so that its sender can throw. It shares m_EventLog, so
  // the count below sees its event.
  TWakeOnLanActions wake(
      TWakeOnLanActionsLinks{m_Sync, m_Config, m_Dir.File("nodrix.cfg"), m_EventLog,
                             TResourceManager::Instance(), m_Logger,
                             TWakeOnLanLinks{[] { return kWakeInterfaces; },
                                             [](const std::string&, int, const std::string&) {
                                               throw std::runtime_error("Network is unreachable");
                                             }}});
  // A bare MAC address needs no peer or device, and the origin text is free-form and only appears
  // in the event.
  const TWakeOutcome outcome = wake.Wake("02:00:00:00:00:0e", "API (ansible)");
  EXPECT_EQ(outcome.m_Result, "failed");
  // The exception's text becomes both the outcome's message and the event's third parameter.
  EXPECT_EQ(outcome.m_Message, "Network is unreachable");
  ASSERT_EQ(m_EventLog.Count(), 1);
  EXPECT_EQ(m_EventLog.Items(0).MessageId(), "log-event.wake.failed");
  EXPECT_EQ(m_EventLog.Items(0).Severity(), TLogSeverityLevel::slWarning);
  EXPECT_EQ(m_EventLog.Items(0).Param(2), "Network is unreachable");
}

TEST_F(WakeOnLanActionsTest, TheDeviceListIsKeptInTheConfiguration) {
  StartApp();
  const struct {
    const char* action;
    const char* form;
    const char* refusal;  // "" when taken
    const char* devices;  // the list afterwards, "name mac;"
  } steps[] = {
      {"saveWakeDevice", "name=+NAS+&mac=02-00-00-00-00-0C", "", "NAS 02:00:00:00:00:0c;"},
      {"saveWakeDevice", "name=printer&mac=02:00:00:00:00:0d", "",
       "NAS 02:00:00:00:00:0c;printer 02:00:00:00:00:0d;"},
      {"saveWakeDevice", "name=nas&mac=02:00:00:00:00:0e", "",  // the same name replaces
       "nas 02:00:00:00:00:0e;printer 02:00:00:00:00:0d;"},
      {"saveWakeDevice", "name=&mac=02:00:00:00:00:0f", "1 to 64 characters",
       "nas 02:00:00:00:00:0e;printer 02:00:00:00:00:0d;"},
      {"saveWakeDevice", "name=tv&mac=02:00:00:00:00", "six pairs",
       "nas 02:00:00:00:00:0e;printer 02:00:00:00:00:0d;"},
      {"saveWakeDevice", "name=tv&mac=ff:ff:ff:ff:ff:ff", "six pairs",
       "nas 02:00:00:00:00:0e;printer 02:00:00:00:00:0d;"},
      {"deleteWakeDevice", "name=PRINTER", "", "nas 02:00:00:00:00:0e;"},
      {"deleteWakeDevice", "name=printer", "no longer listed", "nas 02:00:00:00:00:0e;"},
      {"wakeDevices", "", "", "nas 02:00:00:00:00:0e;"},
  };
  // The steps run in order, each on the list the previous step left. The broadcast address
  // ff:ff:ff:ff:ff:ff is refused with the same "six pairs" message as a short address.
  for (const auto& step : steps) {
    const TJSONObjectPtr answer = Post(step.action, step.form);
    // HasSubstr with an empty refusal matches any message, including the default "" when the
    // answer has no "msg".
    EXPECT_EQ(answer->GetValueBoolean("ok"), std::string(step.refusal).empty()) << step.form;
    EXPECT_THAT(answer->GetValueString("msg", ""), HasSubstr(step.refusal)) << step.form;
    std::string devices;
    // Every answer carries the whole list, refusals included, so the list can be checked after
    // each step.
    const TJSONObject& list = *answer->GetValue("devices");
    for (int i = 0; i < list.Count(); ++i) {
      devices += list.GetArrayItem(i).GetValueString("name") + " " +
                 list.GetArrayItem(i).GetValueString("mac") + ";";
    }
    EXPECT_EQ(devices, step.devices) << step.action << " " << step.form;
  }
  // Written to nodrix.cfg, read back by another configuration.
  TConfigurationFile reread(m_Files);
  ASSERT_TRUE(reread.LoadFromFile(m_Dir.File("nodrix.cfg")));
  // The file keeps only name and mac, with the spelling of the last save ("nas").
  EXPECT_EQ(reread.GetValueJSON(TWakeOnLanActions::kDevicesKey)->Serialize(),
            R"([{"name":"nas","mac":"02:00:00:00:00:0e"}])");
}

}  // namespace
