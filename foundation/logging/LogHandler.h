#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/logging/Level.h"
#include "foundation/logging/LogFormatter.h"
#include "foundation/runtime/Mutex.h"

// Receives records from loggers and writes them somewhere. Handlers are shared
// by loggers and must accept records from any number of threads at once.
class TLogHandler {
 public:
  // threshold: the lowest level that passes.
  explicit TLogHandler(const TLevel& threshold = TLevel::ALL());
  virtual ~TLogHandler() = default;
  TLogHandler(const TLogHandler&) = delete;
  TLogHandler& operator=(const TLogHandler&) = delete;

  virtual void close() = 0;
  virtual void flush() = 0;
  virtual void publish(const TLogRecord& record) = 0;
  // A record passes when its level is above ALL and at least the threshold.
  bool isLoggable(const TLogRecord& record) const;

  const TLogFormatter& GetFormatter() const { return *m_Formatter; }

 private:
  std::unique_ptr<TLogFormatter> m_Formatter;
  const TLevel& m_Threshold;
};

// Writes each formatted line with one write on a C stream, under the
// handler's lock, so lines from different threads never interleave.
class TLogStreamHandler : public TLogHandler {
 public:
  // ownsStream: close the stream when the handler closes.
  TLogStreamHandler(std::FILE* stream, bool ownsStream, const TLevel& threshold = TLevel::ALL());
  ~TLogStreamHandler() override;

  void close() override;
  void flush() override {}
  void publish(const TLogRecord& record) override;
  bool HasStream() const;

 protected:
  TLogStreamHandler() = default;
  // Both callers hold m_CriticalSection.
  void WriteRecordLocked(const TLogRecord& record) NODRIX_REQUIRES(m_CriticalSection);
  void CloseLocked() NODRIX_REQUIRES(m_CriticalSection);
  void SetStreamLocked(std::FILE* stream, bool ownsStream, int64_t size)
      NODRIX_REQUIRES(m_CriticalSection);
  int64_t StreamSizeLocked() const NODRIX_REQUIRES(m_CriticalSection) { return m_StreamSize; }

  mutable TRecursiveMutex m_CriticalSection;

 private:
  std::FILE* m_Stream NODRIX_GUARDED_BY(m_CriticalSection) = nullptr;
  bool m_OwnsStream NODRIX_GUARDED_BY(m_CriticalSection) = false;
  bool m_FirstRecord NODRIX_GUARDED_BY(m_CriticalSection) = true;
  int64_t m_StreamSize NODRIX_GUARDED_BY(m_CriticalSection) = 0;  // bytes in the stream
};

// Writes the lines to standard error, so a foreground run under systemd
// lands in the journal.
class TLogConsoleHandler : public TLogStreamHandler {
 public:
  explicit TLogConsoleHandler(const TLevel& threshold = TLevel::ALL())
      : TLogStreamHandler(stderr, false, threshold) {}
};

// A log file with size rotation: when the live file has reached m_Limit bytes
// it moves to the first free copy name.1 ... name.(m_Count - 1).
// While the file cannot be opened its records are dropped, and later records
// try again at most once a second (by their time stamps); the first failure
// of each such outage is reported on standard error.
class TLogFileHandler : public TLogStreamHandler {
 public:
  static constexpr int64_t kDefaultLimit = 5'000'000;
  static constexpr int kDefaultCount = 5;
  static constexpr int64_t kReopenIntervalMs = 1000;

  explicit TLogFileHandler(std::string fileName, bool append = false, int64_t limit = kDefaultLimit,
                           int count = kDefaultCount);

  void publish(const TLogRecord& record) override;
  const std::string& GetFileName() const { return m_Name; }
  // errno of the last failed attempt to open the file, 0 after a success.
  int LastOpenError() const;

 private:
  void RotateLocked(TDateTime now) NODRIX_REQUIRES(m_CriticalSection);
  void ReopenLocked(TDateTime now) NODRIX_REQUIRES(m_CriticalSection);
  void OpenLogFileLocked(bool append) NODRIX_REQUIRES(m_CriticalSection);

  const int64_t m_Limit;  // 0 means no limit
  const int m_Count;      // the live file plus m_Count - 1 numbered copies
  const bool m_Append;
  const std::string m_Name;
  int m_LastOpenError NODRIX_GUARDED_BY(m_CriticalSection) = 0;
  TDateTime m_LastReopen NODRIX_GUARDED_BY(m_CriticalSection) = 0;  // record time
  bool m_OpenFailureReported NODRIX_GUARDED_BY(m_CriticalSection) = false;
};
