#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/logging/Level.h"
#include "foundation/logging/LogHandler.h"
#include "foundation/logging/LogRecord.h"
#include "foundation/runtime/Mutex.h"

class TLogManager;

// A named logger. Components take theirs once (usually in their constructor)
// and keep the pointer: loggers live as long as their manager.
// Thread-safe: any thread may log while the configuration is reloaded.
class TLogger {
 public:
  // The process's logger of that name (any case); a new one when absent and
  // forceCreate is set, else nullptr.
  static TLogger* GetLogger(const std::string& name, bool forceCreate = false);

  explicit TLogger(std::string name);
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  const std::string& GetName() const { return m_Name; }
  const TLevel& GetLevel() const { return *m_Level.load(std::memory_order_relaxed); }
  void SetLevel(const TLevel& level) { m_Level.store(&level, std::memory_order_relaxed); }

  bool isLoggable(const TLevel& level) const { return level.Value() >= GetLevel().Value(); }
  bool IsTraceEnabled() const { return isLoggable(TLevel::TRACE()); }
  bool IsDebugEnabled() const { return isLoggable(TLevel::DEBUG()); }
  bool IsInfoEnabled() const { return isLoggable(TLevel::INFO()); }
  bool IsWarnEnabled() const { return isLoggable(TLevel::WARNING()); }

  void log(const TLevel& level, const std::string& msg);
  void log(const TLevel& level, const std::string& msg, const std::exception& e);
  void log(TLogRecord& record);

  void trace(const std::string& msg) { log(TLevel::TRACE(), msg); }
  void trace(const std::string& msg, const std::exception& e) { log(TLevel::TRACE(), msg, e); }
  void debug(const std::string& msg) { log(TLevel::DEBUG(), msg); }
  void info(const std::string& msg) { log(TLevel::INFO(), msg); }
  void info(const std::vector<std::string>& lines);
  void warn(const std::string& msg) { log(TLevel::WARNING(), msg); }
  void warn(const std::string& msg, const std::exception& e) { log(TLevel::WARNING(), msg, e); }
  void warn(const std::exception& e);
  void error(const std::string& msg) { log(TLevel::ERROR(), msg); }
  void error(const std::string& msg, const std::exception& e) { log(TLevel::ERROR(), msg, e); }
  void error(const std::exception& e);
  void fatal(const std::string& msg) { log(TLevel::FATAL(), msg); }

  // The same handler may be added twice and then writes every record twice.
  void addHandler(TLogHandler* handler);
  void removeHandler(TLogHandler* handler);
  std::vector<TLogHandler*> getHandlers() const;
  // Replaces the whole list at once; used when the configuration is applied.
  void setHandlers(std::vector<TLogHandler*> handlers);
  std::vector<std::string> getLogFileNames() const;

  // Thread names shown in the lines of this logger.
  void SetThreadName(const std::string& name);
  void RemoveThreadName();
  void SetDefaultThreadName(const std::string& name);

 private:
  using THandlerList = std::vector<TLogHandler*>;

  std::string ResolveThreadName(uint32_t threadId) const;
  std::shared_ptr<const THandlerList> HandlersSnapshot() const;

  const std::string m_Name;
  std::atomic<const TLevel*> m_Level;

  // Publication works on a snapshot of the list, so a reload that replaces the
  // list never changes it under a thread that is publishing.
  mutable TMutex m_HandlersLock;
  std::shared_ptr<const THandlerList> m_Handlers NODRIX_GUARDED_BY(m_HandlersLock);

  mutable TMutex m_ThreadNamesCS;
  std::unordered_map<uint32_t, std::string> m_ThreadNames NODRIX_GUARDED_BY(m_ThreadNamesCS);
  std::string m_DefaultThreadName NODRIX_GUARDED_BY(m_ThreadNamesCS);
};

// "msg: EClass - message" (or "msg EClass - message" when msg ends with ":").
std::string FormatExceptionMessage(const std::string& msg, const std::exception& e);
