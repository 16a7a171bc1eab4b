#pragma once

#include <string>
#include <vector>

#include "config/DataFiles.h"
#include "platform/PlatformPower.h"

enum class TServiceCommand { scRun, scInstall, scUninstall, scHelp, scVersion };

// Everything the nodrix command line fixes before the service object exists.
struct TServiceOptions {
  TServiceCommand m_Command = TServiceCommand::scRun;
  std::string m_DataDir;  // always ends with "/"
  TPowerMode m_PowerMode = TPowerMode::pmSystem;
  std::string m_KeyFile;  // pass phrase of the data files; empty for the built-in one
  std::string m_UnitDir;  // install/uninstall: empty for the system's folder
  std::string m_WebDir;   // the web interface's documents; empty: DefaultWebDir()
  // Where the port file goes (--runtime-dir, else systemd's
  // RUNTIME_DIRECTORY); empty: no port file.
  std::string m_RuntimeDir;
};

// The web folder beside the program: <program folder>/../web in a build
// tree, else <program folder>/../share/nodrix/web as installed.
std::string DefaultWebDir(const std::string& executablePath);

// The tray helper: NodrixHelper beside the program as installed, else
// <program folder>/../helper/NodrixHelper in a build tree; empty when there is
// neither.
std::string DefaultHelperPath(const std::string& executablePath);

// The environment variables that stand in for options (empty when unset):
// NODRIX_POWER, NODRIX_KEY_FILE and RUNTIME_DIRECTORY (set by systemd from
// the unit's RuntimeDirectory; of several folders the first counts), and the
// data folder without --data-dir (DefaultDataDir()). An option on the command
// line wins.
struct TServiceEnvironment {
  std::string m_Power;
  std::string m_KeyFile;
  std::string m_RuntimeDirectory{};
  std::string m_DefaultDataDir = kDefaultDataDir;
};

// Parses the arguments after the program name. On a bad command line returns
// false with the reason.
bool ParseCommandLine(const std::vector<std::string>& arguments,
                      const TServiceEnvironment& environment, TServiceOptions& options,
                      std::string& error);

const char* UsageText();
