#pragma once

#include <string_view>

#include "foundation/runtime/DateTime.h"

// A tweet's "created_at" ("Wed Aug 27 13:08:45 +0000 2008") as local time:
// six parts separated by blanks, the month's English abbreviation in any
// case, the time as hh:mm:ss; the offset is not read, the time taken as UTC.
// Anything else gives 0.
TDateTime ParseTweetTime(std::string_view text);
