/*
 * Implements event-log entries and their typed parameters: building an entry, filling the
 * placeholders of a message pattern, converting to and from the one-line JSON object that
 * event.log stores, cloning, and debug text. An entry owns its parameters in a
 * TConcurrentObjectList. Each AddParam overload wraps its value in a TEventLogEntryParam and
 * appends it through AddParamObject. SaveToJSON writes the enum ordinals and parameters.
 * LoadFromJSON reads them back and checks the ordinals against the same name tables that
 * LogCategoryName and LogSeverityName index. Date-time text defaults to SystemDateTimeText; the
 * ValueText and FormatText overloads take another TDateTimeText, so the caller chooses the
 * notation.
 */
#include "foundation/eventlog/EventLogEntry.h"

#include <array>
#include <utility>
#include <vector>

#include "foundation/tempus/Tempus.h"

namespace {

// Names indexed by ordinal. The table sizes also bound what EnumFromJSON accepts, so a new enum
// value needs a name here or loading rejects its ordinal.
constexpr std::array<const char*, 1> kCategoryNames = {"lcApp"};
constexpr std::array<const char*, 3> kSeverityNames = {"slNormal", "slWarning", "slError"};

// The enum whose ordinal is stored under key; raises for an unknown ordinal,
// so a damaged file never yields a value outside the enum.
template <class TEnum, size_t N>
TEnum EnumFromJSON(const TJSONObject& json, const char* key,
                   const std::array<const char*, N>& names) {
  // A missing or non-number key already raises inside GetValueNumber; the tests expect
  // JSONException for "no ct" and "no sv".
  const int64_t ordinal = json.GetValueNumber(key);
  // The range is 0 .. N-1. With three severity names, "sv":3 and "sv":-1 both raise, while 0, 1
  // and 2 pass.
  if (ordinal < 0 || ordinal >= static_cast<int64_t>(names.size())) {
    throw JSONException("Invalid event log value: " + std::string(key) + "=" +
                        std::to_string(ordinal));
  }
  return static_cast<TEnum>(ordinal);
}

// Strings, date-times and numbers become parameters of the matching kind. Every other JSON type
// (true, null, objects, arrays) gives nullptr, which LoadFromJSON skips.
TEventLogEntryParamPtr ParamFromJSON(const TJSONObject& value) {
  switch (value.JSONType()) {
    case TJSONType::jtString:
      return std::make_unique<TEventLogEntryParam>(value.AsString());
    case TJSONType::jtDateTime:
      return std::make_unique<TEventLogEntryParam>(value.AsDateTime());
    case TJSONType::jtNumber:
      return std::make_unique<TEventLogEntryParam>(value.AsNumber());
    default:
      return nullptr;
  }
}

// The n of a placeholder "{n}" from the text between the braces; 0 when it
// is not a number of at most nine digits.
int PlaceholderNumber(std::string_view digits) {
  // At most nine digits keeps the value at or below 999999999, which fits in int. "{99999999999}"
  // therefore gives 0 and stays literal.
  if (digits.empty() || digits.size() > 9) {
    return 0;
  }
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return 0;
    }
    // Leading zeros count for nothing: "01" goes 0*10+0 = 0, then 0*10+1 = 1, so "{01}" selects
    // parameter 1.
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

std::string LogCategoryName(TLogCategory category) {
  // at() raises std::out_of_range for an ordinal past the table, instead of reading beyond it.
  return kCategoryNames.at(static_cast<size_t>(category));
}

std::string LogSeverityName(TLogSeverityLevel severity) {
  return kSeverityNames.at(static_cast<size_t>(severity));
}

std::string SystemDateTimeText(TDateTime value) {
  // A formatter is built on every call, so it follows the system's current short date and long
  // time settings.
  return TTimeFormatterBuilder()
      .AppendSystemShortDate()
      .Append(" ")
      .AppendSystemLongTime()
      .ToFormatter()
      ->Format(value);
}

// ---- TEventLogEntryParam

TEventLogEntryParam::TEventLogEntryParam(std::string value)
    : m_StringValue(std::move(value)), m_Type(TEventLogEntryParamType::lepString) {}

// The other value fields keep their zero defaults; only the field of m_Type is read later.
TEventLogEntryParam::TEventLogEntryParam(TDateTime value)
    : m_DateTimeValue(value), m_Type(TEventLogEntryParamType::lepDateTime) {}

TEventLogEntryParam::TEventLogEntryParam(int64_t value)
    : m_IntValue(value), m_Type(TEventLogEntryParamType::lepInt) {}

std::string TEventLogEntryParam::ValueText() const {
  // Uses the system notation; FormatText passes the caller's converter to the other overload
  // instead.
  return ValueText(SystemDateTimeText);
}

std::string TEventLogEntryParam::ValueText(const TDateTimeText& dateTimeText) const {
  // lepInt breaks out, so the integer text after the switch is the single final return on every
  // path that is not string or date-time.
  switch (m_Type) {
    case TEventLogEntryParamType::lepString:
      return m_StringValue;
    case TEventLogEntryParamType::lepDateTime:
      return dateTimeText(m_DateTimeValue);
    case TEventLogEntryParamType::lepInt:
      break;
  }
  return std::to_string(m_IntValue);
}

TJSONObjectPtr TEventLogEntryParam::ToJSON() const {
  // The same layout as ValueText: integers fall through to the number after the switch.
  switch (m_Type) {
    case TEventLogEntryParamType::lepString:
      return TJSONObject::Create(m_StringValue);
    case TEventLogEntryParamType::lepDateTime:
      return TJSONObject::CreateDateTime(m_DateTimeValue);
    case TEventLogEntryParamType::lepInt:
      break;
  }
  return TJSONObject::Create(m_IntValue);
}

std::unique_ptr<TEntityObject> TEventLogEntryParam::Clone() const {
  // The string constructor temporarily marks the copy as a string. The type assignment below
  // overwrites that, and all three value fields are copied whatever the type.
  auto copy = std::make_unique<TEventLogEntryParam>(m_StringValue);
  copy->m_DateTimeValue = m_DateTimeValue;
  copy->m_IntValue = m_IntValue;
  copy->m_Type = m_Type;
  return copy;
}

std::string TEventLogEntryParam::ToString() const {
  // Date-times here always use the system notation.
  return TEntityObject::ToString() + "[value=" + ValueText() + "]";
}

// ---- TEventLogEntry

TEventLogEntry::TEventLogEntry(std::string messageId, TLogSeverityLevel severity,
                               TLogCategory category, TDateTime timestamp)
    : m_MessageId(std::move(messageId)),
      m_Timestamp(timestamp),
      m_Category(category),
      m_Severity(severity) {}

TEventLogEntry& TEventLogEntry::AddParamObject(TEventLogEntryParamPtr param) {
  // The list takes ownership. Returning *this is what lets AddParam calls chain.
  m_Params.Add(std::move(param));
  return *this;
}

TEventLogEntry& TEventLogEntry::AddParam(std::string value) {
  return AddParamObject(std::make_unique<TEventLogEntryParam>(std::move(value)));
}

TEventLogEntry& TEventLogEntry::AddParam(TDateTime value) {
  return AddParamObject(std::make_unique<TEventLogEntryParam>(value));
}

TEventLogEntry& TEventLogEntry::AddParam(int64_t value) {
  return AddParamObject(std::make_unique<TEventLogEntryParam>(value));
}

std::string TEventLogEntry::Param(int index) const {
  // GetItem raises EListError for an index outside 0 .. Count()-1 before the type is checked.
  const TEventLogEntryParam& param = *m_Params.GetItem(index);
  return param.Type() == TEventLogEntryParamType::lepString ? param.StringValue() : std::string();
}

std::string TEventLogEntry::FormatText(std::string_view pattern) const {
  return FormatText(pattern, SystemDateTimeText);
}

std::string TEventLogEntry::FormatText(std::string_view pattern,
                                       const TDateTimeText& dateTimeText) const {
  // Read once: placeholders numbered above this count are copied literally.
  const int count = m_Params.Count();
  std::string text;
  size_t position = 0;
  while (position < pattern.size()) {
    const size_t open = pattern.find('{', position);
    if (open == std::string_view::npos) {
      // No brace is left, so the remainder is copied unchanged.
      text.append(pattern.substr(position));
      break;
    }
    // Text between the previous position and the brace goes through as it is.
    text.append(pattern.substr(position, open - position));
    const size_t close = pattern.find('}', open);
    // A brace with no closing brace gives 0, so it is kept as literal text ("open {1" stays).
    const int number = close == std::string_view::npos
                           ? 0
                           : PlaceholderNumber(pattern.substr(open + 1, close - open - 1));
    // A valid placeholder is replaced, and scanning resumes after its '}', so the inserted text is
    // never scanned again. With parameter 1 = "{2}", "{1}/{2}" gives "{2}/-7".
    if (number >= 1 && number <= count) {
      text += m_Params.GetItem(number - 1)->ValueText(dateTimeText);
      position = close + 1;
    } else {
      // Only this brace is emitted and scanning resumes just after it, so a later brace can still
      // open a placeholder. "{{1}}" gives "{" for the first brace, "{2}" for "{1}", then "}",
      // which is "{{2}}".
      text += '{';
      position = open + 1;
    }
  }
  return text;
}

TJSONObjectPtr TEventLogEntry::SaveToJSON() const {
  // The keys are set in the order the serialized line shows: id, ts, ct, sv, then pa.
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("id", m_MessageId);
  json->SetValueDateTime("ts", m_Timestamp);
  json->SetValueNumber("ct", static_cast<int64_t>(m_Category));
  json->SetValueNumber("sv", static_cast<int64_t>(m_Severity));
  const int count = m_Params.Count();
  // With no parameters, "pa" is left out entirely rather than written as an empty array.
  if (count > 0) {
    TJSONObjectPtr params = TJSONObject::CreateArray();
    for (int i = 0; i < count; ++i) {
      params->AddArrayItem(m_Params.GetItem(i)->ToJSON());
    }
    json->SetValue("pa", std::move(params));
  }
  return json;
}

void TEventLogEntry::LoadFromJSON(const TJSONObject& json) {
  // Arrays, strings, numbers and null return here and leave the entry unchanged.
  if (!json.IsObject()) {
    return;
  }
  // Read everything first, so a rejected object leaves the entry as it was.
  std::string messageId = json.GetValueString("id");
  const TDateTime timestamp = json.GetValueDateTime("ts");
  // Both ordinals are checked before any member is assigned, so an unknown value cannot reach
  // m_Category or m_Severity.
  const auto category = EnumFromJSON<TLogCategory>(json, "ct", kCategoryNames);
  const auto severity = EnumFromJSON<TLogSeverityLevel>(json, "sv", kSeverityNames);
  std::vector<TEventLogEntryParamPtr> params;
  // A missing or non-array "pa" yields no parameters, so the entry ends with none.
  const TJSONObject* array = json.GetValue("pa");
  if (array != nullptr && array->IsArray()) {
    for (int i = 0; i < array->Count(); ++i) {
      // Null results from ParamFromJSON are dropped, so [true,"s",7] loads two parameters.
      if (TEventLogEntryParamPtr param = ParamFromJSON(array->GetArrayItem(i))) {
        params.push_back(std::move(param));
      }
    }
  }
  // Members are assigned only after every read above has succeeded.
  m_MessageId = std::move(messageId);
  m_Timestamp = timestamp;
  m_Category = category;
  m_Severity = severity;
  // Old parameters are cleared and replaced, not added to.
  m_Params.Clear();
  for (TEventLogEntryParamPtr& param : params) {
    m_Params.Add(std::move(param));
  }
}

std::unique_ptr<TEntityObject> TEventLogEntry::Clone() const {
  // The constructor copies the scalar fields; each parameter is then cloned, so the copy owns
  // separate parameters and later AddParam calls on the original do not reach it.
  auto copy = std::make_unique<TEventLogEntry>(m_MessageId, m_Severity, m_Category, m_Timestamp);
  for (int i = 0; i < m_Params.Count(); ++i) {
    copy->AddParamObject(CloneAs(*m_Params.GetItem(i)));
  }
  return copy;
}

std::string TEventLogEntry::ToString() const {
  std::string params;
  for (int i = 0; i < m_Params.Count(); ++i) {
    // Each parameter is followed by a comma, including the last one, giving "params=(a,b,)".
    params += m_Params.GetItem(i)->ToString() + ",";
  }
  return TEntityObject::ToString() + "[message=" + m_MessageId +
         " ,time=" + SystemDateTimeText(m_Timestamp) + " ,category=" + LogCategoryName(m_Category) +
         " ,severity=" + LogSeverityName(m_Severity) + " ,params=(" + params + ")]";
}
