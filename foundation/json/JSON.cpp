/*
 * Implements TJSONObject, one value of a fixed type. Scalars live in plain fields, while arrays
 * and objects own a vector or a member list that the constructor creates only for those two types.
 * Every typed reader and writer checks the type first and throws JSONException naming the expected
 * and found types, and index access checks bounds as well, so a container pointer is never reached
 * on the wrong type. Parsing goes through TJSONParser, while writing, equality and escaping go
 * through TJSONWriter. An empty pointer handed to a setter or an array insert is stored as JSON
 * null.
 */
#include "foundation/json/JSON.h"

#include <cmath>

#include "foundation/json/JSONText.h"
#include "foundation/json/JSONWriter.h"

namespace {

// A parse error quotes at most this much of the input.
constexpr std::size_t QuotedTextLength = 20;

std::string TypeText(TJSONType type) {
  // Wraps the type name in quotes, as in 'number', for error messages.
  return std::string("'") + JSONTypeName(type) + "'";
}

TJSONObjectPtr NullIfNone(TJSONObjectPtr value) {
  // Lets callers pass an empty pointer to mean JSON null, so the containers never hold an empty
  // pointer.
  return value ? std::move(value) : TJSONObject::CreateNull();
}

}  // namespace

const char* JSONTypeName(TJSONType type) {
  switch (type) {
    case TJSONType::jtNull:
      return "null";
    case TJSONType::jtBoolean:
      return "boolean";
    case TJSONType::jtNumber:
      return "number";
    case TJSONType::jtString:
      return "string";
    case TJSONType::jtArray:
      return "array";
    case TJSONType::jtObject:
      return "object";
    case TJSONType::jtDateTime:
      return "dateTime";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

TJSONObject::TJSONObject(TJSONType type) : m_Type(type) {
  // Only arrays and objects get a container; for every other type both pointers stay empty, which
  // is why each access checks the type first.
  if (type == TJSONType::jtArray) {
    m_Array = std::make_unique<std::vector<TJSONObjectPtr>>();
  } else if (type == TJSONType::jtObject) {
    m_Map = std::make_unique<TJSONMemberList>();
  }
}
TJSONObject::~TJSONObject() = default;

// --- construction ----------------------------------------------------------

TJSONObjectPtr TJSONObject::Create(std::string value) {
  auto result = std::make_unique<TJSONObject>(TJSONType::jtString);
  result->m_StringValue = std::move(value);
  return result;
}

TJSONObjectPtr TJSONObject::Create(const char* value) {
  return Create(std::string(value != nullptr ? value : ""));  // none reads as empty
}

TJSONObjectPtr TJSONObject::Create(bool value) {
  auto result = std::make_unique<TJSONObject>(TJSONType::jtBoolean);
  result->m_BooleanValue = value;
  return result;
}

TJSONObjectPtr TJSONObject::Create(int64_t value) {
  auto result = std::make_unique<TJSONObject>(TJSONType::jtNumber);
  result->m_NumberValue = value;
  return result;
}

TJSONObjectPtr TJSONObject::CreateDateTime(TDateTime value) {
  auto result = std::make_unique<TJSONObject>(TJSONType::jtDateTime);
  result->m_DateTime = value;
  return result;
}

TJSONObjectPtr TJSONObject::CreateFloat(double value) {
  auto result = std::make_unique<TJSONObject>(TJSONType::jtNumber);
  result->m_FloatValue = value;
  return result;
}

TJSONObjectPtr TJSONObject::CreateArray() {
  return std::make_unique<TJSONObject>(TJSONType::jtArray);
}

TJSONObjectPtr TJSONObject::CreateArray(const std::vector<std::string>& items) {
  TJSONObjectPtr array = CreateArray();
  for (const std::string& item : items) {
    array->AddArrayString(item);
  }
  return array;
}

TJSONObjectPtr TJSONObject::CreateObject() {
  return std::make_unique<TJSONObject>(TJSONType::jtObject);
}

TJSONObjectPtr TJSONObject::CreateNull() {
  return std::make_unique<TJSONObject>(TJSONType::jtNull);
}

TJSONObjectPtr TJSONObject::Parse(std::string_view text) {
  TJSONParser parser;
  TJSONObjectPtr result = parser.Parse(text);
  if (!result) {
    // Only the start of the text is quoted, and when that is shorter than the whole input, "
    // (...)" marks the cut.
    std::string quoted(FirstCharacters(text, QuotedTextLength));
    if (quoted.size() < text.size()) {
      quoted += " (...)";
    }
    // A failure caused by too much nesting gets its own message, naming the parser's depth limit.
    throw JSONException(parser.NestingTooDeep()
                            ? "Parse exception: nesting deeper than " +
                                  std::to_string(TJSONParser::MaxDepth) + " levels: " + quoted
                            : "Parse exception: " + quoted);
  }
  return result;
}

// --- typed readers -----------------------------------------------------------

int TJSONObject::Count() const {
  // Scalars and null have no entries, so they count 0.
  switch (m_Type) {
    case TJSONType::jtArray:
      return static_cast<int>(m_Array->size());
    case TJSONType::jtObject:
      return m_Map->Count();
    default:
      return 0;
  }
}

void TJSONObject::ThrowInvalidType(TJSONType expected) const {
  // For example: Invalid type. Expected 'string' , found 'number'.
  throw JSONException("Invalid type. Expected " + TypeText(expected) + " , found " +
                      TypeText(m_Type));
}

void TJSONObject::RequireType(TJSONType expected) const {
  if (m_Type != expected) {
    ThrowInvalidType(expected);
  }
}

const std::string& TJSONObject::AsString() const {
  RequireType(TJSONType::jtString);
  return m_StringValue;
}

int64_t TJSONObject::AsNumber() const {
  RequireType(TJSONType::jtNumber);
  // Whole numbers are returned as stored; floats are rounded first.
  if (!IsFloatNumber()) {
    return m_NumberValue;
  }
  // nearbyint rounds halves to even in the default rounding mode.
  const double rounded = std::nearbyint(m_FloatValue);
  constexpr double Limit = 9223372036854775808.0;  // 2^63
  // The test is written negated so that NaN, which fails every comparison, is rejected as well;
  // -2^63 passes and 2^63 fails, which is exactly the int64 range.
  if (!(rounded >= -Limit && rounded < Limit)) {
    std::string text;
    AppendGeneralFloat(text, m_FloatValue);
    throw EConvertError("'" + text + "' is not a valid 64-bit integer value");
  }
  return static_cast<int64_t>(rounded);
}

double TJSONObject::AsFloat() const {
  RequireType(TJSONType::jtNumber);
  // Whole numbers are converted to double, which can lose precision above 2^53.
  return IsFloatNumber() ? m_FloatValue : static_cast<double>(m_NumberValue);
}

bool TJSONObject::AsBoolean() const {
  RequireType(TJSONType::jtBoolean);
  return m_BooleanValue;
}

TDateTime TJSONObject::AsDateTime() const {
  RequireType(TJSONType::jtDateTime);
  return m_DateTime;
}

// --- object members ------------------------------------------------------------

void TJSONObject::RequireObject() const {
  if (m_Type != TJSONType::jtObject) {
    throw JSONException("Invalid object property access on type " + TypeText(m_Type));
  }
}

TJSONObject* TJSONObject::GetValue(std::string_view key) {
  // A value that is not an object throws instead of returning null; only a missing key returns
  // null.
  RequireObject();
  return m_Map->Find(key);
}

const TJSONObject* TJSONObject::GetValue(std::string_view key) const {
  RequireObject();
  return m_Map->Find(key);
}

bool TJSONObject::HasValue(std::string_view key) const {
  // Like GetValue, this throws on a value that is not an object instead of returning false.
  return GetValue(key) != nullptr;
}

const TJSONObject& TJSONObject::RequiredMember(std::string_view key, TJSONType expected) const {
  // The expected type only shapes the missing-key message; a member of another type is rejected
  // later, by the As reader.
  const TJSONObject* member = GetValue(key);
  if (member == nullptr) {
    throw JSONException("Missing value of type " + TypeText(expected) + " with key '" +
                        std::string(key) + "'");
  }
  return *member;
}

std::string TJSONObject::GetValueString(std::string_view key) const {
  // Returns a copy of the string, unlike AsString, which returns a reference.
  return RequiredMember(key, TJSONType::jtString).AsString();
}

int64_t TJSONObject::GetValueNumber(std::string_view key) const {
  return RequiredMember(key, TJSONType::jtNumber).AsNumber();
}

double TJSONObject::GetValueFloatNumber(std::string_view key) const {
  return RequiredMember(key, TJSONType::jtNumber).AsFloat();
}

bool TJSONObject::GetValueBoolean(std::string_view key) const {
  return RequiredMember(key, TJSONType::jtBoolean).AsBoolean();
}

TDateTime TJSONObject::GetValueDateTime(std::string_view key) const {
  return RequiredMember(key, TJSONType::jtDateTime).AsDateTime();
}

std::string TJSONObject::GetValueString(std::string_view key, std::string_view defaultValue) const {
  // The default is used only when the key is missing; a member of the wrong type still throws.
  const TJSONObject* member = GetValue(key);
  return member ? member->AsString() : std::string(defaultValue);
}

int64_t TJSONObject::GetValueNumber(std::string_view key, int64_t defaultValue) const {
  const TJSONObject* member = GetValue(key);
  return member ? member->AsNumber() : defaultValue;
}

double TJSONObject::GetValueFloatNumber(std::string_view key, double defaultValue) const {
  const TJSONObject* member = GetValue(key);
  return member ? member->AsFloat() : defaultValue;
}

bool TJSONObject::GetValueBoolean(std::string_view key, bool defaultValue) const {
  const TJSONObject* member = GetValue(key);
  return member ? member->AsBoolean() : defaultValue;
}

TDateTime TJSONObject::GetValueDateTime(std::string_view key, TDateTime defaultValue) const {
  const TJSONObject* member = GetValue(key);
  return member ? member->AsDateTime() : defaultValue;
}

void TJSONObject::SetValue(std::string key, TJSONObjectPtr value) {
  RequireObject();
  // An empty pointer is stored as a JSON null member.
  m_Map->Set(std::move(key), NullIfNone(std::move(value)));
}

void TJSONObject::SetValueString(std::string key, std::string value) {
  // Each typed setter wraps the value in a new node of the matching type and goes through
  // SetValue, and so through its object check.
  SetValue(std::move(key), Create(std::move(value)));
}

void TJSONObject::SetValueNumber(std::string key, int64_t value) {
  SetValue(std::move(key), Create(value));
}

void TJSONObject::SetValueFloatNumber(std::string key, double value) {
  SetValue(std::move(key), CreateFloat(value));
}

void TJSONObject::SetValueBoolean(std::string key, bool value) {
  SetValue(std::move(key), Create(value));
}

void TJSONObject::SetValueDateTime(std::string key, TDateTime value) {
  SetValue(std::move(key), CreateDateTime(value));
}

void TJSONObject::RemoveValue(std::string_view key) {
  RequireObject();
  m_Map->Remove(key);
}

std::string TJSONObject::GetKey(int index) const {
  RequireObject();
  const std::string* key = m_Map->KeyAt(index);
  // When the member list gives no key for the index, the result is an empty string rather than an
  // error.
  return key ? *key : std::string();
}

// --- array items ---------------------------------------------------------------

void TJSONObject::RequireArray() const {
  if (m_Type != TJSONType::jtArray) {
    throw JSONException("Invalid array access on type " + TypeText(m_Type));
  }
}

std::size_t TJSONObject::CheckedIndex(int index) const {
  RequireArray();
  // The type is checked before the bounds, so -1 or an index equal to the size both throw the list
  // index error.
  if (index < 0 || static_cast<std::size_t>(index) >= m_Array->size()) {
    ThrowListIndexError(index);
  }
  return static_cast<std::size_t>(index);
}

// Returns the array itself, so additions can be chained.
TJSONObject& TJSONObject::AddArrayItem(TJSONObjectPtr value) {
  RequireArray();
  m_Array->push_back(NullIfNone(std::move(value)));
  return *this;
}

TJSONObject& TJSONObject::AddArrayString(std::string value) {
  return AddArrayItem(Create(std::move(value)));
}

TJSONObject& TJSONObject::AddArrayNumber(int64_t value) {
  return AddArrayItem(Create(value));
}

TJSONObject& TJSONObject::AddArrayFloatNumber(double value) {
  return AddArrayItem(CreateFloat(value));
}

TJSONObject& TJSONObject::AddArrayBoolean(bool value) {
  return AddArrayItem(Create(value));
}

TJSONObject& TJSONObject::AddArrayDateTime(TDateTime value) {
  return AddArrayItem(CreateDateTime(value));
}

void TJSONObject::InsertArrayItem(int index, TJSONObjectPtr value) {
  RequireArray();
  // Here the index may equal the size, which appends the item.
  if (index < 0 || static_cast<std::size_t>(index) > m_Array->size()) {
    ThrowListIndexError(index);
  }
  m_Array->insert(m_Array->begin() + index, NullIfNone(std::move(value)));
}

// The index is checked (and the type) before the items are reached.
TJSONObject& TJSONObject::GetArrayItem(int index) {
  const std::size_t at = CheckedIndex(index);
  return *(*m_Array)[at];
}

const TJSONObject& TJSONObject::GetArrayItem(int index) const {
  const std::size_t at = CheckedIndex(index);
  return *(*m_Array)[at];
}

const std::string& TJSONObject::GetArrayString(int index) const {
  return GetArrayItem(index).AsString();
}

int64_t TJSONObject::GetArrayNumber(int index) const {
  return GetArrayItem(index).AsNumber();
}

double TJSONObject::GetArrayFloatNumber(int index) const {
  return GetArrayItem(index).AsFloat();
}

bool TJSONObject::GetArrayBoolean(int index) const {
  return GetArrayItem(index).AsBoolean();
}

TDateTime TJSONObject::GetArrayDateTime(int index) const {
  return GetArrayItem(index).AsDateTime();
}

void TJSONObject::RemoveArrayItem(int index) {
  const std::size_t at = CheckedIndex(index);
  m_Array->erase(m_Array->begin() + static_cast<std::ptrdiff_t>(at));
}

void TJSONObject::RemoveArrayLastItem() {
  // The type is checked before size() is reached, because values that are not arrays hold no
  // vector; on an empty array the index -1 makes CheckedIndex throw.
  RequireArray();
  RemoveArrayItem(static_cast<int>(m_Array->size()) - 1);
}

// --- whole values ----------------------------------------------------------------

void TJSONObject::Clear() {
  // Empties the container only; the type and the scalar fields stay as they were.
  if (m_Array) {
    m_Array->clear();
  }
  if (m_Map) {
    m_Map->Clear();
  }
}

TJSONObjectPtr TJSONObject::Clone() const {
  // The constructor gives the copy the same kind of container, and every scalar field is copied
  // whatever the type.
  auto copy = std::make_unique<TJSONObject>(m_Type);
  copy->m_NumberValue = m_NumberValue;
  copy->m_FloatValue = m_FloatValue;
  copy->m_StringValue = m_StringValue;
  copy->m_BooleanValue = m_BooleanValue;
  copy->m_DateTime = m_DateTime;
  if (m_Array) {
    copy->m_Array->reserve(m_Array->size());
  }
  // Members arrive with their key and array items with a null key, so each one is cloned deeply
  // into the matching container.
  ForEachEntry([&](const std::string* key, const TJSONObject& value) {
    if (key != nullptr) {
      copy->m_Map->Set(*key, value.Clone());
    } else {
      copy->m_Array->push_back(value.Clone());
    }
  });
  return copy;
}

bool TJSONObject::Equals(const TJSONObject* other) const {
  // Two values are equal when their compact texts are equal; a null other is never equal.
  return other != nullptr && Serialize() == other->Serialize();
}

std::string TJSONObject::Serialize() const {
  // The compact form, without pretty printing.
  return ToString(false);
}

std::string TJSONObject::ToString(bool prettyPrint) const {
  std::string out;
  TJSONWriter::SerializeValue(out, *this, prettyPrint, 0);
  return out;
}

std::string TJSONObject::EscapeString(std::string_view text) {
  std::string out;
  // Applies the writer's escaping rules to plain text, without building a value.
  TJSONWriter::AppendEscaped(out, text);
  return out;
}
