#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/concurrent/ConcurrentObjectList.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Runtime.h"

// The ordinals are stored in event.log ("ct", "sv"): never reorder.
enum class TLogCategory { lcApp };
enum class TLogSeverityLevel { slNormal, slWarning, slError };
enum class TEventLogEntryParamType { lepString, lepDateTime, lepInt };

// "lcApp"; "slNormal", "slWarning", "slError".
std::string LogCategoryName(TLogCategory category);
std::string LogSeverityName(TLogSeverityLevel severity);

// A date-time in the system's short date and long time format ("dd/MM/yyyy
// hh:mm:ss" unless the machine's settings say otherwise).
std::string SystemDateTimeText(TDateTime value);
// How a reader writes a date-time parameter (the page: the user's notation).
using TDateTimeText = std::function<std::string(TDateTime)>;

// One typed parameter of an event; only the field of its type is meaningful.
class TEventLogEntryParam : public TEntityObject {
 public:
  explicit TEventLogEntryParam(std::string value);
  explicit TEventLogEntryParam(TDateTime value);
  explicit TEventLogEntryParam(int64_t value);

  TEventLogEntryParamType Type() const { return m_Type; }
  const std::string& StringValue() const { return m_StringValue; }
  TDateTime DateTimeValue() const { return m_DateTimeValue; }
  int64_t IntValue() const { return m_IntValue; }
  // Strings as they are, date-times as SystemDateTimeText (or dateTimeText),
  // integers in decimal.
  std::string ValueText() const;
  std::string ValueText(const TDateTimeText& dateTimeText) const;
  // The value in the form event.log stores it: string, date-time or number.
  TJSONObjectPtr ToJSON() const;

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // Base text form + "[value=" + ValueText() + "]".
  std::string ToString() const override;

 private:
  std::string m_StringValue;
  TDateTime m_DateTimeValue = 0;
  int64_t m_IntValue = 0;
  TEventLogEntryParamType m_Type;
};

using TEventLogEntryParamPtr = std::unique_ptr<TEventLogEntryParam>;

// One event of the history: a language key, when it happened, how important
// it is, and the parameters that fill the placeholders of the key's text.
// Built by one thread; once handed to TEventLog::Log it is only read.
class TEventLogEntry : public TEntityObject {
 public:
  TEventLogEntry(std::string messageId, TLogSeverityLevel severity, TLogCategory category,
                 TDateTime timestamp);

  const std::string& MessageId() const { return m_MessageId; }
  TDateTime Timestamp() const { return m_Timestamp; }
  TLogCategory Category() const { return m_Category; }
  TLogSeverityLevel Severity() const { return m_Severity; }

  // Append a parameter and return the entry, so calls chain. A double is a
  // date-time; integers of any width are 64-bit integer parameters.
  TEventLogEntry& AddParam(std::string value);
  TEventLogEntry& AddParam(const char* value) { return AddParam(std::string(value)); }
  TEventLogEntry& AddParam(TDateTime value);
  template <std::integral T>
  requires(!std::same_as<T, bool>) TEventLogEntry& AddParam(T value) {
    return AddParam(static_cast<int64_t>(value));
  }
  TEventLogEntry& AddParam(int64_t value);

  // The string value of the parameter at index (empty for other types);
  // EListError outside 0 .. ParamsCount() - 1.
  std::string Param(int index) const;
  int ParamsCount() const { return m_Params.Count(); }

  // The pattern with every "{n}" replaced by the text of parameter n (1-based,
  // see TEventLogEntryParam::ValueText). Parameter texts are inserted as they
  // are and never scanned for placeholders themselves; a placeholder without
  // a parameter stays.
  std::string FormatText(std::string_view pattern) const;
  std::string FormatText(std::string_view pattern, const TDateTimeText& dateTimeText) const;

  // {"id", "ts", "ct", "sv"[, "pa"]} in that order; "pa" only with parameters.
  TJSONObjectPtr SaveToJSON() const;
  // Replaces the content from such an object. A value that is not an object
  // is ignored. A missing or mistyped "id", "ts", "ct" or "sv" raises the
  // JSONException of the JSON reader; a category or severity ordinal outside
  // the known values raises JSONException "Invalid event log value: <key>=<n>".
  // Parameters of other JSON types are skipped; the entry is unchanged when
  // it raises.
  void LoadFromJSON(const TJSONObject& json);

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // Base text form + "[message=<id> ,time=<time> ,category=<name> ,severity=<name>
  // ,params=(<param>,<param>,)]".
  std::string ToString() const override;

 private:
  TEventLogEntry& AddParamObject(TEventLogEntryParamPtr param);

  std::string m_MessageId;
  TDateTime m_Timestamp;
  TLogCategory m_Category;
  TLogSeverityLevel m_Severity;
  TConcurrentObjectList<TEventLogEntryParamPtr> m_Params;
};

using TEventLogEntryPtr = std::unique_ptr<TEventLogEntry>;
