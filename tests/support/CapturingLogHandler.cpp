/*
 * Records every message a logger publishes, under a mutex, so tests can assert on them from any
 * thread. TScopedCapture opens the logger to every level and attaches the handler, then detaches
 * it and restores the earlier level when it goes out of scope.
 */
#include "tests/support/CapturingLogHandler.h"

#include "foundation/runtime/Mutex.h"

void TCapturingLogHandler::publish(const TLogRecord& record) {
  TMutexLock lock(m_Lock);
  m_Messages.push_back(record.m_Msg);
  // Each record is kept twice: bare, and as level name, space, message.
  m_Lines.push_back(record.m_Level->NameToLog() + " " + record.m_Msg);
}

std::vector<std::string> TCapturingLogHandler::Messages() const {
  TMutexLock lock(m_Lock);
  return m_Messages;
}

std::vector<std::string> TCapturingLogHandler::Lines() const {
  TMutexLock lock(m_Lock);
  return m_Lines;
}

bool TCapturingLogHandler::Contains(const std::string& fragment) const {
  TMutexLock lock(m_Lock);
  for (const auto& message : m_Messages) {
    if (message.find(fragment) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The previous level is read before SetLevel replaces it.
TScopedCapture::TScopedCapture(TLogger& logger)
    : m_Logger(logger), m_PreviousLevel(logger.GetLevel()) {
  m_Logger.SetLevel(TLevel::ALL());
  m_Logger.addHandler(&m_Handler);
}

TScopedCapture::~TScopedCapture() {
  // Detaching comes first, the reverse of the constructor, so nothing is captured after the level
  // is restored.
  m_Logger.removeHandler(&m_Handler);
  m_Logger.SetLevel(m_PreviousLevel);
}
