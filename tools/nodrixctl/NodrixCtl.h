#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The environment variables nodrixctl reads (NODRIX_KEY_FILE is
// kKeyFileEnvironment of foundation/io/PassPhrase.h).
inline constexpr const char* kUrlEnvironment = "NODRIX_URL";
inline constexpr const char* kTokenEnvironment = "NODRIX_TOKEN";

// Their values; null for a variable that is not set.
struct TCtlEnvironment {
  const char* m_KeyFile = nullptr;
  const char* m_Url = nullptr;
  const char* m_Token = nullptr;
};

// nodrixctl: the administration tool of a data folder (offline commands)
// and of a running service (online commands, through its JSON API). Runs
// one command and returns the exit code: 0 on success; 2 for bad arguments,
// a missing file, a file that is not in the expected format (or not
// readable with the key), a value the service could not load, or a data
// folder that is in use by the service or cannot be opened; 1 for other
// failures (a service that is not running or answers with an error among
// them). Input (the password of set-password) comes from in, normal output
// goes to out, messages to err.
int RunNodrixCtl(const std::vector<std::string>& arguments, const TCtlEnvironment& environment,
                 std::istream& in, std::ostream& out, std::ostream& err);
