#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/runtime/DateTime.h"

// Names of the files around a live event log file such as folder/event.log:
// the rolled copies are folder/event-yyyymmdd.log.

// folder + base name + "-" + the day as yyyymmdd + extension.
std::string RolledEventLogFileName(const std::string& livePath, TDateTime day);
// The existing files matching folder + base name + "-*" + extension, sorted by
// name (so rolled days come oldest first). Empty when the folder cannot be read.
std::vector<std::string> ListRolledEventLogFiles(const std::string& livePath);
// The local last-write time of a file; none when it cannot be read.
std::optional<TDateTime> FileLastWriteTime(const std::string& path);
