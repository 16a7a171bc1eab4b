/*
 * Starts the Python SMTP script as a child process, giving it an output folder and a port file
 * inside a temporary folder. The constructor waits until the port file appears and reads the port
 * actually used from it. Received reads messages back from numbered file pairs in the output
 * folder. Stop kills and reaps the child and runs from the destructor, so the child is gone before
 * m_Dir removes the folder.
 */
#include "tests/support/LocalSmtpServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Python and aiosmtpd start slowly on a busy machine; this bounds the wait,
// it is not a measure of anything.
constexpr int kWaitSteps = 3000;
// 3000 steps of 10 ms bound the wait at about 30 s.
constexpr std::chrono::milliseconds kWaitStep{10};

template <class TCondition>
bool WaitUntil(TCondition condition) {
  for (int i = 0; i < kWaitSteps && !condition(); ++i) {
    std::this_thread::sleep_for(kWaitStep);
  }
  return condition();
}

pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) {
    // argv points into the strings in args, so args must stay alive and unchanged until
    // posix_spawn has returned.
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn reports failure through its return value, not errno; any failure becomes -1.
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

void Reap(pid_t pid) {
  int status = 0;
  // Retries only when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

TLocalSmtpServer::TLocalSmtpServer(TSmtpServerOptions options) {
  fs::create_directory(m_Dir.File("out"));
  std::vector<std::string> args = {
      "/usr/bin/python3", std::string(TEST_SUPPORT_DATA) + "/local_smtp_server.py",
      "--outdir",         m_Dir.File("out"),
      "--port-file",      m_Dir.File("port"),
      "--port",           std::to_string(options.m_Port),
      "--mode",           options.m_Mode};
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
  m_Pid = Spawn(std::move(args));
  // Stop does nothing when m_Pid is -1, so it also covers a failed spawn.
  if (m_Pid < 0 || !WaitUntil([this] { return fs::exists(m_Dir.File("port")); })) {
    Stop();
    throw std::runtime_error("The local SMTP server did not start");
  }
  // With m_Port 0 the script picks a free port, and the port in the file is the only record of it.
  m_Port = std::stoi(ReadFileText(m_Dir.File("port")));
}

TLocalSmtpServer::~TLocalSmtpServer() {
  Stop();
}

void TLocalSmtpServer::Stop() {
  if (m_Pid > 0) {
    // The server has nothing to finish (each file is renamed into place once
    // complete), and no signal mask inherited from the starting thread can
    // hold SIGKILL off.
    kill(m_Pid, SIGKILL);
    Reap(m_Pid);
    m_Pid = -1;
  }
}

std::vector<TReceivedMail> TLocalSmtpServer::Received() const {
  std::vector<TReceivedMail> mails;
  // Numbering starts at 1 and stops at the first missing .eml, so a message is listed only when
  // all lower numbers exist.
  for (int n = 1; fs::exists(m_Dir.File("out/" + std::to_string(n) + ".eml")); ++n) {
    const std::string base = m_Dir.File("out/" + std::to_string(n));
    mails.push_back({ReadFileText(base + ".json"), ReadFileText(base + ".eml")});
  }
  return mails;
}

std::vector<TReceivedMail> TLocalSmtpServer::WaitForMessages(size_t count) const {
  // The result of the wait is ignored: after the bound this returns whatever has arrived, possibly
  // fewer than count.
  WaitUntil([&] { return Received().size() >= count; });
  return Received();
}
