/*
 * Runs the broker script as a child process with the test certificates and each user's password
 * and access rules, then waits for it to write a ports file into a temporary folder. It reads the
 * plain, TLS and rogue port numbers from that file. The first Start lets the script choose the
 * ports; later Starts pass those ports back so clients can reconnect after a Stop. Stop sends
 * SIGTERM and waits for the script to exit, and the destructor calls it.
 */
#include "tests/support/MqttTestBroker.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "tests/support/TestCertificates.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// mosquitto_passwd and the broker start slowly on a busy machine; this
// bounds the wait, it is not a measure of anything.
constexpr int kWaitSteps = 3000;
constexpr std::chrono::milliseconds kWaitStep{10};

int PortOf(const std::string& json, const std::string& name) {
  std::smatch match;
  // For name "tls" the pattern finds "tls": 41234 and yields 41234; it expects exactly one space
  // after the colon.
  if (!std::regex_search(json, match, std::regex("\"" + name + "\": (\\d+)"))) {
    throw std::runtime_error("The test broker wrote no " + name + " port");
  }
  return std::stoi(match[1]);
}

}  // namespace

TMqttTestBroker::TMqttTestBroker(std::vector<TMqttBrokerUser> users) : m_Users(std::move(users)) {
  Start();
}

TMqttTestBroker::~TMqttTestBroker() {
  Stop();
}

std::string TMqttTestBroker::CaFile() const {
  return TestCertificates() + "ca.pem";
}

void TMqttTestBroker::Start() {
  // Start on a running broker does nothing.
  if (m_Pid > 0) {
    return;
  }
  const std::string portsFile = m_Dir.File("ports.json");
  // Removing an old ports file lets the wait below see only the file of the new script.
  fs::remove(portsFile);
  std::vector<std::string> args = {
      "/usr/bin/python3", std::string(TEST_SUPPORT_DATA) + "/mqtt_broker.py",
      "--ports-file",     portsFile,
      "--certs",          TestCertificates()};
  // The ports are nonzero only after an earlier successful start, so a restart reuses all three.
  if (m_PlainPort != 0) {
    args.insert(args.end(),
                {"--plain-port", std::to_string(m_PlainPort), "--tls-port",
                 std::to_string(m_TlsPort), "--rogue-port", std::to_string(m_RoguePort)});
  }
  for (const TMqttBrokerUser& user : m_Users) {
    args.insert(args.end(), {"--user", user.m_Name, user.m_Password});
    for (const auto& [access, topic] : user.m_Access) {
      args.insert(args.end(), {"--acl", user.m_Name, access, topic});
    }
  }
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // The script must hear SIGTERM whatever the starting thread blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  // On success, posix_spawn stores the child's pid directly in m_Pid.
  const int spawned = posix_spawn(&m_Pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    m_Pid = -1;
    throw std::runtime_error("Cannot start the test broker");
  }
  for (int i = 0; i < kWaitSteps && !fs::exists(portsFile); ++i) {
    // A script that exits before writing the file is reaped here, and the wait stops at once
    // instead of running out the full bound of about 30 s.
    if (waitpid(m_Pid, nullptr, WNOHANG) == m_Pid) {
      m_Pid = -1;
      break;
    }
    std::this_thread::sleep_for(kWaitStep);
  }
  // When m_Pid is -1, Stop does nothing; otherwise it ends a broker that is running but wrote no
  // ports.
  if (m_Pid < 0 || !fs::exists(portsFile)) {
    Stop();
    throw std::runtime_error("The test broker did not start");
  }
  const std::string ports = ReadFileText(portsFile);
  m_PlainPort = PortOf(ports, "plain");
  m_TlsPort = PortOf(ports, "tls");
  m_RoguePort = PortOf(ports, "rogue");
}

void TMqttTestBroker::Stop() {
  if (m_Pid > 0) {
    // The script ends its mosquitto and removes its folder on SIGTERM.
    kill(m_Pid, SIGTERM);
    // Blocks until the script has exited, which includes its cleanup; it retries only on EINTR.
    while (waitpid(m_Pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_Pid = -1;
  }
}
