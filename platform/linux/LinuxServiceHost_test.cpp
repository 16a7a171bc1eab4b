#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/logging/Logger.h"
#include "platform/PlatformServiceHost.h"
#include "platform/linux/ChildProcess.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// A dbus-daemon of the test's own, on a socket in a temporary folder.
class TPrivateBus {
 public:
  explicit TPrivateBus(const TTempDir& dir) : m_Socket(dir.File("bus")) {
    const std::string config = dir.File("bus.conf");
    WriteFileText(config,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>custom</type><listen>unix:path=" + m_Socket + "</listen>"
                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                  "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n");
    const std::string configArg = "--config-file=" + config;
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--nofork"),
                    const_cast<char*>(configArg.c_str()), nullptr};
    m_Pid = SpawnProcess("dbus-daemon", argv);
    if (m_Pid < 0) {
      m_Pid = 0;
      return;
    }
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !std::filesystem::exists(m_Socket) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(10ms);
    }
  }
  ~TPrivateBus() {
    if (m_Pid > 0) {
      kill(m_Pid, SIGTERM);
      WaitForProcess(m_Pid);
    }
  }
  bool Running() const { return m_Pid > 0 && std::filesystem::exists(m_Socket); }
  std::string Address() const { return "unix:path=" + m_Socket; }

 private:
  std::string m_Socket;
  pid_t m_Pid = 0;
};

// Plays logind on the private bus: hands out a delay lock (a pipe whose far
// end the test watches) and announces a shutdown once the lock was taken.
class TFakeLogind {
 public:
  explicit TFakeLogind(const std::string& address) {
    sd_bus_new(&m_Bus);
    sd_bus_set_address(m_Bus, address.c_str());
    sd_bus_set_bus_client(m_Bus, 1);
    m_Ready = sd_bus_start(m_Bus) >= 0 &&
              sd_bus_request_name(m_Bus, "org.freedesktop.login1", 0) >= 0 &&
              sd_bus_add_object(m_Bus, nullptr, "/org/freedesktop/login1", &OnCall, this) >= 0;
    m_Thread = std::thread([this] { Loop(); });
  }
  ~TFakeLogind() {
    m_Quit = true;
    m_Thread.join();
    sd_bus_flush_close_unref(m_Bus);
    if (m_LockReadEnd >= 0) {
      close(m_LockReadEnd);
    }
  }
  bool Ready() const { return m_Ready; }
  bool LockTaken() const { return m_LockReadEnd >= 0; }
  // Held while some process still has the write end open.
  bool LockHeld() const {
    pollfd fd{m_LockReadEnd, POLLIN, 0};
    return m_LockReadEnd >= 0 && poll(&fd, 1, 0) == 0;
  }

 private:
  static int OnCall(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* logind = static_cast<TFakeLogind*>(self);
    if (!sd_bus_message_is_method_call(m, "org.freedesktop.login1.Manager", "Inhibit")) {
      return 0;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      return -errno;
    }
    sd_bus_reply_method_return(m, "h", fds[1]);
    close(fds[1]);
    logind->m_LockReadEnd = fds[0];
    logind->m_Announce = true;
    return 1;
  }
  void Loop() {
    while (!m_Quit) {
      while (sd_bus_process(m_Bus, nullptr) > 0) {
      }
      if (m_Announce.exchange(false)) {
        sd_bus_emit_signal(m_Bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "PrepareForShutdown", "b", 1);
        sd_bus_flush(m_Bus);
      }
      sd_bus_wait(m_Bus, 50'000);
    }
  }

  sd_bus* m_Bus = nullptr;
  bool m_Ready = false;
  std::atomic<int> m_LockReadEnd{-1};
  std::atomic<bool> m_Announce{false};
  std::atomic<bool> m_Quit{false};
  std::thread m_Thread;
};

class ServiceHostTest : public ::testing::Test {
 protected:
  // The host first: it blocks the stop signals for every later thread.
  std::unique_ptr<IServiceHost> m_Host = CreateServiceHost();
  TLogger m_Logger{"service-host-test"};
  TCapturingLogHandler m_Log;
  std::vector<std::string> m_Calls;

