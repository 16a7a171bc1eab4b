#include "foundation/misc/CommandLine.h"

bool TakeCommandLineOption(const std::vector<std::string>& arguments, size_t& index,
                           const std::string& name, std::string& value, std::string& error) {
  const std::string& argument = arguments[index];
  if (argument.rfind(name + "=", 0) == 0) {
    value = argument.substr(name.size() + 1);
  } else if (argument == name && index + 1 < arguments.size()) {
    value = arguments[++index];
  } else if (argument == name) {
    value.clear();
  } else {
    return false;
  }
  if (value.empty()) {
    error = name + " needs a value";
  }
  return true;
}
