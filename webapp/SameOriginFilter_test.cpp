/*
 * Tests the host name checks of TOwnHostNames against a table of Host values, aliases and changing
 * interface addresses. It then tests the filter end to end through a running app, where a refused
 * request must also leave no recorded event.
 */
#include "webapp/SameOriginFilter.h"

#include <gtest/gtest.h>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "webapp/OwnHostNames.h"
#include "webapp/WebAppTestSupport.h"

namespace {

// The names of the computer "office-pc" in the domain "corp.example", with
// the addresses its interfaces have.
class OwnHostNamesTest : public ::testing::Test {
 protected:
  // The lister counts its calls and returns m_Addresses as it is at call time, so a test changes
  // the computer's addresses by assigning to that vector and moving the fake clock.
  OwnHostNamesTest()
      : m_Clock(EncodeDateTime(2026, 12, 13, 10, 0, 0, 0)),
        m_Own(
            {"Office-PC", "office-pc.corp.example"},
            [this] {
              ++m_Listings;
              return m_Addresses;
            },
            m_Clock) {}

  TFakeClock m_Clock;
  std::vector<std::string> m_Addresses{"127.0.0.1", "192.168.1.20", "::1", "fd00::20"};
  int m_Listings = 0;
  TOwnHostNames m_Own;
};

// Ports, brackets, case and one trailing dot do not matter. Names must match as whole names, and
// addresses must be among the listed ones or in 127/8.
TEST_F(OwnHostNamesTest, OnlyWholeNamesAndOwnAddresses) {
  const struct {
    const char* host;
    bool own;
  } cases[] = {
      {"127.0.0.1:2388", true},
      {"127.8.9.10", true},  // all of 127/8 is this computer
      {"192.168.1.20:2388", true},
      {"[::1]:2388", true},
      {"[FD00::20]", true},
      {"localhost:2388", true},
      {"LOCALHOST", true},
      {"office-pc:2388", true},
      {"OFFICE-PC.corp.example:2389", true},
      {"office-pc.corp.example.", true},  // the root's dot
      {"office-pc.local:2388", true},     // multicast DNS
      {"", true},                         // HTTP/1.0 without Host
      {"192.168.1.21:2388", false},       // another computer's address
      {"10.0.0.2", false},
      {"[fd00::21]", false},
      {"[::ffff:127.0.0.1]", false},
      {"office-pc.attacker.example:2388", false},  // a rebound name with our first label
      {"office-pc.lan", false},
      {"office-pc-evil.example", false},
      {"localhost.evil.example", false},
      {"127.0.0.1.evil.example", false},
      {"evil.example:2388", false},
      {"corp.example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m_Own.IsOwn(c.host), c.own) << "Host: " << c.host;
  }
}

// A host name set with its domain ("office-pc.corp.example" in
// /etc/hostname) still answers to the short name browsers on the network use.
TEST(OwnHostNamesOfAQualifiedHostNameTest, TheShortNameToo) {
  // Passes nullptr for the address lister; only names are tried.
  TOwnHostNames own({"office-pc.corp.example", "office-pc.corp.example"}, nullptr);
  for (const char* host : {"office-pc:2388", "office-pc.local", "office-pc.corp.example"}) {
    EXPECT_TRUE(own.IsOwn(host)) << host;
  }
  for (const char* host : {"office-pc.attacker.example", "corp.example", "office-pc.corp"}) {
    EXPECT_FALSE(own.IsOwn(host)) << host;
  }
}

TEST_F(OwnHostNamesTest, AliasesTheUserListed) {
  EXPECT_FALSE(m_Own.IsOwn("nodrix.example.org"));
  // The expected list shows the aliases lower-cased, stripped of brackets and sorted, with the
  // invalid and empty entries dropped.
  m_Own.SetAliases({"Nodrix.Example.org", "203.0.113.5", "[2001:db8::5]", "bad name", ""});
  EXPECT_EQ(m_Own.Aliases(),
            (std::vector<std::string>{"2001:db8::5", "203.0.113.5", "nodrix.example.org"}));
  for (const char* host :
       {"nodrix.example.org", "NODRIX.example.org:443", "203.0.113.5:2388", "[2001:db8::5]:2388"}) {
    EXPECT_TRUE(m_Own.IsOwn(host)) << host;
  }
  EXPECT_FALSE(m_Own.IsOwn("www.nodrix.example.org")) << "a whole name, never a suffix";
  m_Own.SetAliases({});
  EXPECT_FALSE(m_Own.IsOwn("nodrix.example.org"));
}

// An address the computer just got counts at once; made-up addresses do not
// make every request list the interfaces.
TEST_F(OwnHostNamesTest, NewAddressesCountWithinSeconds) {
  EXPECT_TRUE(m_Own.IsOwn("192.168.1.20"));
  // Each unknown address below could be a reason to list again; the bound of one listing for all
  // hundred shows that listings are limited in time.
  const int listings = m_Listings;
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(m_Own.IsOwn("10.9.9." + std::to_string(i)));
  }
  EXPECT_LE(m_Listings, listings + 1);
  m_Addresses.push_back("10.9.9.9");
  // Five seconds on, the new address counts, so the listing is redone within that time.
  m_Clock.AdvanceSeconds(5);
  EXPECT_TRUE(m_Own.IsOwn("10.9.9.9:2388"));
  m_Addresses = {"127.0.0.1"};
  m_Clock.AdvanceSeconds(5);
  // Both answers come after the addresses shrink to the loopback one, so a dropped address no
  // longer counts.
  EXPECT_FALSE(m_Own.IsOwn("10.9.9.8"));
  EXPECT_FALSE(m_Own.IsOwn("192.168.1.20")) << "an address the computer gave up";
}

class SameOriginTest : public WebAppTest {
 protected:
  SameOriginTest() { StartApp(); }

