/*
 * Covers two things. The first is IServiceHost::Run: a failed start, a stop signal, the debug line
 * when no system bus is reachable, and a system shutdown announced by a fake logind on a private
 * bus, with handler calls recorded in order in m_Calls. The second is InstallService and
 * UninstallService: the systemd unit text they write into a temporary folder, its quoting and
 * sandbox options, the optional runtime and state folders, and a desktop entry for a helper.
 */
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "foundation/logging/Logger.h"
#include "platform/PlatformServiceHost.h"
#include "platform/linux/FakeLogind.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

namespace {

// Each test gets a fresh host, and a logger whose lines are captured in m_Log.
class ServiceHostTest : public ::testing::Test {
 protected:
  // The host first: it blocks the stop signals for every later thread.
  std::unique_ptr<IServiceHost> m_Host = CreateServiceHost();
  TLogger m_Logger{"service-host-test"};
  TCapturingLogHandler m_Log;
  std::vector<std::string> m_Calls;

  // Tests never reach the machine's logind: the default bus leads nowhere,
  // and the shutdown test brings its own.
  void SetUp() override {
    // Captures every line the host logs, for the debug-level check below.
    m_Logger.addHandler(&m_Log);
    // Overwrites any value already set (the third argument is 1), so Connect fails and the host
    // waits for signals only.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/nodrix-test-bus", 1);
  }
  // Unset so the address does not carry over into later tests.
  void TearDown() override { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

  // Wraps the three handlers so that each records its name; start also returns whatever the given
  // function returns.
  TServiceHandlers Handlers(std::function<bool()> start) {
    return {[this, start] {
              m_Calls.push_back("start");
              return start();
            },
            [this] { m_Calls.push_back("stop"); }, [this] { m_Calls.push_back("shutdown"); }};
  }
};

// A false start must make Run return 1 before readiness, signalfd or any stop handler, so only
// "start" is recorded.
TEST_F(ServiceHostTest, FailedStartEndsWithExitCodeOneAndNothingElse) {
  EXPECT_EQ(m_Host->Run(Handlers([] { return false; }), m_Logger), 1);
  EXPECT_EQ(m_Calls, std::vector<std::string>{"start"});
}

TEST_F(ServiceHostTest, StopSignalRunsTheStopHandler) {
  std::thread sender;
  const int code = m_Host->Run(Handlers([&] {
                                 // The thread starts inside the start handler, after the host
                                 // blocked the signal. It inherits the block, so the SIGTERM stays
                                 // pending until the host's signalfd reads it.
                                 sender = std::thread([] { kill(getpid(), SIGTERM); });
                                 return true;
                               }),
                               m_Logger);
  // Joined only after Run returned; the thread ends right after sending.
  sender.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m_Calls, (std::vector<std::string>{"start", "stop"}));
}

// SIGINT ends the wait just as SIGTERM does. With the bus address from SetUp unreachable, exactly
// one line is logged, and it has the DEBUG prefix, so nothing is logged as an error.
TEST_F(ServiceHostTest, WithoutSystemBusItSaysSoAtDebugLevel) {
  std::thread sender;
  m_Host->Run(Handlers([&] {
                sender = std::thread([] { kill(getpid(), SIGINT); });
                return true;
              }),
              m_Logger);
  sender.join();
  ASSERT_EQ(m_Log.Lines().size(), 1u);
  EXPECT_EQ(m_Log.Lines()[0].substr(0, 6), "DEBUG ");
  EXPECT_TRUE(m_Log.Contains("System bus not reachable"));
}

TEST_F(ServiceHostTest, SystemShutdownRunsTheShutdownHandlerWhileHoldingTheDelayLock) {
  // A bus of its own inside the temporary folder; its address replaces the one from SetUp before
  // Run connects.
  TTempDir dir;
  TPrivateBus bus(dir);
  ASSERT_TRUE(bus.Running()) << "dbus-daemon did not start";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
  TFakeLogind logind(bus.Address());
  ASSERT_TRUE(logind.Ready());

  bool lockHeldDuringShutdown = false;
  TServiceHandlers handlers = Handlers([] { return true; });
  // Replaces the recording shutdown handler with one that also samples the lock while the handler
  // runs.
  handlers.m_Shutdown = [&] {
    m_Calls.push_back("shutdown");
    lockHeldDuringShutdown = logind.LockHeld();
  };
  // No signal is sent, so Run can only return here through the shutdown path.
  const int code = m_Host->Run(handlers, m_Logger);

  EXPECT_EQ(code, 0);
  EXPECT_EQ(m_Calls, (std::vector<std::string>{"start", "shutdown"}));
  // The lock is taken at connect, held during the handler and released afterwards, because Run
  // resets the watch only after the shutdown handler has returned.
  EXPECT_TRUE(logind.LockTaken());
  EXPECT_TRUE(lockHeldDuringShutdown);
  EXPECT_FALSE(logind.LockHeld());
}

// Every ExecStart word is quoted and "%" is doubled, since systemd reads "%" as a specifier; the
// data folder with a space and "100%" exercises both.
TEST(SystemdUnitTest, InstallWritesAQuotedUnitAndUninstallRemovesIt) {
  TTempDir dir;
  TServiceInstallation installation{"nodrix.service",
                                    "Vantiro Nodrix",
                                    "/opt/nodrix/bin/nodrix",
                                    {"--data-dir", "/srv/my data/100%"},
                                    dir.Path()};
  EXPECT_EQ(InstallService(installation), "Installed " + dir.File("nodrix.service"));
  const std::string unit = ReadFileText(dir.File("nodrix.service"));
  EXPECT_NE(unit.find("Description=Vantiro Nodrix\n"), std::string::npos);
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(
      unit.find("ExecStart=\"/opt/nodrix/bin/nodrix\" \"--data-dir\" \"/srv/my data/100%%\"\n"),
      std::string::npos);
  // No ".tmp" file is left after install.
  EXPECT_FALSE(std::filesystem::exists(dir.File("nodrix.service.tmp")));

  EXPECT_EQ(UninstallService(installation), "Removed " + dir.File("nodrix.service"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("nodrix.service")));
  // A second uninstall reports the missing unit instead of throwing.
  EXPECT_NE(UninstallService(installation).find("is not installed"), std::string::npos);
}

// RuntimeDirectory lines appear only when a runtime folder is set, with mode 0755, inside
// [Service] before [Install].
TEST(SystemdUnitTest, ARuntimeFolderIsOpenToEveryUser) {
  TTempDir dir;
  TServiceInstallation installation{"nodrix.service", "Vantiro Nodrix", "/x", {}, dir.Path()};
  InstallService(installation);
  EXPECT_EQ(ReadFileText(dir.File("nodrix.service")).find("RuntimeDirectory"), std::string::npos);
  installation.m_RuntimeDirectory = "nodrix";
  InstallService(installation);
  const std::string unit = ReadFileText(dir.File("nodrix.service"));
  EXPECT_NE(unit.find("\nRuntimeDirectory=nodrix\nRuntimeDirectoryMode=0755\n"), std::string::npos);
  EXPECT_LT(unit.find("RuntimeDirectory="), unit.find("[Install]")) << "in [Service]";
}

// The sandbox hides the home and temporary folders and makes the system
// read-only, except where the service's own paths lie.
TEST(SystemdUnitTest, TheSandboxKeepsTheServicesOwnPathsReachable) {
  // Each case gives a program path, writable and readable paths, lines that must sit in [Service],
  // and text that must appear nowhere.
  struct TCase {
    const char* m_Name;
    std::string m_Program;
    std::vector<std::string> m_Writable;
    std::vector<std::string> m_Read;
    std::vector<std::string> m_Present;
    std::vector<std::string> m_Absent;
  };
  const std::vector<TCase> cases = {
      {"installed",
       "/usr/sbin/nodrix",
       {},
       {},
       {"\nProtectSystem=strict\n", "\nProtectHome=yes\n", "\nPrivateTmp=yes\n",
        "\nNoNewPrivileges=yes\n", "\nPrivateDevices=yes\n",
        "\nRestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"},
       {"ReadWritePaths=", "ProtectHome=read-only"}},
      {"a build tree in root's home",
       "/root/nodrix/build/service/nodrix",
       {"/srv/nodrix/"},
       {},
       {"\nProtectHome=read-only\n", "\nReadWritePaths=\"/srv/nodrix/\"\n", "\nPrivateTmp=yes\n"},
       {"ProtectHome=yes"}},
      {"a data folder in a user's home",
       "/opt/nodrix",
       {"/home/ann/my data/100%"},
       {},
       {"\nProtectHome=read-only\n", "\nReadWritePaths=\"/home/ann/my data/100%%\"\n"},
       {"ProtectHome=yes"}},
      {"a key file in /run/user",
       "/opt/nodrix",
       {},
       {"/run/user/1000/nodrix.key"},
       {"\nProtectHome=read-only\n"},
       {"ProtectHome=yes"}},
      {"a data folder under /tmp",
       "/opt/nodrix",
       {"/tmp/nodrix-try/"},
       {},
       {"\nReadWritePaths=\"/tmp/nodrix-try/\"\n", "\nProtectHome=yes\n"},
       {"PrivateTmp"}},
      {"a web folder under /var/tmp",
       "/opt/nodrix",
       {},
       {"/var/tmp/web"},
       {"\nProtectHome=yes\n"},
       {"PrivateTmp"}},
      {"only the whole folder name counts",
       "/homes/nodrix",
       {"/tmpdata/"},
       {},
       {"\nProtectHome=yes\n", "\nPrivateTmp=yes\n"},
       {"ProtectHome=read-only"}},
  };
  for (const TCase& c : cases) {
    TTempDir dir;
    TServiceInstallation installation{
        "nodrix.service", "Vantiro Nodrix", c.m_Program, {}, dir.Path()};
    installation.m_WritablePaths = c.m_Writable;
    installation.m_ReadPaths = c.m_Read;
    InstallService(installation);
    const std::string unit = ReadFileText(dir.File("nodrix.service"));
    const size_t install = unit.find("[Install]");
    // A missing line also fails EXPECT_LT, because npos is larger than any position.
    for (const std::string& line : c.m_Present) {
      EXPECT_LT(unit.find(line), install) << c.m_Name << ": " << line << " in [Service] of\n"
                                          << unit;
    }
    for (const std::string& text : c.m_Absent) {
      EXPECT_EQ(unit.find(text), std::string::npos) << c.m_Name << ": " << text << " in\n" << unit;
    }
  }
}

// StateDirectory (mode 0700) and Documentation appear only when set, and Documentation follows
// Description in [Unit].
TEST(SystemdUnitTest, TheStateFolderIsPrivateAndTheManPageNamed) {
  TTempDir dir;
  TServiceInstallation installation{"nodrix.service", "Vantiro Nodrix", "/x", {}, dir.Path()};
  InstallService(installation);
  std::string unit = ReadFileText(dir.File("nodrix.service"));
  EXPECT_EQ(unit.find("StateDirectory"), std::string::npos);
  EXPECT_EQ(unit.find("Documentation"), std::string::npos);
  installation.m_StateDirectory = "nodrix";
  installation.m_Documentation = "man:nodrix(8)";
  InstallService(installation);
  unit = ReadFileText(dir.File("nodrix.service"));
  EXPECT_NE(unit.find("\nStateDirectory=nodrix\nStateDirectoryMode=0700\n"), std::string::npos);
  EXPECT_LT(unit.find("StateDirectory="), unit.find("[Install]")) << "in [Service]";
  EXPECT_NE(unit.find("[Unit]\nDescription=Vantiro Nodrix\nDocumentation=man:nodrix(8)\n"),
            std::string::npos)
      << unit;
}

// Without a helper path, no desktop entry is written. With one, install reports the entry's path
// on a second line.
TEST(SystemdUnitTest, TheHelperStartsInEveryDesktopSession) {
  TTempDir dir;
  TServiceInstallation installation{"nodrix.service", "Vantiro Nodrix", "/x", {}, dir.Path()};
  InstallService(installation);
  EXPECT_FALSE(std::filesystem::exists(dir.File("nodrix-helper.desktop"))) << "no helper";

  installation.m_HelperPath = "/opt/my apps/100%/Nodrix\\Helper$";
  EXPECT_EQ(InstallService(installation), "Installed " + dir.File("nodrix.service") +
                                              "\nThe helper starts in each desktop session: " +
                                              dir.File("nodrix-helper.desktop"));
  const std::string entry = ReadFileText(dir.File("nodrix-helper.desktop"));
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\n")) << entry;
  EXPECT_NE(entry.find("\nName=Vantiro Nodrix Helper\n"), std::string::npos) << entry;
  // Quoted; "%" doubled; "$" escaped and the backslashes doubled twice over.
  EXPECT_NE(entry.find("\nExec=\"/opt/my apps/100%%/Nodrix\\\\\\\\Helper\\\\$\"\n"),
            std::string::npos)
      << entry;

  // Uninstall removes the desktop entry even after the helper path is cleared.
  installation.m_HelperPath = "";
  EXPECT_EQ(UninstallService(installation), "Removed " + dir.File("nodrix.service"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("nodrix-helper.desktop")))
      << "removed with the service";
}

// The target folder is not created for the caller, so install throws std::runtime_error.
TEST(SystemdUnitTest, InstallIntoAMissingFolderFails) {
  TTempDir dir;
  TServiceInstallation installation{
      "nodrix.service", "Vantiro Nodrix", "/x", {}, dir.File("missing")};
  EXPECT_THROW(InstallService(installation), std::runtime_error);
}

}  // namespace
