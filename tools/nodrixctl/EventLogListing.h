#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

class TDateTimeSettings;
class TEventLog;
class TResourceManager;

// Loads the entries of the event log files into log (which has no file of
// its own): the rolled files, then the main one, as the service does at
// start. The files are read without taking their lock, so this works while
// the service runs (it only ever appends whole lines). Lines that are not
// JSON objects are skipped as the service skips them; an object the event
// log rejects raises its error.
void LoadEventLogFiles(const std::string& mainPath, TEventLog& log);

// Writes the last `count` entries of log (all for 0), oldest first, one a
// line: the time stamp in the user's date and time notation, two blanks,
// the text in the language of languageId (an unknown text id is shown as it
// is).
void WriteEventLog(TEventLog& log, const TResourceManager& resources, int languageId,
                   const TDateTimeSettings& timeSettings, size_t count, std::ostream& out);
