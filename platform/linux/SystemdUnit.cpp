#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/PlatformServiceHost.h"
#include "platform/linux/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSystemUnitDir = "/etc/systemd/system";
constexpr const char* kSystemAutostartDir = "/etc/xdg/autostart";
constexpr const char* kAutostartName = "nodrix-helper.desktop";

// One ExecStart= word: quoted, with systemd's specifier and variable
// characters escaped, so a data folder with blanks or "%" survives.
std::string QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    switch (c) {
      case '"':
      case '\\':
        quoted += '\\';
        quoted += c;
        break;
      case '%':
        quoted += "%%";
        break;
      case '$':
        quoted += "$$";
        break;
      default:
        quoted += c;
    }
  }
  return quoted + "\"";
}

// One path of a path list (ReadWritePaths=): quoted, "%" doubled.
std::string QuotePath(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
    } else if (c == '%') {
      quoted += '%';
    }
    quoted += c;
  }
  return quoted + "\"";
}

bool InsideAny(const std::string& path, std::initializer_list<const char*> folders) {
  for (const std::string folder : folders) {
    if (path == folder || path.starts_with(folder + "/")) {
      return true;
    }
  }
  return false;
}

// The sandbox: the service reads the system, writes only its own folders,
// and sees neither the users' home folders nor the system's temporary ones,
// unless one of its own paths lies there (a build tree in a home folder).
std::string SandboxText(const TServiceInstallation& installation) {
  std::vector<std::string> paths = installation.m_ReadPaths;
  paths.push_back(installation.m_ExecutablePath);
  paths.insert(paths.end(), installation.m_WritablePaths.begin(),
               installation.m_WritablePaths.end());
  bool inHome = false;
  bool inTemp = false;
  for (const std::string& path : paths) {
    inHome = inHome || InsideAny(path, {"/home", "/root", "/run/user"});
    inTemp = inTemp || InsideAny(path, {"/tmp", "/var/tmp"});
  }
  std::string text = "NoNewPrivileges=yes\nProtectSystem=strict\n";
  for (const std::string& path : installation.m_WritablePaths) {
    text += "ReadWritePaths=" + QuotePath(path) + "\n";
  }
  text += inHome ? "ProtectHome=read-only\n" : "ProtectHome=yes\n";
  if (!inTemp) {
    text += "PrivateTmp=yes\n";
  }
  // Sockets: the web server and the peers (IPv4, IPv6), D-Bus and sd_notify
  // (Unix), the socket table and the interface list (netlink).
  return text +
         "PrivateDevices=yes\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelModules=yes\n"
         "ProtectKernelLogs=yes\n"
         "ProtectControlGroups=yes\n"
         "ProtectClock=yes\n"
         "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
         "RestrictNamespaces=yes\n"
         "RestrictRealtime=yes\n"
         "RestrictSUIDSGID=yes\n"
         "LockPersonality=yes\n"
         "MemoryDenyWriteExecute=yes\n"
         "SystemCallArchitectures=native\n";
}

std::string UnitText(const TServiceInstallation& installation) {
  std::string exec = QuoteExecArgument(installation.m_ExecutablePath);
  for (const auto& argument : installation.m_Arguments) {
    exec += ' ';
    exec += QuoteExecArgument(argument);
  }
  std::string text = "[Unit]\nDescription=" + installation.m_Description + "\n";
  if (!installation.m_Documentation.empty()) {
    text += "Documentation=" + installation.m_Documentation + "\n";
  }
  text +=
      "Wants=network-online.target\n"
      "After=network-online.target\n"
      "\n"
      "[Service]\n"
      "Type=notify\n"
      "ExecStart=" +
      exec +
      "\n"
      "Restart=on-failure\n"
      // The service ends within 20 s of SIGTERM (its own stop budget).
      "TimeoutStopSec=30\n"
      "UMask=0077\n";
  if (!installation.m_RuntimeDirectory.empty()) {
    text += "RuntimeDirectory=" + installation.m_RuntimeDirectory + "\nRuntimeDirectoryMode=0755\n";
  }
  if (!installation.m_StateDirectory.empty()) {
    text += "StateDirectory=" + installation.m_StateDirectory + "\nStateDirectoryMode=0700\n";
  }
  return text + SandboxText(installation) +
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

// The Exec= value of a desktop entry: the program quoted, the characters
// that are special inside quotes escaped with a backslash, every backslash
// doubled once more for the entry's string value, and "%" (field codes)
// doubled: a\b$ becomes "a\\\\b\\$".
std::string DesktopExecValue(const std::string& program) {
  std::string quoted = "\"";
  for (char c : program) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  return quoted + "\"";
}

std::string AutostartText(const TServiceInstallation& installation) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         installation.m_Description +
         " Helper\n"
         "Comment=Shows whether the service runs and counts down before a switch acts\n"
         "Exec=" +
         DesktopExecValue(installation.m_HelperPath) +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n";
}

