/*
 * Implements TLogger: level filtering, completion of records, publication to handlers, a
 * copy-on-write handler list and per-logger thread names. Publishing checks the atomic level and
 * fills in the thread id, time stamp and thread name. It then copies the list pointer under a
 * mutex and calls each handler outside the lock, so a reload that swaps the list never alters one
 * being iterated. Edits to the list build a fresh vector and swap the shared pointer. Thread ids
 * come from one process-wide counter, drawn once per thread.
 */
#include "foundation/logging/Logger.h"

#include <algorithm>
#include <chrono>

#include "foundation/logging/LogManager.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"

uint32_t CurrentLogThreadId() {
  // Starts at 1 so that 0 stays free to mean "not set" in m_ThreadID.
  static std::atomic<uint32_t> next{1};
  // Drawn once per thread on its first call; e.g. the first thread to ask gets 1 and the next gets
  // 2.
  thread_local const uint32_t id = next.fetch_add(1);
  return id;
}

std::string FormatExceptionMessage(const std::string& msg, const std::exception& e) {
  // Ignores trailing whitespace, so "Could not load: " counts as ending in a colon and does not
  // get a second ": ".
  const auto last = msg.find_last_not_of(" \t\r\n");
  const bool endsWithColon = last != std::string::npos && msg[last] == ':';
  return msg + (endsWithColon ? "" : ": ") + DescribeException(e, " - ");
}

TLogger* TLogger::GetLogger(const std::string& name, bool forceCreate) {
  return TLogManager::Instance().GetLogger(name, forceCreate);
}

TLogger::TLogger(std::string name)
    : m_Name(std::move(name)),
      m_Level(&TLevel::ALL()),
      m_Handlers(std::make_shared<const THandlerList>()) {}

void TLogger::log(const TLevel& level, const std::string& msg) {
  // Checked before the record is built, so a dropped message is never copied.
  if (!isLoggable(level)) {
    return;
  }
  TLogRecord record;
  record.m_Level = &level;
  record.m_Msg = msg;
  log(record);
}

void TLogger::log(const TLevel& level, const std::string& msg, const std::exception& e) {
  // The level check comes first, so a dropped message skips describing the exception.
  if (isLoggable(level)) {
    log(level, FormatExceptionMessage(msg, e));
  }
}

void TLogger::log(TLogRecord& record) {
  // Checked again because a record can also be passed in directly.
  if (!isLoggable(*record.m_Level)) {
    return;
  }
  // Zero means unset; an id or time stamp the caller already filled in is kept.
  if (record.m_ThreadID == 0) {
    record.m_ThreadID = CurrentLogThreadId();
  }
  if (record.m_TimeStamp == 0) {
    record.m_TimeStamp = DateTimeFromTimePoint(std::chrono::system_clock::now());
  }
  // Always overwritten, from this logger's names for the recorded thread id.
  record.m_ThreadName = ResolveThreadName(record.m_ThreadID);
  // Handlers run without the lock; the snapshot keeps the old list alive if a reload swaps it
  // meanwhile.
  const auto handlers = HandlersSnapshot();
  for (TLogHandler* handler : *handlers) {
    handler->publish(record);
  }
}

void TLogger::info(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    info(line);
  }
}

void TLogger::warn(const std::exception& e) {
  warn(DescribeException(e));
}

void TLogger::error(const std::exception& e) {
  error(DescribeException(e));
}

std::shared_ptr<const TLogger::THandlerList> TLogger::HandlersSnapshot() const {
  TMutexLock lock(m_HandlersLock);
  return m_Handlers;
}

void TLogger::addHandler(TLogHandler* handler) {
  TMutexLock lock(m_HandlersLock);
  // Edits a copy, so threads holding the previous snapshot keep iterating an unchanged list.
  auto list = std::make_shared<THandlerList>(*m_Handlers);
  list->push_back(handler);
  m_Handlers = std::move(list);
}

void TLogger::removeHandler(TLogHandler* handler) {
  TMutexLock lock(m_HandlersLock);
  auto list = std::make_shared<THandlerList>(*m_Handlers);
  if (auto it = std::find(list->begin(), list->end(), handler); it != list->end()) {
    list->erase(it);
    // Swaps only when the handler was found; only its first occurrence goes, so a handler added
    // twice stays once.
    m_Handlers = std::move(list);
  }
}

std::vector<TLogHandler*> TLogger::getHandlers() const {
  return *HandlersSnapshot();
}

void TLogger::setHandlers(std::vector<TLogHandler*> handlers) {
  // The vector is built before locking, so the lock covers only the pointer swap.
  auto list = std::make_shared<const THandlerList>(std::move(handlers));
  TMutexLock lock(m_HandlersLock);
  m_Handlers = std::move(list);
}

std::vector<std::string> TLogger::getLogFileNames() const {
  std::vector<std::string> names;
  const auto handlers = HandlersSnapshot();
  for (TLogHandler* handler : *handlers) {
    // Only file handlers have names; other handlers are skipped.
    if (auto* file = dynamic_cast<TLogFileHandler*>(handler)) {
      names.push_back(file->GetFileName());
    }
  }
  return names;
}

void TLogger::SetThreadName(const std::string& name) {
  TMutexLock lock(m_ThreadNamesCS);
  m_ThreadNames[CurrentLogThreadId()] = name;
}

void TLogger::RemoveThreadName() {
  TMutexLock lock(m_ThreadNamesCS);
  m_ThreadNames.erase(CurrentLogThreadId());
}

void TLogger::SetDefaultThreadName(const std::string& name) {
  TMutexLock lock(m_ThreadNamesCS);
  m_DefaultThreadName = name;
}

std::string TLogger::ResolveThreadName(uint32_t threadId) const {
  TMutexLock lock(m_ThreadNamesCS);
  if (auto it = m_ThreadNames.find(threadId); it != m_ThreadNames.end()) {
    return it->second;
  }
  // Falls back to the default name, then to the id as text, e.g. "17".
  return m_DefaultThreadName.empty() ? std::to_string(threadId) : m_DefaultThreadName;
}
