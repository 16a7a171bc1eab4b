#pragma once

#include <string>
#include <vector>

#include "platform/PlatformPower.h"

enum class TServiceCommand { scRun, scInstall, scUninstall, scHelp, scVersion };

// Everything the nodrix command line fixes before the service object exists.
struct TServiceOptions {
  TServiceCommand m_Command = TServiceCommand::scRun;
  std::string m_DataDir;  // always ends with "/"
  TPowerMode m_PowerMode = TPowerMode::pmSystem;
  std::string m_UnitDir;  // install/uninstall: empty for the system's folder
};

constexpr const char* kDefaultDataDir = "/var/lib/vantiro-nodrix/";

// Parses the arguments after the program name. powerFromEnvironment is the
// value of NODRIX_POWER (empty when unset); an option on the command line
// wins over it. On a bad command line returns false with the reason.
bool ParseCommandLine(const std::vector<std::string>& arguments,
                      const std::string& powerFromEnvironment, TServiceOptions& options,
                      std::string& error);

const char* UsageText();
