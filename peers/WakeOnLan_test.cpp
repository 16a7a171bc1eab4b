#include "peers/WakeOnLan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using ::testing::ElementsAre;

TEST(WakeOnLanTest, MacAddressesAreReadInEitherNotation) {
  const struct {
    const char* text;
    const char* read;  // "" for refused
  } cases[] = {
      {"aa:bb:cc:dd:ee:0f", "aa:bb:cc:dd:ee:0f"},
      {"AA-BB-CC-DD-EE-0F", "aa:bb:cc:dd:ee:0f"},
      {"aa:bb-cc:dd:ee:0f", ""},   // mixed separators
      {"aa:bb:cc:dd:ee", ""},      // short
      {"aa:bb:cc:dd:ee:0f:", ""},  // long
      {"aabb.ccdd.ee0f.", ""},     // another notation
      {"ga:bb:cc:dd:ee:0f", ""},   // not hexadecimal
      {"00:00:00:00:00:00", ""},   // no card
      {"ff:ff:ff:ff:ff:ff", ""},   // broadcast
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::optional<TMacAddress> mac = ParseMacAddress(c.text);
    EXPECT_EQ(mac ? MacAddressText(*mac) : "", c.read) << c.text;
  }
}

TEST(WakeOnLanTest, TheMagicPacketIsSixBytesOfFFThenTheAddressSixteenTimes) {
  const TMacAddress mac{0x00, 0x1b, 0x21, 0xff, 0x00, 0x7e};
  const std::string packet = MagicPacket(mac);
  ASSERT_EQ(packet.size(), 102u);
  EXPECT_EQ(packet.substr(0, 6), std::string(6, '\xFF'));
  for (size_t at = 6; at < packet.size(); at += 6) {
    EXPECT_EQ(packet.substr(at, 6), std::string(mac.begin(), mac.end())) << at;
  }
}

TEST(WakeOnLanTest, ThePacketGoesToTheBroadcastOfTheNetworksHoldingTheLastAddress) {
  const std::vector<TNetworkInterface> interfaces{
      {"eth0", "02:00:00:00:00:01", "192.168.1.20", 24, "192.168.1.255"},
      {"eth1", "02:00:00:00:00:02", "10.8.0.5", 16, "10.8.255.255"},
      {"wlan0", "02:00:00:00:00:03", "192.168.1.40", 24, "192.168.1.255"},  // same network
      {"tun0", "", "172.16.0.2", 32, ""},                                   // no broadcast
  };
  const struct {
    const char* lastAddress;
    std::vector<std::string> targets;
  } cases[] = {
      {"192.168.1.77", {"192.168.1.255"}}, {"10.8.200.1", {"10.8.255.255"}},
      {"10.9.0.1", {"255.255.255.255"}},                               // no network holds it
      {"172.16.0.2", {"255.255.255.255"}}, {"", {"255.255.255.255"}},  // never known
      {"192.168.1", {"255.255.255.255"}},  {"192.168.1.300", {"255.255.255.255"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WakeTargets(interfaces, c.lastAddress), c.targets) << c.lastAddress;
  }
}

TEST(WakeOnLanTest, SendingSucceedsWhenOneTargetTookThePacket) {
  std::vector<std::string> tried;
  TWakeOnLanLinks links;
  links.m_Interfaces = [] {
    return std::vector<TNetworkInterface>{
        {"eth0", "", "192.168.1.20", 24, "192.168.1.255"},
        {"eth1", "", "192.168.1.21", 23, "192.168.1.255"},  // same broadcast: once
        {"eth2", "", "192.168.0.9", 22, "192.168.3.255"},
    };
  };
  const TMacAddress mac{2, 0, 0, 0, 0, 9};
  links.m_Send = [&](const std::string& address, int port, const std::string& datagram) {
    tried.push_back(address + ":" + std::to_string(port));
    EXPECT_EQ(datagram, MagicPacket(mac));
    if (address == "192.168.1.255") {
      throw std::runtime_error("Network is unreachable");
    }
  };
  EXPECT_THAT(SendWakeOnLan(mac, "192.168.1.30", links), ElementsAre("192.168.3.255"));
  EXPECT_THAT(tried, ElementsAre("192.168.1.255:9", "192.168.3.255:9"));

  links.m_Send = [](const std::string&, int, const std::string&) {
    throw std::runtime_error("Network is unreachable");
  };
  EXPECT_THROW(
      {
        try {
          SendWakeOnLan(mac, "192.168.1.30", links);
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "Network is unreachable");
          throw;
        }
      },
      std::exception);
}

}  // namespace
