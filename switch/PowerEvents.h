#pragma once

#include <string>

class IPowerBackend;

// The event-log key of a power action ("log-event.action.shutdown", ...).
// Where the backend only records the action, the key + ".dryrun", whose text
// says "(dry run)": the log never claims the computer went down when it did
// not. Stored entries keep their key, so older ones read as they always did.
std::string PowerEventId(const std::string& id, const IPowerBackend& power);
