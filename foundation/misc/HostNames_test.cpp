/*
 * Checks which texts count as host names or addresses, with edge cases for brackets, ports,
 * control and non-ASCII characters and the 253-character limit. It also checks IPv6 address text
 * on its own.
 */
#include "foundation/misc/HostNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HostNamesTest, NamesAndAddressesAComputerGoesBy) {
  for (const char* text : {"nodrix", "nodrix.example.org", "a-b.c", "10.0.0.2", "[fd00::1]",
                           "fd00::1", "::1", "::ffff:10.0.0.1", "nodrix.example.org."}) {
    EXPECT_TRUE(IsHostNameOrAddress(text)) << text;
  }
  for (const char* text : {"", ".", "bad name", "a/b", "a..b", ".a", "a:2388", "name\r\n",
                           "ä.example", "*.example.org", "[nodrix]", "[fd00::1"}) {
    EXPECT_FALSE(IsHostNameOrAddress(text)) << text;
  }
  // 253 characters is the longest name accepted; one more fails.
  EXPECT_TRUE(IsHostNameOrAddress(std::string(253, 'a')));
  EXPECT_FALSE(IsHostNameOrAddress(std::string(254, 'a')));
}

TEST(HostNamesTest, IPv6Addresses) {
  const struct {
    const char* text;
    bool address;
  } cases[] = {
      {"::", true},
      {"::1", true},
      {"fd00::20", true},
      {"1:2:3:4:5:6:7:8", true},
      {"1::", true},
      {"::ffff:192.0.2.1", true},
      {"a:2388", false},
      {"a::b::c", false},
      {"12345::1", false},
      {"g::1", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"::ffff:300.1.1.1", false},
      {"[::1]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Brackets fail here; only IsHostNameOrAddress removes them before calling IsIPv6Address.
    EXPECT_EQ(IsIPv6Address(c.text), c.address) << c.text;
  }
}

}  // namespace