  void SetUp() override { m_Logger.addHandler(&m_Log); }

  TServiceHandlers Handlers(std::function<bool()> start) {
    return {[this, start] {
              m_Calls.push_back("start");
              return start();
            },
            [this] { m_Calls.push_back("stop"); },
            [this] { m_Calls.push_back("shutdown"); }};
  }
};

TEST_F(ServiceHostTest, FailedStartEndsWithExitCodeOneAndNothingElse) {
  EXPECT_EQ(m_Host->Run(Handlers([] { return false; }), m_Logger), 1);
  EXPECT_EQ(m_Calls, std::vector<std::string>{"start"});
}

TEST_F(ServiceHostTest, StopSignalRunsTheStopHandler) {
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  std::thread sender;
  const int code = m_Host->Run(Handlers([&] {
                                 sender = std::thread([] { kill(getpid(), SIGTERM); });
                                 return true;
                               }),
                               m_Logger);
  sender.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m_Calls, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(ServiceHostTest, WithoutSystemBusItSaysSoAtDebugLevel) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/nodrix-test-bus", 1);
  std::thread sender;
  m_Host->Run(Handlers([&] {
                sender = std::thread([] { kill(getpid(), SIGINT); });
                return true;
              }),
              m_Logger);
  sender.join();
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ASSERT_EQ(m_Log.Lines().size(), 1u);
  EXPECT_EQ(m_Log.Lines()[0].substr(0, 6), "DEBUG ");
  EXPECT_TRUE(m_Log.Contains("System bus not reachable"));
}

TEST_F(ServiceHostTest, SystemShutdownRunsTheShutdownHandlerWhileHoldingTheDelayLock) {
  TTempDir dir;
  TPrivateBus bus(dir);
  ASSERT_TRUE(bus.Running()) << "dbus-daemon did not start";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
  TFakeLogind logind(bus.Address());
  ASSERT_TRUE(logind.Ready());

  bool lockHeldDuringShutdown = false;
  TServiceHandlers handlers = Handlers([] { return true; });
  handlers.m_Shutdown = [&] {
    m_Calls.push_back("shutdown");
    lockHeldDuringShutdown = logind.LockHeld();
  };
  const int code = m_Host->Run(handlers, m_Logger);
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");

  EXPECT_EQ(code, 0);
  EXPECT_EQ(m_Calls, (std::vector<std::string>{"start", "shutdown"}));
  EXPECT_TRUE(logind.LockTaken());
  EXPECT_TRUE(lockHeldDuringShutdown);
  EXPECT_FALSE(logind.LockHeld());
}

TEST(SystemdUnitTest, InstallWritesAQuotedUnitAndUninstallRemovesIt) {
  TTempDir dir;
  TServiceInstallation installation{"nodrix.service", "Vantiro Nodrix", "/opt/nodrix/bin/nodrix",
                                    {"--data-dir", "/srv/my data/100%"}, dir.Path()};
  EXPECT_EQ(InstallService(installation), "Installed " + dir.File("nodrix.service"));
  const std::string unit = ReadFileText(dir.File("nodrix.service"));
  EXPECT_NE(unit.find("Description=Vantiro Nodrix\n"), std::string::npos);
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(unit.find("ExecStart=\"/opt/nodrix/bin/nodrix\" \"--data-dir\" \"/srv/my data/100%%\"\n"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("nodrix.service.tmp")));

  EXPECT_EQ(UninstallService(installation), "Removed " + dir.File("nodrix.service"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("nodrix.service")));
  EXPECT_NE(UninstallService(installation).find("is not installed"), std::string::npos);
}

TEST(SystemdUnitTest, InstallIntoAMissingFolderFails) {
  TTempDir dir;
  TServiceInstallation installation{"nodrix.service", "Vantiro Nodrix", "/x", {},
                                    dir.File("missing")};
  EXPECT_THROW(InstallService(installation), std::runtime_error);
}

}  // namespace
