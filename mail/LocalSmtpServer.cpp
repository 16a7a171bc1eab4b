/*
 * Runs a Python SMTP server (local_smtp_server.py under MAIL_TESTDATA) as a child process for the
 * tests. The constructor builds the command line from the options, spawns the child and polls
 * until it writes its port into a file in m_Dir. Each message the server takes arrives in m_Dir's
 * out folder as a numbered .eml text with a .json file of metadata beside it, which Received reads
 * back. Stop, also run by the destructor, ends and reaps the child. TestCertificates makes one
 * certificate folder for the whole test program.
 */
#include "mail/LocalSmtpServer.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/linux/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

// Python and aiosmtpd start slowly on a busy machine; this bounds the wait,
// it is not a measure of anything.
constexpr int kWaitSteps = 3000;
// 3000 steps of 10 ms put the longest wait at about 30 seconds.
constexpr std::chrono::milliseconds kWaitStep{10};

// Polls every 10 ms, then checks once more after the loop. The result therefore reflects the state
// at the end, even when the condition came true during the last sleep.
template <class TCondition>
bool WaitUntil(TCondition condition) {
  for (int i = 0; i < kWaitSteps && !condition(); ++i) {
    std::this_thread::sleep_for(kWaitStep);
  }
  return condition();
}

}  // namespace

TLocalSmtpServer::TLocalSmtpServer(TSmtpServerOptions options) {
  fs::create_directory(m_Dir.File("out"));
  std::vector<std::string> args = {
      "/usr/bin/python3", std::string(MAIL_TESTDATA) + "/local_smtp_server.py",
      "--outdir",         m_Dir.File("out"),
      "--port-file",      m_Dir.File("port"),
      "--port",           std::to_string(options.m_Port),
      "--mode",           options.m_Mode};
  // Only the TLS modes get a certificate and key.
  if (options.m_Mode != "plain") {
    args.insert(args.end(), {"--cert", options.m_Cert, "--key", options.m_Key});
  }
  if (!options.m_Auth.empty()) {
    args.insert(args.end(), {"--auth", options.m_Auth, "--user", options.m_User, "--password",
                             options.m_Password});
  }
  for (const std::string& address : options.m_Reject) {
    args.insert(args.end(), {"--reject", address});
  }
  // argv points into the strings of args, so args must not change or go away before SpawnProcess
  // has run. The trailing nullptr ends the list.
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  m_Pid = SpawnProcess(argv[0], argv.data());
  if (m_Pid < 0 || !WaitUntil([this] { return fs::exists(m_Dir.File("port")); })) {
    // A constructor that throws runs no destructor, so Stop must kill an already spawned child
    // here, or it would outlive the test.
    Stop();
    throw std::runtime_error("The local SMTP server did not start");
  }
  // The port comes from the file the server writes, not from options.m_Port.
  m_Port = std::stoi(ReadFileText(m_Dir.File("port")));
}

TLocalSmtpServer::~TLocalSmtpServer() {
  Stop();
}

void TLocalSmtpServer::Stop() {
  // The pid check makes a second Stop, and a failed spawn (negative pid), do nothing.
  if (m_Pid > 0) {
    kill(m_Pid, SIGTERM);
    WaitForProcess(m_Pid);
    m_Pid = -1;
  }
}

std::vector<TReceivedMail> TLocalSmtpServer::Received() const {
  std::vector<TReceivedMail> mails;
  // Numbers are read from 1 up and stop at the first missing .eml. For example, files 1 and 2 give
  // two mails, and a file 3 after a missing 3 is never reached.
  for (int n = 1; fs::exists(m_Dir.File("out/" + std::to_string(n) + ".eml")); ++n) {
    const std::string base = m_Dir.File("out/" + std::to_string(n));
    mails.push_back({ReadFileText(base + ".json"), ReadFileText(base + ".eml")});
  }
  return mails;
}

std::vector<TReceivedMail> TLocalSmtpServer::WaitForMessages(size_t count) const {
  // After about 30 seconds it returns whatever has arrived, even fewer than count. Callers check
  // the size.
  WaitUntil([&] { return Received().size() >= count; });
  return Received();
}

const std::string& TestCertificates() {
  // Removed with its files when the test program ends.
  static const TTempDir folder;
  // The lambda runs once per program. Its result is kept, so after a failure every later call
  // throws again. The path is single-quoted for the shell.
  static const bool made = [] {
    const std::string command =
        std::string(MAIL_TESTDATA) + "/make_test_certs.sh '" + folder.Path() + "'";
    return std::system(command.c_str()) == 0;
  }();
  if (!made) {
    throw std::runtime_error("Could not make the test certificates");
  }
  return folder.Path();
}
