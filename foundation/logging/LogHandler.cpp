#include "foundation/logging/LogHandler.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

TLogHandler::TLogHandler() : m_Formatter(std::make_unique<TLogSimpleFormatter>()) {}

bool TLogHandler::isLoggable(const TLogRecord& record) const {
  return record.m_Level->Value() > TLevel::ALL().Value();
}

TLogStreamHandler::TLogStreamHandler(std::FILE* stream, bool ownsStream) {
  SetStreamLocked(stream, ownsStream, 0);
}

TLogStreamHandler::~TLogStreamHandler() {
  std::lock_guard lock(m_CriticalSection);
  CloseLocked();
}

bool TLogStreamHandler::HasStream() const {
  std::lock_guard lock(m_CriticalSection);
  return m_Stream != nullptr;
}

void TLogStreamHandler::close() {
  std::lock_guard lock(m_CriticalSection);
  CloseLocked();
}

void TLogStreamHandler::publish(const TLogRecord& record) {
  std::lock_guard lock(m_CriticalSection);
  WriteRecordLocked(record);
}

void TLogStreamHandler::WriteRecordLocked(const TLogRecord& record) {
  if (m_Stream == nullptr || !isLoggable(record)) {
    return;
  }
  std::string text;
  if (m_FirstRecord) {
    text = GetFormatter().getHead(*this);
    m_FirstRecord = false;
  }
  text += GetFormatter().format(record);
  m_StreamSize += static_cast<int64_t>(std::fwrite(text.data(), 1, text.size(), m_Stream));
  std::fflush(m_Stream);
}

void TLogStreamHandler::CloseLocked() {
  if (m_Stream == nullptr) {
    return;
  }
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
    : m_Limit(limit), m_Count(count < 1 ? 1 : count), m_Append(append), m_Name(std::move(fileName)) {
  std::lock_guard lock(m_CriticalSection);
  OpenLogFileLocked(m_Append);
}

void TLogFileHandler::publish(const TLogRecord& record) {
  std::lock_guard lock(m_CriticalSection);
  if (HasStream() && m_Limit != 0 && StreamSizeLocked() >= m_Limit) {
    RotateLocked();
  }
  WriteRecordLocked(record);
}

int TLogFileHandler::LastOpenError() const {
  std::lock_guard lock(m_CriticalSection);
  return m_LastOpenError;
}

void TLogFileHandler::OpenLogFileLocked(bool append) {
  std::error_code ec;
  const bool keep = append && fs::exists(m_Name, ec);
  std::FILE* stream = std::fopen(m_Name.c_str(), keep ? "ab" : "wb");
  if (stream == nullptr) {
    m_LastOpenError = errno;
    SetStreamLocked(nullptr, false, 0);
    return;
  }
  m_LastOpenError = 0;
  const auto size = keep ? fs::file_size(m_Name, ec) : 0;
  SetStreamLocked(stream, true, ec ? 0 : static_cast<int64_t>(size));
}

// Rename and delete failures are ignored: logging never fails its caller.
void TLogFileHandler::RotateLocked() {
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
  // Always appending here: when every copy name was taken, the live file
  // stayed in place and must not be cut.
  OpenLogFileLocked(true);
}
