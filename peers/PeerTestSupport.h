#pragma once

#include <memory>
#include <string>

#include "foundation/i18n/ResourceManager.h"
#include "foundation/logging/Logger.h"
#include "peers/PeerDiscovery.h"
#include "webserver/WebServer.h"

// A web server with the context "nodrix" on a loopback address of its own
// (127.0.0.2, 127.0.0.3, ...), so that two test peers have different end
// points without leaving the machine.
class TLoopbackServer {
 public:
  explicit TLoopbackServer(const std::string& address) : m_Address(address) {
    m_Server.SetIp(address);
    m_Server.SetPort(0);
    m_Server.AddApplicationContext("nodrix");
  }
  ~TLoopbackServer() { m_Server.Stop(); }
  // After the actions are registered.
  void Start() {
    if (!m_Server.Start()) {
      throw std::runtime_error("cannot listen on " + m_Address);
    }
  }
  TWebServer& Server() { return m_Server; }
  int Port() const { return m_Server.GetListeningPort(); }
  const std::string& Address() const { return m_Address; }
  std::string Url(const std::string& path) const {
    return "http://" + m_Address + ":" + std::to_string(Port()) + path;
  }

 private:
  std::string m_Address;
  TWebServer m_Server{TResourceManager::Instance()};
};

// Discovery links for a test peer: no multicast sockets, the given address
// as the only local one.
inline TPeerDiscoveryLinks LoopbackDiscoveryLinks(const std::string& address,
                                                  const std::string& name, const TClock& clock) {
  static int executors = 0;
  TPeerDiscoveryLinks links{*TLogger::GetLogger("p2p", true),
                            clock,
                            name,
                            [address] { return std::vector<std::string>{address}; },
                            nullptr,
                            nullptr,
                            "p2p-test-" + std::to_string(++executors)};
  return links;
}