// systemctl is only asked when the unit goes into the system's own folder
// of a machine that runs systemd; a unit written elsewhere is left as it is.
bool ManagesSystemd(const TServiceInstallation& installation) {
  return installation.m_UnitDir.empty() && fs::exists("/run/systemd/system");
}

void Systemctl(std::initializer_list<const char*> arguments) {
  std::vector<char*> argv{const_cast<char*>("systemctl")};
  for (const char* argument : arguments) {
    argv.push_back(const_cast<char*>(argument));
  }
  argv.push_back(nullptr);
  const pid_t pid = SpawnProcess("systemctl", argv.data());
  if (pid < 0) {
    throw std::runtime_error("cannot run systemctl");
  }
  if (WaitForProcess(pid) != 0) {
    throw std::runtime_error(std::string("systemctl ") + *arguments.begin() + " failed");
  }
}

std::string UnitPath(const TServiceInstallation& installation) {
  const std::string dir = installation.m_UnitDir.empty() ? kSystemUnitDir : installation.m_UnitDir;
  return (fs::path(dir) / installation.m_UnitName).string();
}

std::string AutostartPath(const TServiceInstallation& installation) {
  const std::string dir =
      installation.m_UnitDir.empty() ? kSystemAutostartDir : installation.m_UnitDir;
  return (fs::path(dir) / kAutostartName).string();
}

// Readable by everyone, replaced in one step.
void WriteFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      throw std::runtime_error("cannot write " + temp + ": " + std::strerror(errno));
    }
  }
  chmod(temp.c_str(), 0644);
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp);
    throw std::runtime_error("cannot write " + path + ": " + ec.message());
  }
}

void RemoveFile(const std::string& path) {
  std::error_code ec;
  if (!fs::remove(path, ec) && ec) {
    throw std::runtime_error("cannot remove " + path + ": " + ec.message());
  }
}

// The helper's autostart entry, when there is a helper; a line for the user.
std::string InstallHelper(const TServiceInstallation& installation) {
  if (installation.m_HelperPath.empty()) {
    return "";
  }
  const std::string path = AutostartPath(installation);
  fs::create_directories(fs::path(path).parent_path());
  WriteFile(path, AutostartText(installation));
  return "\nThe helper starts in each desktop session: " + path;
}

}  // namespace

std::string InstallService(const TServiceInstallation& installation) {
  const std::string path = UnitPath(installation);
  WriteFile(path, UnitText(installation));
  const std::string helper = InstallHelper(installation);
  if (ManagesSystemd(installation)) {
    Systemctl({"daemon-reload"});
    Systemctl({"enable", installation.m_UnitName.c_str()});
    return "Installed and enabled " + path + "; start it with: systemctl start " +
           installation.m_UnitName + helper;
  }
  return "Installed " + path + helper;
}

std::string UninstallService(const TServiceInstallation& installation) {
  const std::string path = UnitPath(installation);
  if (!fs::exists(path)) {
    return installation.m_UnitName + " is not installed (" + path + " does not exist)";
  }
  const bool systemd = ManagesSystemd(installation);
  if (systemd) {
    Systemctl({"disable", "--now", installation.m_UnitName.c_str()});
  }
  RemoveFile(path);
  // Whatever the helper's path now: an entry left behind would start a
  // helper for a service that is gone.
  RemoveFile(AutostartPath(installation));
  if (systemd) {
    Systemctl({"daemon-reload"});
  }
  return "Removed " + path;
}

std::string ExecutablePath() {
  std::error_code ec;
  const fs::path path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}
