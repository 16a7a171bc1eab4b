#pragma once

#include <string>
#include <vector>

#include "foundation/logging/LogHandler.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"

// Keeps the messages a logger publishes, for assertions. Attach it with
// TScopedCapture so it is detached again when the test ends.
class TCapturingLogHandler : public TLogHandler {
 public:
  void close() override {}
  void flush() override {}
  void publish(const TLogRecord& record) override;

  std::vector<std::string> Messages() const;
  // Level column + message, for example "WARN  Executor Service shutting down".
  std::vector<std::string> Lines() const;
  bool Contains(const std::string& fragment) const;

 private:
  mutable TMutex m_Lock;
  std::vector<std::string> m_Messages NODRIX_GUARDED_BY(m_Lock);
  std::vector<std::string> m_Lines NODRIX_GUARDED_BY(m_Lock);
};

class TScopedCapture {
 public:
  explicit TScopedCapture(TLogger& logger);
  ~TScopedCapture();
  const TCapturingLogHandler& Handler() const { return m_Handler; }
  bool Contains(const std::string& fragment) const { return m_Handler.Contains(fragment); }

 private:
  TLogger& m_Logger;
  const TLevel& m_PreviousLevel;
  TCapturingLogHandler m_Handler;
};
