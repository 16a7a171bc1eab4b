#pragma once

#include <string>
#include <vector>

// Reads the value that follows the option at arguments[index] ("--name value",
// "/PATH folder") and moves index onto it. A missing or empty value, or one
// that starts with "-" (most likely the next option, which must not become
// a folder or a file name), leaves index and sets error, naming the option.
bool TakeCommandLineValue(const std::vector<std::string>& arguments, size_t& index,
                          const std::string& name, std::string& value, std::string& error);

// Reads "--name=value" or "--name value" at arguments[index]. Returns false
// when the argument is not --name. Otherwise returns true, moves index past a
// separate value, and either sets value or sets error: "--name needs a value"
// when it is missing or empty, and the same naming the argument when the
// separate value starts with "-". "--name=-x" takes "-x" as it is.
bool TakeCommandLineOption(const std::vector<std::string>& arguments, size_t& index,
                           const std::string& name, std::string& value, std::string& error);
