#include "webapp/SameOriginFilter.h"

#include <gtest/gtest.h>

#include "webapp/WebAppTestSupport.h"

namespace {

TEST(SameOriginFilterTest, OwnHostNames) {
  const TSameOriginHttpFilter filter("Office-PC.corp.example");
  const struct {
    const char* host;
    bool own;
  } cases[] = {
      {"127.0.0.1:2388", true},
      {"192.168.1.20:2388", true},
      {"10.0.0.2", true},
      {"[::1]:2388", true},
      {"localhost:2388", true},
      {"LOCALHOST", true},
      {"office-pc:2388", true},
      {"office-pc.lan", true},
      {"OFFICE-PC.corp.example:2389", true},
      {"", true},  // HTTP/1.0 without Host
      {"evil.example:2388", false},
      {"office-pc-evil.example", false},
      {"localhost.evil.example", false},
      {"1.2.3.4.evil.example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter.IsOwnHost(c.host), c.own) << "Host: " << c.host;
  }
}

class SameOriginTest : public WebAppTest {
 protected:
  SameOriginTest() { StartApp(); }

  long Post(const THttpHeaderList& headers) {
    return Client().Post("/nodrix/cancelSwitchAction.do", "", kFormType, headers).m_Status;
  }
  std::string Own() const { return "http://127.0.0.1:" + std::to_string(m_App->ServedPort()); }
};

TEST_F(SameOriginTest, PostsFromOtherSitesAreRefused) {
  EXPECT_EQ(Post({}), 200) << "no Origin: the helper, curl";
  EXPECT_EQ(Post({{"Origin", Own()}, {"Sec-Fetch-Site", "same-origin"}}), 200);
  EXPECT_EQ(Post({{"Origin", "http://evil.example"}}), 403);
  EXPECT_EQ(Post({{"Origin", "null"}}), 403) << "a sandboxed page of another site";
  EXPECT_EQ(Post({{"Origin", Own() + "1"}}), 403) << "another port is another site";
  EXPECT_EQ(Post({{"Sec-Fetch-Site", "cross-site"}}), 403);
  EXPECT_EQ(Post({{"Host", "evil.example"}}), 403) << "a rebound name";
  EXPECT_TRUE(Events().empty());
}

TEST_F(SameOriginTest, PagesUnderAnotherNameAreRefused) {
  TTestClient client = Client();
  EXPECT_EQ(client.Get("/nodrix/dashboard.do", {{"Host", "evil.example"}}).m_Status, 403);
  EXPECT_EQ(client.Get("/nodrix/dashboard.do", {{"Host", "localhost"}}).m_Status, 200);
  EXPECT_EQ(client.Get("/nodrix/dashboard.do", {{"Origin", "http://evil.example"}}).m_Status, 200)
      << "a GET changes nothing";
}

}  // namespace
