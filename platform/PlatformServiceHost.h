#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TLogger;

// What the service host calls while the program runs as a service.
struct TServiceHandlers {
  std::function<bool()> m_Start;     // true when the service started
  std::function<void()> m_Stop;      // asked to stop (SIGTERM, SIGINT)
  std::function<void()> m_Shutdown;  // the machine is shutting down
};

// Runs the program as a foreground service under the platform's service
// manager. Create it first thing in main(), before any other thread exists:
// the host takes over the stop signals for the whole process and makes every
// file the process creates private to its user.
class IServiceHost {
 public:
  virtual ~IServiceHost() = default;
  // Starts the service, reports readiness, waits for a stop request or a
  // system shutdown and runs the matching handler. Returns the exit code.
  virtual int Run(const TServiceHandlers& handlers, TLogger& logger) = 0;
};

std::unique_ptr<IServiceHost> CreateServiceHost();

// Registration with the service manager ("nodrix install" / "uninstall").
struct TServiceInstallation {
  std::string m_UnitName;                // "nodrix.service"
  std::string m_Description;             // "Vantiro Nodrix"
  std::string m_ExecutablePath;          // absolute path of the program
  std::vector<std::string> m_Arguments;  // arguments of the service's start
  std::string m_UnitDir;                 // empty: the system's unit folder
  std::string m_Documentation{};         // "man:nodrix(8)"; empty: none
  // A folder under /run that systemd makes for the service, readable by all
  // (its path reaches the service as RUNTIME_DIRECTORY); empty: none.
  std::string m_RuntimeDirectory{};
  // A folder under /var/lib that systemd makes for the service, private to
  // it (mode 0700): its data folder; empty: none.
  std::string m_StateDirectory{};
  // The service sees the system read-only: the folders it writes besides its
  // runtime and state folders (a data folder named on the command line).
  std::vector<std::string> m_WritablePaths{};
  // What it reads besides its program and the system (a key file, a web
  // folder), kept reachable where the unit hides the home and temporary folders.
  std::vector<std::string> m_ReadPaths{};
  // The tray helper, started in every desktop session through an XDG
  // autostart entry (/etc/xdg/autostart, or beside the unit when m_UnitDir is
  // set); empty: no entry.
  std::string m_HelperPath{};
};

// Both return a line for the user and raise std::runtime_error on failure.
std::string InstallService(const TServiceInstallation& installation);
std::string UninstallService(const TServiceInstallation& installation);

// Absolute path of the running program.
std::string ExecutablePath();
