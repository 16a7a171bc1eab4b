/*
 * Reads the helper's command line into THelperOptions and finds the service's port: an explicit
 * --port first, then the runtime folder's "port" file, then kDefaultServicePort, with every port
 * text going through ParsePort.
 */
#include "helper/HelperOptions.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/misc/Diagnostics.h"

std::optional<int> ParsePort(const std::string& text) {
  // Only blanks at the two ends are cut, so " 80 " parses but "8 0" does not.
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return std::nullopt;
  }
  int port = 0;
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  const auto [next, problem] = std::from_chars(begin, end, port);
  // "12ab" stops at 'a', so next != end; "0" and "65536" parse but fail the range check.
  if (problem != std::errc() || next != end || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

bool ParseHelperOptions(const std::vector<std::string>& args, THelperOptions& options,
                        std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "/open" counts only as the first argument, while "--open" counts anywhere.
    if ((arg == "/open" && i == 0) || arg == "--open") {
      options.m_Open = true;
    } else if (arg == "--port" || arg == "--runtime-dir") {
      if (i + 1 == args.size()) {
        error = arg + " needs a value";
        return false;
      }
      // The next argument is taken as the value whatever it looks like, and the loop then skips
      // it.
      const std::string& value = args[++i];
      if (arg == "--runtime-dir") {
        options.m_RuntimeDir = value;
      } else if (!(options.m_Port = ParsePort(value))) {
        error = "--port needs a number from 1 to 65535, not \"" + value + "\"";
        return false;
      }
    }
  }
  return true;
}

std::optional<std::string> HelperInfoText(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--version") {
      return "NodrixHelper " + TDiagnostics::GetBuildVersion() + "\n";
    }
    if (arg == "--help" || arg == "-h") {
      return HelperUsageText();
    }
  }
  return std::nullopt;
}

const char* HelperUsageText() {
  return "Usage: NodrixHelper [/open | --open] [--port N] [--runtime-dir DIR]\n"
         "       NodrixHelper --version | --help\n";
}

int DiscoverServicePort(const THelperOptions& options) {
  if (options.m_Port) {
    return *options.m_Port;
  }
  // A missing file leaves the stream failed, so the check below falls through to the default; an
  // empty file reads as "", which ParsePort rejects.
  std::ifstream file(std::filesystem::path(options.m_RuntimeDir) / "port");
  std::stringstream text;
  text << file.rdbuf();
  if (file) {
    if (std::optional<int> port = ParsePort(text.str())) {
      return *port;
    }
  }
  return kDefaultServicePort;
}
