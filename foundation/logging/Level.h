#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A log level. The eight levels exist once per process and are compared by
// their integer value.
class TLevel {
 public:
  static const TLevel& OFF();
  static const TLevel& FATAL();
  static const TLevel& ERROR();
  static const TLevel& WARNING();
  static const TLevel& INFO();
  static const TLevel& DEBUG();
  static const TLevel& TRACE();
  static const TLevel& ALL();

  // The level of that name (any case), or nullptr. "WARN" is a level name,
  // "WARNING" is not.
  static const TLevel* Parse(std::string_view name);

  const std::string& Name() const { return m_Name; }
  // The name cut or padded to exactly five characters for the level column.
  const std::string& NameToLog() const { return m_NameToLog; }
  int32_t Value() const { return m_value; }

  TLevel(const TLevel&) = delete;
  TLevel& operator=(const TLevel&) = delete;

 private:
  TLevel(std::string name, int32_t value);

  std::string m_Name;
  std::string m_NameToLog;
  int32_t m_value;
};
