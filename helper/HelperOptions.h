#pragma once

#include <optional>
#include <string>
#include <vector>

// The port the service listens on when nothing else says otherwise.
constexpr int kDefaultServicePort = 2388;

// The helper's command line.
struct THelperOptions {
  bool m_Open = false;        // "/open" first, or "--open": open the web interface and end
  std::optional<int> m_Port;  // "--port N"
  std::string m_RuntimeDir =
      "/run/nodrix";  // "--runtime-dir DIR": where the service's port file is
};

// Arguments without the program name. Unknown arguments are ignored: the
// helper runs as the tray program whatever else it is given. Returns false
// with a message in error for "--port" without a number from 1 to 65535 or an
// option without its value.
bool ParseHelperOptions(const std::vector<std::string>& args, THelperOptions& options,
                        std::string& error);

// The text "--version" or "--help" (also "-h") anywhere on the command line
// asks for, printed instead of running; none for a command line without them.
std::optional<std::string> HelperInfoText(const std::vector<std::string>& args);

const char* HelperUsageText();

// "--port", else the number in the file "port" of the service's runtime
// folder (world-readable; the service's data folder is private to it), else
// the default port.
int DiscoverServicePort(const THelperOptions& options);

// A port number from 1 to 65535, blanks around it allowed.
std::optional<int> ParsePort(const std::string& text);
