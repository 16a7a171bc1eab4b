/*
 * Tests session attributes, the session list and the session table. Attribute and list tests use
 * plain objects; table tests use a fake clock that is advanced in whole seconds and an end handler
 * that records each announced id in order. The timing tests trace idle times against the 60-second
 * time-out.
 */
#include "webserver/HttpSession.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/runtime/Clock.h"

namespace {

// An attribute object that is not a text value, to show that GetAttributeStr returns empty for it.
class TMarker : public TEntityObject {};

TEST(HttpSessionTest, TextAndBooleanAttributes) {
  THttpSession session("id", "admin");
  EXPECT_EQ(session.GetUser(), "admin");
  EXPECT_TRUE(session.GetAuthenticated());
  EXPECT_EQ(session.GetAttributeStr("theme"), "");
  EXPECT_FALSE(session.GetAttributeBool("flag"));
  session.SetAttributeStr("theme", "dark");
  session.SetAttributeBool("flag", true);
  // The attribute map compares names without case, so "THEME" finds "theme".
  EXPECT_EQ(session.GetAttributeStr("THEME"), "dark") << "names compare without case";
  EXPECT_TRUE(session.GetAttributeBool("flag"));
  session.SetAttributeStr("flag", "yes");
  EXPECT_FALSE(session.GetAttributeBool("flag")) << "only \"true\" reads as true";
  session.RemoveAttribute("theme");
  EXPECT_EQ(session.GetAttributeStr("theme"), "");
}

TEST(HttpSessionTest, AReplacedObjectStaysValidForWhoStillHoldsIt) {
  THttpSession session("id", "admin");
  session.SetAttribute("obj", std::make_unique<TMarker>());
  std::shared_ptr<TEntityObject> held = session.GetAttribute("obj");
  session.SetAttribute("obj", std::make_unique<TMarker>());
  EXPECT_NE(session.GetAttribute("obj"), held);
  // A count of 1 means only held owns the old object; the session's reference is gone.
  EXPECT_EQ(held.use_count(), 1) << "the session let go of the old object";
  EXPECT_EQ(session.GetAttributeStr("obj"), "") << "an object is not a text attribute";
}

TEST(HttpSessionListTest, AddFindRemove) {
  THttpSessionList list;
  list.AddSession(std::make_shared<THttpSession>("a", "u1"));
  list.AddSession(std::make_shared<THttpSession>("b", "u2"));
  ASSERT_NE(list.GetSession("b"), nullptr);
  EXPECT_EQ(list.GetSession("b")->GetUser(), "u2");
  THttpSessionPtr held = list.GetSession("a");
  list.RemoveSession("a");
  EXPECT_EQ(list.GetSession("a"), nullptr);
  // held is a shared_ptr, so the session outlives its removal from the list.
  EXPECT_EQ(held->GetUser(), "u1") << "a request that holds it keeps it";
  EXPECT_EQ(list.Count(), 1);
}

class SessionTableTest : public ::testing::Test {
 protected:
  SessionTableTest() {
    m_Table.SetTimeoutSeconds(60);
    m_Table.SetOnSessionEnd([this](const std::string& id) { m_Ended.push_back(id); });
  }

  TFakeClock m_Clock{EncodeDateTime(2026, 5, 1, 12, 0, 0)};
  TSessionTable m_Table{m_Clock};
  std::vector<std::string> m_Ended;
};

TEST_F(SessionTableTest, IdsAreLongRandomAndDistinct) {
  std::set<std::string> ids;
  // Fifty ids, each checked for 44 characters drawn only from letters and digits, and all
  // distinct.
  for (int i = 0; i < 50; ++i) {
    std::string id = m_Table.CreateSession();
    EXPECT_EQ(id.size(), 44u);
    EXPECT_EQ(
        id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
        std::string::npos);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 50u);
}

TEST_F(SessionTableTest, RequestsKeepASessionAliveAndIdlenessEndsIt) {
  std::string id = m_Table.CreateSession();
  // At 50 s of idleness, which is under 60, the session is alive, and the touch resets its idle
  // time.
  m_Clock.AdvanceSeconds(50);
  EXPECT_TRUE(m_Table.TouchSession(id));
  m_Clock.AdvanceSeconds(50);
  EXPECT_TRUE(m_Table.TouchSession(id)) << "the idle time starts again at every request";
  // 61 s since the last touch is over 60 s, so the session is ended and announced. The next touch
  // finds no id and announces nothing more.
  m_Clock.AdvanceSeconds(61);
  EXPECT_FALSE(m_Table.TouchSession(id));
  EXPECT_EQ(m_Ended, std::vector<std::string>{id}) << "the end is announced once";
  EXPECT_FALSE(m_Table.TouchSession(id));
  EXPECT_EQ(m_Ended.size(), 1u);
}

// idle is created at 0 s and busy at 30 s. At 61 s, idle has been unused for 61 s, more than 60,
// and busy for 31 s. The sweep runs because the last one was at 30 s, so touching busy ends idle.
TEST_F(SessionTableTest, ExpiredSessionsAreSweptOnOtherRequests) {
  std::string idle = m_Table.CreateSession();
  m_Clock.AdvanceSeconds(30);
  std::string busy = m_Table.CreateSession();
  m_Clock.AdvanceSeconds(31);
  EXPECT_TRUE(m_Table.TouchSession(busy));
  EXPECT_EQ(m_Ended, std::vector<std::string>{idle});
  EXPECT_EQ(m_Table.Count(), 1);
}

TEST_F(SessionTableTest, EndingASessionAnnouncesIt) {
  std::string id = m_Table.CreateSession();
  m_Table.EndSession(id);
  EXPECT_FALSE(m_Table.TouchSession(id));
  EXPECT_EQ(m_Ended, std::vector<std::string>{id});
  // The id is already gone, so EndSession removes nothing and the handler is not called again.
  m_Table.EndSession(id);
  EXPECT_EQ(m_Ended.size(), 1u) << "an unknown id ends nothing";
}

TEST_F(SessionTableTest, UnknownIdsAreNotAlive) {
  // An id the table never created is not alive, and touching it announces nothing.
  EXPECT_FALSE(m_Table.TouchSession("forged"));
}

}  // namespace
