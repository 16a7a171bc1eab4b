#include "foundation/eventlog/EventLog.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/eventlog/EventLogFiles.h"
#include "foundation/io/FileErrors.h"

namespace fs = std::filesystem;

namespace {

// Rolled files and entries are kept for this many whole days.
constexpr int64_t kKeptDays = 30;

bool IsOlderThanKeptDays(TDateTime then, TDateTime now) {
  return MillisecondsBetween(then, now) / MSecsPerDay > kKeptDays;
}

// A later entry compares as smaller: the list's sorted Add inserts before the
// first entry that is not older, which keeps ascending time order and puts a
// new entry before those of the same time.
int CompareByTimestamp(const TEventLogEntry& a, const TEventLogEntry& b) {
  if (a.Timestamp() > b.Timestamp()) {
    return -1;
  }
  return a.Timestamp() < b.Timestamp() ? 1 : 0;
}

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

std::unique_ptr<TEventLogEntry> EntryFromJSON(const TJSONObject& json) {
  auto entry =
      std::make_unique<TEventLogEntry>("", TLogSeverityLevel::slNormal, TLogCategory::lcApp, 0);
  entry->LoadFromJSON(json);
  return entry;
}

// Appends the content of from to to, starting on a line of its own.
bool AppendFileContent(const std::string& from, const std::string& to) {
  std::ifstream source(from, std::ios::binary);
  std::fstream target(to, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate);
  if (!source || !target) {
    return false;
  }
  if (target.tellp() > 0) {
    target.seekg(-1, std::ios::end);
    if (target.get() != '\n') {
      target.seekp(0, std::ios::end);
      target << "\r\n";
    }
  }
  target.seekp(0, std::ios::end);
  target << source.rdbuf();
  target.flush();
  return static_cast<bool>(target);
}

}  // namespace

TEventLog::TEventLog(const TClock& clock) : m_Clock(clock) {
  m_Events.SetComparator(CompareByTimestamp);
  m_Events.SetSorted(true);
  SetCurrentDay(m_Clock.Now());
}

TEventLog::~TEventLog() = default;

TEventLogEntryPtr TEventLog::New(std::string messageId, TLogCategory category,
                                 TLogSeverityLevel severity) const {
  return New(std::move(messageId), m_Clock.Now(), category, severity);
}

TEventLogEntryPtr TEventLog::New(std::string messageId, TDateTime timestamp, TLogCategory category,
                                 TLogSeverityLevel severity) const {
  return std::make_unique<TEventLogEntry>(std::move(messageId), severity, category, timestamp);
}

void TEventLog::Log(TEventLogEntryPtr entry) {
  if (!entry) {
    return;
  }
  TModificationGuard guard(m_Events);
  // Taken before the entry joins the list: dropping old entries below may
  // free it.
  const std::string line = entry->SaveToJSON()->Serialize();
  m_Events.Add(std::move(entry));
  if (!IsEnabled()) {
    return;
  }
  const TDateTime now = m_Clock.Now();
  if (now > m_CurrentDateEnd || now < m_CurrentDateStart) {
    LogText(TLevel::INFO(), "Rolling event log...");
    RollFile(now);
    SetCurrentDay(now);
    DeleteOldFiles(now);
    DropOldEntries(now);
  }
  WriteLine(line);
}

std::string TEventLog::FilePath() const {
  TModificationGuard guard(m_Events);
  return m_File ? m_File->FilePath() : std::string();
}

void TEventLog::SetFilePath(const std::string& path) {
  TModificationGuard guard(m_Events);
  m_File.reset();
  if (!IsEnabled() || path.empty()) {
    return;
  }
  auto file = std::make_unique<TDataFile>(path);
  file->OpenForAppend();
  m_File = std::move(file);
}

void TEventLog::LoadFromFile(const std::string& path) {
  TDataFile file(path);
  file.OpenForRead();
  std::string line;
  while (file.ReadLine(line)) {
    if (TJSONObjectPtr value = ParseEventLogLine(line)) {
      m_Events.Add(EntryFromJSON(*value));
    }
  }
}

TJSONObjectPtr ParseEventLogLine(const std::string& line) {
  if (IsBlank(line)) {
    return nullptr;
  }
  TJSONObjectPtr value;
  try {
    value = TJSONObject::Parse(line);
  } catch (const JSONException&) {
    return nullptr;
  }
  return value && value->IsObject() ? std::move(value) : nullptr;
}

void TEventLog::InitialRollFile() {
  TModificationGuard guard(m_Events);
  const TDateTime now = m_Clock.Now();
  SetCurrentDay(now);
  if (!IsEnabled() || !m_File) {
    return;
  }
  const std::optional<TDateTime> lastWrite = FileLastWriteTime(m_File->FilePath());
  if (lastWrite && *lastWrite < m_CurrentDateStart) {
    LogText(TLevel::INFO(), "Rolling event log...");
    RollFile(now);
  }
  DeleteOldFiles(now);
}

void TEventLog::ClearLog() {
  TModificationGuard guard(m_Events);
  m_Events.Clear();
  if (!IsEnabled() || !m_File) {
    return;
  }
  LogText(TLevel::DEBUG(), "Clear all files");
  m_File->Close();
  DeleteAllFiles();
  ReopenFile();
}

void TEventLog::Disable() {
  TModificationGuard guard(m_Events);
  m_Enabled.SetValue(false);
  m_File.reset();
}

