/*
 * Runs a table of addresses through ClientAddressGroup: plain and mapped IPv4, compressed, full
 * and zoned IPv6, upper case and leading zeros.
 */
#include "foundation/misc/ClientAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientAddressTest, GroupsWhatOneClientControls) {
  const struct {
    const char* address;
    const char* group;
  } cases[] = {
      {"192.0.2.10", "192.0.2.10"},
      {"::ffff:192.0.2.10", "192.0.2.10"},
      {"::FFFF:127.0.0.1", "127.0.0.1"},
      {"::1", "0:0:0:0::/64"},
      {"2001:db8:0:1::5", "2001:db8:0:1::/64"},
      {"2001:DB8:0000:0001:aaaa:bbbb:cccc:dddd", "2001:db8:0:1::/64"},
      {"2001:db8::1:2:3:4", "2001:db8:0:0::/64"},
      {"2001:db8:1:2:3::", "2001:db8:1:2::/64"},
      {"fe80::1%eth0", "fe80:0:0:0::/64"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Prints the address with a failure so the failing row can be found.
    EXPECT_EQ(ClientAddressGroup(c.address), c.group) << c.address;
  }
}

}  // namespace
