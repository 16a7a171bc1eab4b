#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

// A user of the test broker and what it may do: pairs of access ("read",
// "write" or "readwrite") and topic pattern.
struct TMqttBrokerUser {
  std::string m_Name;
  std::string m_Password;
  std::vector<std::pair<std::string, std::string>> m_Access;
};

// Debian's mosquitto on 127.0.0.1 (testdata/mqtt_broker.py, started with
// /usr/bin/python3 and ended by pid): a plain listener, a TLS one with the
// server certificate of TestCertificates() and one with its self-signed
// "rogue" certificate, each on a free port; only the given users get in.
// Raises std::runtime_error when the broker does not come up.
class TMqttTestBroker {
 public:
  explicit TMqttTestBroker(std::vector<TMqttBrokerUser> users);
  ~TMqttTestBroker();
  TMqttTestBroker(const TMqttTestBroker&) = delete;
  TMqttTestBroker& operator=(const TMqttTestBroker&) = delete;

  // "mqtt://127.0.0.1:port", "mqtts://127.0.0.1:port" (trusted with CaFile())
  // and the rogue listener's "mqtts://127.0.0.1:port".
  std::string PlainUrl() const { return "mqtt://127.0.0.1:" + std::to_string(m_PlainPort); }
  std::string TlsUrl() const { return "mqtts://127.0.0.1:" + std::to_string(m_TlsPort); }
  std::string RogueUrl() const { return "mqtts://127.0.0.1:" + std::to_string(m_RoguePort); }
  int PlainPort() const { return m_PlainPort; }
  int TlsPort() const { return m_TlsPort; }
  std::string CaFile() const;

  // Ends the broker (SIGTERM, as a service manager stops it); Start brings it
  // back on the same ports.
  void Stop();
  void Start();

 private:
  std::vector<TMqttBrokerUser> m_Users;
  TTempDir m_Dir;
  pid_t m_Pid = -1;
  int m_PlainPort = 0;
  int m_TlsPort = 0;
  int m_RoguePort = 0;
};
