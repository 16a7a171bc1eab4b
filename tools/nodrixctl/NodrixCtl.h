#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// nodrixctl: the offline administration tool for a data folder. Runs one
// command and returns the exit code: 0 on success, 2 for bad arguments, a
// missing file or a file that is not in the expected format, 1 for other
// failures. Normal output goes to out, messages to err.
int RunNodrixCtl(const std::vector<std::string>& arguments, const char* keyFileEnvironment,
                 std::ostream& out, std::ostream& err);
