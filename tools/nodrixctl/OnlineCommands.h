#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/nodrixctl/ApiClient.h"

// The commands that work through the JSON API of a running service:
// "status", "switch list|add|rm", "shutdown", "reboot", "sleep",
// "hibernate", "cancel", "wake", "token add|list|rm". Runs the command called name
// (with its second word, "switch add") and returns true, or returns false
// when name is none of them. Each command checks its arguments first
// (raising EUsageError), then asks connect for the client of the service,
// so that bad arguments never need a running service.
bool RunOnlineCommand(const std::string& name, const std::vector<std::string>& arguments,
                      const std::function<TApiClient()>& connect, std::ostream& out);
