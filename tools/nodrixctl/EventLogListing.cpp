/*
 * Reads the service's event log files into a TEventLog and prints its entries as text.
 * AddFileEntries parses each line of a file into one array shared by all files. LoadEventLogFiles
 * fills that array from the rolled files, then the main file, and gives it to the log in a single
 * call. WriteEventLog walks the tail of the log and renders each entry in the chosen language and
 * date notation.
 */
#include "tools/nodrixctl/EventLogListing.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "foundation/eventlog/EventLog.h"
#include "foundation/eventlog/EventLogFiles.h"
#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/io/FileErrors.h"
#include "foundation/json/JSON.h"

namespace {

void AddFileEntries(const std::string& path, TJSONObject& entries) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened stops the whole load with the open error for its path.
  if (!file) {
    ThrowOpenError(path, errno);
  }
  std::string line;
  while (std::getline(file, line)) {
    // A line ParseEventLogLine cannot use yields nothing and is dropped.
    if (TJSONObjectPtr value = ParseEventLogLine(line)) {
      entries.AddArrayItem(std::move(value));
    }
  }
}

// The stamp's notation, also for the date-times inside the text.
std::string DateTimeText(const TDateTimeSettings& timeSettings, TDateTime value) {
  return timeSettings.FormatDate(value) + " " + timeSettings.FormatTime(value);
}

std::string EntryText(const TEventLogEntry& entry, const TResourceManager& resources,
                      int languageId, const TDateTimeSettings& timeSettings) {
  try {
    // The message id picks the localized template, and date-times inside it use the same notation
    // as the time stamp.
    return entry.FormatText(
        resources.GetString(entry.MessageId(), languageId),
        [&timeSettings](TDateTime value) { return DateTimeText(timeSettings, value); });
  } catch (const EResNotFound&) {
    // A message id with no text in the resources is printed as the id itself.
    return entry.MessageId();
  }
}

}  // namespace

void LoadEventLogFiles(const std::string& mainPath, TEventLog& log) {
  TJSONObjectPtr entries = TJSONObject::CreateArray();
  for (const std::string& rolled : ListRolledEventLogFiles(mainPath)) {
    AddFileEntries(rolled, *entries);
  }
  if (std::filesystem::exists(mainPath)) {
    AddFileEntries(mainPath, *entries);
  }
  log.LoadFromJSON(*entries);
}

void WriteEventLog(TEventLog& log, const TResourceManager& resources, int languageId,
                   const TDateTimeSettings& timeSettings, size_t count, std::ostream& out) {
  // The guard is held for the whole walk over the entries.
  TEventLog::TWalkGuard guard(log);
  const size_t total = static_cast<size_t>(log.Count());
  // Start index: all entries when count is 0 or above the total, else the last count entries; with
  // 10 entries and count 3, i runs 7, 8, 9.
  for (size_t i = count == 0 || count > total ? 0 : total - count; i < total; ++i) {
    const TEventLogEntry& entry = log.Items(static_cast<int>(i));
    out << DateTimeText(timeSettings, entry.Timestamp()) << "  "
        << EntryText(entry, resources, languageId, timeSettings) << "\n";
  }
}
