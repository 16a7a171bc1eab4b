#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// nodrixctl: the offline administration tool for a data folder. Runs one
// command and returns the exit code: 0 on success; 2 for bad arguments, a
// missing file, a file that is not in the expected format (or not readable
// with the key), a value the service could not load, or a data folder that is
// in use by the service or cannot be opened; 1 for other failures. Input (the
// password of set-password) comes from in, normal output goes to out,
// messages to err.
int RunNodrixCtl(const std::vector<std::string>& arguments, const char* keyFileEnvironment,
                 std::istream& in, std::ostream& out, std::ostream& err);
