#pragma once

#include <string>
#include <vector>

// Reads "--name=value" or "--name value" at arguments[index]. Returns false
// when the argument is not --name. Otherwise returns true, moves index past a
// separate value, and either sets value or, when the value is missing or
// empty, error ("--name needs a value").
bool TakeCommandLineOption(const std::vector<std::string>& arguments, size_t& index,
                           const std::string& name, std::string& value, std::string& error);
