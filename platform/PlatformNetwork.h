#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the peer network asks of the machine's network stack.

// The IPv4 addresses of the interfaces that are up, loopback left out, in
// the order the system lists them.
std::vector<std::string> LocalIPv4Addresses();

// One IPv4 address of an interface that is up, loopback left out.
struct TNetworkInterface {
  std::string m_Name;        // "eth0"
  std::string m_MacAddress;  // "aa:bb:cc:dd:ee:ff"; empty without one
  std::string m_Address;     // "192.168.1.20"
  int m_PrefixLength = 0;    // 24 for 255.255.255.0
  std::string m_Broadcast;   // "192.168.1.255"; empty when it has none

  bool operator==(const TNetworkInterface&) const = default;
};
std::vector<TNetworkInterface> LocalNetworkInterfaces();

// Sends one UDP datagram to an IPv4 address (a broadcast address included)
// and port; raises Exception with the system's reason when it cannot.
void SendUdpBroadcast(const std::string& address, int port, const std::string& datagram);

// True when a TCP connection to host:port opens within the time-out (it is
// closed again at once); false on time-out, refusal or socket error.
bool ProbeTcpPort(const std::string& host, int port, int timeoutMs);

// A UDP socket that receives the datagrams sent to a multicast group and
// port. Loop-back of the own datagrams is off.
class IMulticastReceiver {
 public:
  virtual ~IMulticastReceiver() = default;
  // One datagram, or none when nothing arrived within the time-out. Datagrams
  // longer than maxBytes are dropped.
  virtual std::optional<std::string> Receive(int timeoutMs, size_t maxBytes) = 0;
};

// A UDP socket that sends datagrams to a multicast group and port with a
// time-to-live.
class IMulticastSender {
 public:
  virtual ~IMulticastSender() = default;
  // Raises Exception with the system's reason when the datagram cannot be sent.
  virtual void Send(const std::string& datagram) = 0;
};

// Raise Exception with the system's reason when the socket cannot be set up.
std::unique_ptr<IMulticastReceiver> CreateMulticastReceiver(const std::string& group, int port);
std::unique_ptr<IMulticastSender> CreateMulticastSender(const std::string& group, int port,
                                                        int timeToLive);