TJSONObjectPtr TEventLog::SaveToJSON() const {
  TModificationGuard guard(m_Events);
  TJSONObjectPtr array = TJSONObject::CreateArray();
  for (int i = 0; i < m_Events.Count(); ++i) {
    array->AddArrayItem(m_Events.GetItem(i)->SaveToJSON());
  }
  return array;
}

void TEventLog::LoadFromJSON(const TJSONObject& json) {
  if (!json.IsArray()) {
    return;
  }
  std::vector<TEventLogEntryPtr> entries;
  for (int i = 0; i < json.Count(); ++i) {
    const TJSONObject& item = json.GetArrayItem(i);
    if (item.IsObject()) {
      entries.push_back(EntryFromJSON(item));
    }
  }
  TModificationGuard guard(m_Events);
  m_Events.Clear();
  for (TEventLogEntryPtr& entry : entries) {
    m_Events.Add(std::move(entry));
  }
}

void TEventLog::SetCurrentDay(TDateTime now) {
  m_CurrentDateStart = DateOf(now);
  m_CurrentDateEnd = IncMilliseconds(m_CurrentDateStart, MSecsPerDay - 1);
}

void TEventLog::WriteLine(const std::string& line) {
  if (!m_File) {
    return;
  }
  try {
    m_File->WriteLine(line);
  } catch (const EFileError& e) {
    // The history must never stop the caller (a power action follows some
    // events); the entry is still in memory.
    LogText(TLevel::ERROR(),
            "Could not write event log " + m_File->FilePath() + ": " + DescribeException(e));
  }
}

void TEventLog::ReopenFile() {
  try {
    m_File->OpenForAppend();
  } catch (const EFileError& e) {
    LogText(TLevel::ERROR(),
            "Could not open event log " + m_File->FilePath() + ": " + DescribeException(e));
    m_File.reset();
  }
}

void TEventLog::RollFile(TDateTime now) {
  if (!m_File) {
    return;
  }
  m_File->Close();
  const std::string livePath = m_File->FilePath();
  MoveToRolledFile(livePath, RolledEventLogFileName(livePath, DateOf(now) - 1));
  ReopenFile();
}

void TEventLog::MoveToRolledFile(const std::string& livePath, const std::string& rolledPath) {
  LogText(TLevel::INFO(), "Renaming " + livePath + " to " + rolledPath + " ...");
  std::error_code ec;
  if (fs::exists(rolledPath, ec)) {
    // Only when the clock stepped back over midnight: the rolled file holds
    // another day's history, so the live file is added to it, not put in
    // its place.
    LogText(TLevel::INFO(), "File exists " + rolledPath + " , appending...");
    if (AppendFileContent(livePath, rolledPath) && fs::remove(livePath, ec)) {
      LogText(TLevel::INFO(), "Appended " + livePath + " to " + rolledPath);
    } else {
      LogText(TLevel::WARNING(), "Could not append file " + livePath + " to " + rolledPath);
    }
    return;
  }
  fs::rename(livePath, rolledPath, ec);
  if (ec) {
    LogText(TLevel::WARNING(), "Could not rename file " + livePath + " to " + rolledPath);
  } else {
    LogText(TLevel::INFO(), "Renamed " + livePath + " to " + rolledPath);
  }
}

void TEventLog::DeleteOldFiles(TDateTime now) {
  if (!m_File) {
    return;
  }
  LogText(TLevel::DEBUG(), "Removing old files");
  const std::vector<std::string> files = ListRolledEventLogFiles(m_File->FilePath());
  LogText(TLevel::DEBUG(), "Removing old files, " + std::to_string(files.size()) + " found");
  for (const std::string& file : files) {
    const std::optional<TDateTime> lastWrite = FileLastWriteTime(file);
    if (!lastWrite || !IsOlderThanKeptDays(*lastWrite, now)) {
      continue;
    }
    LogText(TLevel::DEBUG(),
            "Deleting file " + file + " last updated on " + SystemDateTimeText(*lastWrite));
    std::error_code ec;
    if (fs::remove(file, ec)) {
      LogText(TLevel::DEBUG(), "Deleted file " + file);
    }
  }
}

void TEventLog::DropOldEntries(TDateTime now) {
  for (int i = m_Events.Count() - 1; i >= 0; --i) {
    const TEventLogEntry* entry = m_Events.GetItem(i);
    if (IsOlderThanKeptDays(DateOf(entry->Timestamp()), now)) {
      LogText(TLevel::DEBUG(), "Removing event: " + entry->MessageId() + " - " +
                                   SystemDateTimeText(entry->Timestamp()));
      m_Events.RemoveAndFree(entry);
    }
  }
}

void TEventLog::DeleteAllFiles() {
  const std::string livePath = m_File->FilePath();
  std::vector<std::string> files = ListRolledEventLogFiles(livePath);
  files.insert(files.begin(), livePath);
  for (const std::string& file : files) {
    LogText(TLevel::DEBUG(), "Deleting file " + file + " ...");
    std::error_code ec;
    if (fs::remove(file, ec)) {
      LogText(TLevel::DEBUG(), "Deleted file " + file);
    }
  }
}

void TEventLog::LogText(const TLevel& level, const std::string& text) const {
  TLogger* logger = m_Logger.load();
  if (logger != nullptr) {
    logger->log(level, text);
  }
}
