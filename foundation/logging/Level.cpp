/*
 * Defines each log level as a function-local static built on its first call, and Parse, which
 * returns the first level whose name SameText matches, or nullptr.
 */
#include "foundation/logging/Level.h"

#include "foundation/runtime/TextCase.h"

TLevel::TLevel(std::string name, int32_t value)
    : m_Name(std::move(name)), m_NameToLog(m_Name.substr(0, 5)), m_value(value) {
  // Pads the five-character log name with blanks, so "WARN" logs as "WARN " and "OFF" as "OFF  ".
  m_NameToLog.resize(5, ' ');
}

#define NODRIX_LEVEL(Function, Name, Value) \
  const TLevel& TLevel::Function() {        \
    static const TLevel level(Name, Value); \
    return level;                           \
  }
NODRIX_LEVEL(OFF, "OFF", 2147483646)
NODRIX_LEVEL(FATAL, "FATAL", 60000)
NODRIX_LEVEL(ERROR, "ERROR", 50000)
NODRIX_LEVEL(WARNING, "WARN", 40000)
NODRIX_LEVEL(INFO, "INFO", 30000)
NODRIX_LEVEL(DEBUG, "DEBUG", 20000)
NODRIX_LEVEL(TRACE, "TRACE", 10000)
NODRIX_LEVEL(ALL, "ALL", 0)
#undef NODRIX_LEVEL

const TLevel* TLevel::Parse(std::string_view name) {
  for (const TLevel* level :
       {&OFF(), &FATAL(), &ERROR(), &WARNING(), &INFO(), &DEBUG(), &TRACE(), &ALL()}) {
    if (SameText(level->Name(), name)) {
      return level;
    }
  }
  return nullptr;
}
