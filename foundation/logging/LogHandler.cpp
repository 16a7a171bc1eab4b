/*
 * Implements handlers that write formatted records to a C stream, plus a file handler that rotates
 * by size and retries a lost file. Public calls take the recursive lock and then call the Locked
 * helpers. Each file publish first retries a missing file or rotates a full one, then writes the
 * record.
 */
#include "foundation/logging/LogHandler.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/runtime/Mutex.h"

namespace fs = std::filesystem;

TLogHandler::TLogHandler(const TLevel& threshold)
    : m_Formatter(std::make_unique<TLogSimpleFormatter>()), m_Threshold(threshold) {}

bool TLogHandler::isLoggable(const TLogRecord& record) const {
  const int32_t level = record.m_Level->Value();
  // Values are compared, not identities: a record at exactly ALL never passes, and any other
  // passes once its value reaches the threshold's.
  return level > TLevel::ALL().Value() && level >= m_Threshold.Value();
}

TLogStreamHandler::TLogStreamHandler(std::FILE* stream, bool ownsStream, const TLevel& threshold)
    : TLogHandler(threshold) {
  SetStreamLocked(stream, ownsStream, 0);
}

TLogStreamHandler::~TLogStreamHandler() {
  TMutexLock lock(m_CriticalSection);
  CloseLocked();
}

bool TLogStreamHandler::HasStream() const {
  TMutexLock lock(m_CriticalSection);
  return m_Stream != nullptr;
}

void TLogStreamHandler::close() {
  TMutexLock lock(m_CriticalSection);
  CloseLocked();
}

void TLogStreamHandler::publish(const TLogRecord& record) {
  TMutexLock lock(m_CriticalSection);
  WriteRecordLocked(record);
}

void TLogStreamHandler::WriteRecordLocked(const TLogRecord& record) {
  if (m_Stream == nullptr || !isLoggable(record)) {
    return;
  }
  std::string text;
  // The head is written only before the first record this handler ever writes.
  if (m_FirstRecord) {
    text = GetFormatter().getHead(*this);
    m_FirstRecord = false;
  }
  text += GetFormatter().format(record);
  // Counts the bytes fwrite accepted; TLogFileHandler compares this running total with its limit
  // to decide on rotation.
  m_StreamSize += static_cast<int64_t>(std::fwrite(text.data(), 1, text.size(), m_Stream));
  std::fflush(m_Stream);
}

void TLogStreamHandler::CloseLocked() {
  if (m_Stream == nullptr) {
    return;
  }
  // A stream closed before any record was written still gets the head before the tail.
  std::string text = m_FirstRecord ? GetFormatter().getHead(*this) : std::string();
  text += GetFormatter().getTail(*this);
  std::fwrite(text.data(), 1, text.size(), m_Stream);
  std::fflush(m_Stream);
  if (m_OwnsStream) {
    std::fclose(m_Stream);
  }
  m_Stream = nullptr;
}

void TLogStreamHandler::SetStreamLocked(std::FILE* stream, bool ownsStream, int64_t size) {
  m_Stream = stream;
  m_OwnsStream = ownsStream;
  m_StreamSize = size;
}

TLogFileHandler::TLogFileHandler(std::string fileName, bool append, int64_t limit, int count)
    : m_Limit(limit),
      m_Count(count < 1 ? 1 : count),
      m_Append(append),
      m_Name(std::move(fileName)) {
  TMutexLock lock(m_CriticalSection);
  OpenLogFileLocked(m_Append);
}

void TLogFileHandler::publish(const TLogRecord& record) {
  TMutexLock lock(m_CriticalSection);
  if (!HasStream()) {
    // Either way round: a clock set back must not stop the retries.
    const int64_t sinceReopen = MillisecondsBetween(m_LastReopen, record.m_TimeStamp);
    if (std::llabs(sinceReopen) >= kReopenIntervalMs) {
      ReopenLocked(record.m_TimeStamp);
    }
  } else if (m_Limit != 0 && StreamSizeLocked() >= m_Limit) {
    RotateLocked(record.m_TimeStamp);
  }
  WriteRecordLocked(record);
}

int TLogFileHandler::LastOpenError() const {
  TMutexLock lock(m_CriticalSection);
  return m_LastOpenError;
}

void TLogFileHandler::OpenLogFileLocked(bool append) {
  std::error_code ec;
  // Without append, or when the file is not there, wb starts an empty file; otherwise new lines go
  // after the old ones.
  const bool keep = append && fs::exists(m_Name, ec);
  std::FILE* stream = std::fopen(m_Name.c_str(), keep ? "ab" : "wb");
  if (stream == nullptr) {
    m_LastOpenError = errno;
    SetStreamLocked(nullptr, false, 0);
    return;
  }
  m_LastOpenError = 0;
  // Existing bytes count toward the limit, so an appended full file rotates on its next record; an
  // unreadable size counts as 0.
  const auto size = keep ? fs::file_size(m_Name, ec) : 0;
  SetStreamLocked(stream, true, ec ? 0 : static_cast<int64_t>(size));
}

// Always appending: after a rotation that found every copy name taken the
// live file stayed in place, and a lost file may have come back with lines.
void TLogFileHandler::ReopenLocked(TDateTime now) {
  // Set before the attempt, so a failed attempt also starts a new one-second wait.
  m_LastReopen = now;
  OpenLogFileLocked(true);
  if (HasStream()) {
    m_OpenFailureReported = false;
  } else if (!m_OpenFailureReported) {
    // Once per outage: the file itself cannot tell anyone.
    m_OpenFailureReported = true;
    std::fprintf(stderr,
                 "cannot open log file \"%s\": %s; its records are dropped until it opens\n",
                 m_Name.c_str(), std::strerror(m_LastOpenError));
  }
}

// Rename and delete failures are ignored: logging never fails its caller.
void TLogFileHandler::RotateLocked(TDateTime now) {
  CloseLocked();
  std::error_code ec;
  if (m_Count == 1) {
    fs::remove(m_Name, ec);
  } else {
    auto copyName = [this](int n) { return m_Name + "." + std::to_string(n); };
    bool moved = false;
    for (int n = 1; n < m_Count && !moved; ++n) {
      if (!fs::exists(copyName(n), ec)) {
        fs::rename(m_Name, copyName(n), ec);
        moved = !ec;
      }
    }
    if (!moved) {
      // Every copy exists: drop the oldest (.1) and move the others one number
      // down. The live file moves into the freed highest number next time.
      fs::remove(copyName(1), ec);
      for (int n = 2; n <= m_Count; ++n) {
        fs::rename(copyName(n), copyName(n - 1), ec);
      }
    }
  }
  ReopenLocked(now);
}
