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

std::string UnitText(const TServiceInstallation& installation) {
  std::string exec = QuoteExecArgument(installation.m_ExecutablePath);
  for (const auto& argument : installation.m_Arguments) {
    exec += ' ';
    exec += QuoteExecArgument(argument);
  }
  std::string runtimeDirectory;
  if (!installation.m_RuntimeDirectory.empty()) {
    runtimeDirectory =
        "RuntimeDirectory=" + installation.m_RuntimeDirectory + "\nRuntimeDirectoryMode=0755\n";
  }
  return "[Unit]\n"
         "Description=" +
         installation.m_Description +
         "\n"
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
         "UMask=0077\n" +
         runtimeDirectory +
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
