/*
 * Reads a named option's value from an argument list. TakeCommandLineOption handles the joined
 * "name=value" form itself and passes the separate form to TakeCommandLineValue. That function
 * checks the following argument and advances the shared index.
 */
#include "foundation/misc/CommandLine.h"

bool TakeCommandLineValue(const std::vector<std::string>& arguments, size_t& index,
                          const std::string& name, std::string& value, std::string& error) {
  const size_t next = index + 1;
  if (next >= arguments.size() || arguments[next].empty()) {
    error = name + " needs a value";
    return false;
  }
  if (arguments[next].front() == '-') {
    error = name + " needs a value before \"" + arguments[next] + "\"";
    return false;
  }
  value = arguments[next];
  index = next;
  return true;
}

bool TakeCommandLineOption(const std::vector<std::string>& arguments, size_t& index,
                           const std::string& name, std::string& value, std::string& error) {
  const std::string& argument = arguments[index];
  // rfind at position 0 is a prefix test, and requiring "=" keeps "--dirs" from matching "--dir".
  if (argument.rfind(name + "=", 0) == 0) {
    value = argument.substr(name.size() + 1);
    if (value.empty()) {
      error = name + " needs a value";
    }
    return true;
  }
  if (argument != name) {
    return false;
  }
  if (!TakeCommandLineValue(arguments, index, name, value, error)) {
    // Clears value so the caller sees either a value or an error, not both.
    value.clear();
  }
  return true;
}