  long Post(const THttpHeaderList& headers) {
    // A POST, which the filter treats as changing state, with an empty form; only the status is
    // kept.
    return Client().Post("/nodrix/cancelSwitchAction.do", "", kFormType, headers).m_Status;
  }
  std::string Own() const { return "http://127.0.0.1:" + std::to_string(m_App->ServedPort()); }
};

TEST_F(SameOriginTest, PostsFromOtherSitesAreRefused) {
  EXPECT_EQ(Post({}), 200) << "no Origin: the helper, curl";
  EXPECT_EQ(Post({{"Origin", Own()}, {"Sec-Fetch-Site", "same-origin"}}), 200);
  EXPECT_EQ(Post({{"Origin", "http://evil.example"}}), 403);
  EXPECT_EQ(Post({{"Origin", "null"}}), 403) << "a sandboxed page of another site";
  // Appending "1" to the port gives an Origin host that differs from Host.
  EXPECT_EQ(Post({{"Origin", Own() + "1"}}), 403) << "another port is another site";
  EXPECT_EQ(Post({{"Sec-Fetch-Site", "cross-site"}}), 403);
  EXPECT_EQ(Post({{"Host", "evil.example"}}), 403) << "a rebound name";
  // Refused posts never reach the action, and the test expects the accepted cancel posts to record
  // nothing either.
  EXPECT_TRUE(Events().empty());
}

TEST_F(SameOriginTest, PagesUnderAnotherNameAreRefused) {
  TTestClient client = Client();
  EXPECT_EQ(client.Get("/nodrix/dashboard.do", {{"Host", "evil.example"}}).m_Status, 403);
  // DNS rebinding under a name that begins with the computer's.
  EXPECT_EQ(
      client.Get("/nodrix/dashboard.do", {{"Host", "a-computer-with-a-long-name.attacker.example"}})
          .m_Status,
      403);
  // Even a shutdown post is refused before its action runs when Host is foreign.
  EXPECT_EQ(client
                .Post("/nodrix/switchAction.do", "switch=shutdown", kFormType,
                      {{"Host", "a-computer-with-a-long-name.attacker.example"}})
                .m_Status,
            403);
  EXPECT_EQ(client.Get("/nodrix/ie6.do", {{"Host", "evil.example"}}).m_Status, 403)
      << "also what needs no log-in";
  EXPECT_TRUE(Events().empty()) << "no power action";
  // The first label alone is accepted, unlike the same label followed by a foreign domain above.
  EXPECT_EQ(client.Get("/nodrix/dashboard.do", {{"Host", "a-computer-with-a-long-name"}}).m_Status,
            200);
  EXPECT_EQ(client.Get("/nodrix/dashboard.do", {{"Host", "localhost"}}).m_Status, 200);
  // A foreign Origin on a GET is not checked, since only state-changing methods look at Origin.
  EXPECT_EQ(client.Get("/nodrix/dashboard.do", {{"Origin", "http://evil.example"}}).m_Status, 200)
      << "a GET changes nothing";
}

}  // namespace
