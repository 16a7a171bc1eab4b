#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "foundation/json/JSON.h"
#include "users/Users.h"

// The value of a key as a JSON value of its type (a date-time as the JSON
// date-time), from any configuration store; nullptr when absent.
TJSONObjectPtr TypedConfigurationValue(const TConfiguration& store, const std::string& key);
// Stores the value with the type it has: true/false, a whole number, a
// date-time, a string, an object or an array. Anything else raises
// EUsageError with the reason.
void SetTypedConfigurationValue(TConfiguration& store, const std::string& key,
                                TJSONObjectPtr value);

// A database copy of a data folder: its users (administrator, or none when
// the settings hold no complete log-in) and its configuration values, in an
// SQLite file written through the database-backed stores.

// Writes a new copy to path: refused (EUsageError) when path exists unless
// force; the file is built beside it with mode 0600 and renamed into place
// when complete, so it never holds half a copy. Prints what it wrote.
void ExportDatabaseCopy(const std::string& path, bool force, const TUser* administrator,
                        const TConfiguration& config, const std::vector<std::string>& keys,
                        std::ostream& out);

// Reads the copy at path without writing to it and prints what it holds,
// then compares it with the data folder: the same users (name, display name,
// password hash, salt and roles of the administrator) and the same
// configuration keys with equal types and values. Prints each difference;
// returns whether there was none. A file that is not such a copy raises
// EUsageError.
bool CheckDatabaseCopy(const std::string& path, const TUser* administrator,
                       const TConfiguration& config, const std::vector<std::string>& keys,
                       std::ostream& out);
