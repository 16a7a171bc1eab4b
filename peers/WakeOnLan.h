#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/PlatformNetwork.h"

// Wake-on-LAN: the magic packet that wakes a computer whose network card
// listens for it, and where it goes.

using TMacAddress = std::array<uint8_t, 6>;

// "aa:bb:cc:dd:ee:ff" or "AA-BB-CC-DD-EE-FF"; none for anything else, and
// for the all-zero and broadcast addresses, which name no card.
std::optional<TMacAddress> ParseMacAddress(const std::string& text);
// Lower case, colons: "aa:bb:cc:dd:ee:ff".
std::string MacAddressText(const TMacAddress& mac);
// 6 x 0xFF, then the address 16 times: 102 bytes.
std::string MagicPacket(const TMacAddress& mac);

// The broadcast addresses of the interfaces whose network holds the
// computer's last known address (an empty or unknown address: none), else
// the limited broadcast 255.255.255.255.
std::vector<std::string> WakeTargets(const std::vector<TNetworkInterface>& interfaces,
                                     const std::string& lastAddress);

// What waking needs of the machine; tests fake both.
struct TWakeOnLanLinks {
  std::function<std::vector<TNetworkInterface>()> m_Interfaces = LocalNetworkInterfaces;
  std::function<void(const std::string& address, int port, const std::string& datagram)> m_Send =
      SendUdpBroadcast;
};

// Sends the magic packet of mac by UDP to port 9 of every address of
// WakeTargets; the addresses it went to. Raises Exception when none of the
// sends succeeded (the reason of the first).
std::vector<std::string> SendWakeOnLan(const TMacAddress& mac, const std::string& lastAddress,
                                       const TWakeOnLanLinks& links = TWakeOnLanLinks());

inline constexpr int kWakeOnLanPort = 9;
