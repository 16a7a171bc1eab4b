/*
 * Checks the three address helpers with literal inputs and expected strings.
 */
#include "helper/ServiceAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceAddressTest, CheckOnlineIsAskedOnLoopback) {
  EXPECT_EQ(CheckOnlineUrl(2388), "http://127.0.0.1:2388/nodrix/checkOnline.do");
}

TEST(ServiceAddressTest, OnlineOnlyForTheServicesAnswer) {
  struct TCase {
    int m_Status;
    std::string m_Body;
    bool m_Expected;
  };
  // Only a 200 with an object whose "online" is true passes. A false value, no key, HTML, an empty
  // body, an array, a redirect, or status 0 with no body all fail.
  const std::vector<TCase> cases = {
      {200, R"({"online":true})", true},
      {200, R"({"online":false})", false},
      {200, "{}", false},
      {200, "<html>", false},
      {200, "", false},
      {302, R"({"online":true})", false},
      {0, "", false},
      {200, "[true]", false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsOnlineAnswer(c.m_Status, c.m_Body), c.m_Expected) << c.m_Status << " " << c.m_Body;
  }
}

TEST(ServiceAddressTest, WebInterfaceOnTheFirstNetworkAddress) {
  EXPECT_EQ(WebInterfaceUrl({"192.168.1.20", "10.0.0.2", "127.0.0.1"}, 2388),
            "http://192.168.1.20:2388/nodrix");
  // Loopback is skipped even when listed first. An empty list, or only loopback, falls back to
  // 127.0.0.1.
  EXPECT_EQ(WebInterfaceUrl({"127.0.0.1", "10.0.0.2"}, 80), "http://10.0.0.2:80/nodrix");
  EXPECT_EQ(WebInterfaceUrl({"127.0.0.1"}, 9000), "http://127.0.0.1:9000/nodrix");
  EXPECT_EQ(WebInterfaceUrl({}, 9000), "http://127.0.0.1:9000/nodrix");
}

}  // namespace
