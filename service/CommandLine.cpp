/*
 * Turns the service's arguments and environment into TServiceOptions and finds the default web and
 * helper paths next to the program. ParseCommandLine starts from the environment's values and lets
 * each recognised argument override them; the power mode text is validated once, after the loop.
 * UsageText describes the same options, so a change to one belongs in the other.
 */
#include "service/CommandLine.h"

#include <filesystem>

#include "foundation/misc/CommandLine.h"
#include "foundation/misc/TextUtils.h"
#include "foundation/runtime/TextCase.h"

bool ParseCommandLine(const std::vector<std::string>& arguments,
                      const TServiceEnvironment& environment, TServiceOptions& options,
                      std::string& error) {
  // Resetting first means a reused options object keeps nothing from an earlier call.
  options = TServiceOptions();
  options.m_DataDir = environment.m_DefaultDataDir;
  options.m_KeyFile = environment.m_KeyFile;
  // Of a colon-separated list only the first folder counts: "/run/nodrix:/run/other" gives
  // "/run/nodrix"; without a colon find returns npos and substr keeps the whole string.
  options.m_RuntimeDir =
      environment.m_RuntimeDirectory.substr(0, environment.m_RuntimeDirectory.find(':'));
  // Kept as text and parsed after the loop, so a later --power replaces the environment's value
  // and only the last one given is checked.
  std::string power = environment.m_Power;
  size_t i = 0;
  // "/PATH <folder>" as the first two arguments names the data folder.
  if (!arguments.empty() && UpperCase(arguments[0]) == "/PATH") {
    std::string folder;
    if (!TakeCommandLineValue(arguments, i, "/PATH", folder, error)) {
      return false;
    }
    options.m_DataDir = WithTrailingSlash(folder);
    i = 2;
  }
  // The loop ends once error is set, so the first problem found is the one reported.
  for (; i < arguments.size() && error.empty(); ++i) {
    const std::string& argument = arguments[i];
    std::string value;
    if (TakeCommandLineOption(arguments, i, "--data-dir", value, error)) {
      options.m_DataDir = WithTrailingSlash(value);
    } else if (TakeCommandLineOption(arguments, i, "--power", value, error)) {
      power = value;
    } else if (TakeCommandLineOption(arguments, i, "--key-file", value, error)) {
      options.m_KeyFile = value;
    } else if (TakeCommandLineOption(arguments, i, "--unit-dir", value, error)) {
      options.m_UnitDir = value;
    } else if (TakeCommandLineOption(arguments, i, "--web-dir", value, error)) {
      options.m_WebDir = value;
    } else if (TakeCommandLineOption(arguments, i, "--runtime-dir", value, error)) {
      options.m_RuntimeDir = value;
    } else if (argument == "install" && i == 0) {
      options.m_Command = TServiceCommand::scInstall;
    } else if (argument == "uninstall" && i == 0) {
      options.m_Command = TServiceCommand::scUninstall;
    } else if (argument == "--help" || argument == "-h") {
      options.m_Command = TServiceCommand::scHelp;
    } else if (argument == "--version") {
      options.m_Command = TServiceCommand::scVersion;
    } else {
      error = "unknown argument \"" + argument + "\"";
    }
  }
  // Skipped when neither environment nor options gave a power, leaving pmSystem; it also checks
  // NODRIX_POWER, so "maybe" there fails the parse.
  if (error.empty() && !power.empty() && !ParsePowerMode(power, options.m_PowerMode)) {
    error = "unknown power mode \"" + power + "\" (use dry-run or system)";
  }
  return error.empty();
}

std::string DefaultWebDir(const std::string& executablePath) {
  namespace fs = std::filesystem;
  // For /opt/nodrix/bin/nodrix this gives /opt/nodrix/web when that is a folder, else
  // /opt/nodrix/share/nodrix/web, returned whether or not it exists.
  const fs::path programFolder = fs::path(executablePath).parent_path();
  const fs::path beside = programFolder / ".." / "web";
  if (fs::is_directory(beside)) {
    return fs::weakly_canonical(beside).string();
  }
  return fs::weakly_canonical(programFolder / ".." / "share" / "nodrix" / "web").string();
}

std::string DefaultHelperPath(const std::string& executablePath) {
  namespace fs = std::filesystem;
  const fs::path programFolder = fs::path(executablePath).parent_path();
  for (const fs::path& helper :
       {programFolder / "NodrixHelper", programFolder / ".." / "helper" / "NodrixHelper"}) {
    // The error_code overloads turn an unreadable candidate into a miss instead of an exception.
    std::error_code error;
    if (fs::is_regular_file(helper, error)) {
      return fs::weakly_canonical(helper, error).string();
    }
  }
  return "";
}

const char* UsageText() {
  return "Usage:\n"
         "  nodrix [/PATH <folder>] [--data-dir <folder>] [--power=dry-run|system]\n"
         "         [--web-dir <folder>] [--key-file <file>] [--runtime-dir <folder>]\n"
         "      Runs the service in the foreground until SIGTERM or SIGINT.\n"
         "  nodrix install [--data-dir <folder>] [--power=...] [--unit-dir <folder>]\n"
         "      Writes the systemd unit nodrix.service (and enables it when the unit\n"
         "      goes into the system's folder).\n"
         "  nodrix uninstall [--unit-dir <folder>]\n"
         "      Stops, disables and removes the unit.\n"
         "  nodrix --version | --help\n"
         "\n"
         "Options:\n"
         "  --data-dir <folder>   data folder (default /var/lib/nodrix/, or\n"
         "                        /var/lib/vantiro-nodrix/ while only that one exists)\n"
         "  --power=dry-run       record power actions in power-actions.log instead of\n"
         "                        executing them (also NODRIX_POWER=dry-run)\n"
         "  --power=system        carry power actions out (the default)\n"
         "  --web-dir <folder>    pages of the web interface (default: the web folder\n"
         "                        beside the program, or ../share/nodrix/web)\n"
         "  --key-file <file>     pass phrase of the encrypted data files (also\n"
         "                        NODRIX_KEY_FILE; default: the built-in one)\n"
         "  --runtime-dir <dir>   the folder of the file \"port\" that holds the port of\n"
         "                        the web interface, readable by every user for the\n"
         "                        helpers (default: $RUNTIME_DIRECTORY, which\n"
         "                        the installed unit sets to /run/nodrix; none: no file)\n";
}
