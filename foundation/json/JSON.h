#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/JSONMembers.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Exceptions.h"

class TFileIOManager;

// The system's JSON dialect. Unlike plain JSON, a date-time is a value type of
// its own (written as a string starting with an escaped tab), the writer emits
// printable ASCII only, member names match without letter case, and the parser
// is lenient about commas and ignores text after the first value.
// Strings are UTF-8 inside.

enum class TJSONType { jtNull, jtBoolean, jtNumber, jtString, jtArray, jtObject, jtDateTime };

// "null", "boolean", "number", "string", "array", "object", "dateTime".
const char* JSONTypeName(TJSONType type);

class JSONException : public Exception {
 public:
  using Exception::Exception;
};

class TJSONObject;
using TJSONObjectPtr = std::unique_ptr<TJSONObject>;

// One JSON value of any type. A value owns everything below it. Not
// thread-safe: a tree is used by one thread at a time or guarded by its owner.
class TJSONObject {
 public:
  explicit TJSONObject(TJSONType type = TJSONType::jtNull);
  ~TJSONObject();
  TJSONObject(const TJSONObject&) = delete;
  TJSONObject& operator=(const TJSONObject&) = delete;

  static TJSONObjectPtr Create(std::string value);
  static TJSONObjectPtr Create(const char* value);  // so that literals are not Booleans
  static TJSONObjectPtr Create(bool value);
  static TJSONObjectPtr Create(int64_t value);
  template <std::integral T>
  static TJSONObjectPtr Create(T value) {
    return Create(static_cast<int64_t>(value));
  }
  // A double could mean a date-time or a number: say which.
  static TJSONObjectPtr Create(double value) = delete;
  static TJSONObjectPtr CreateDateTime(TDateTime value);
  static TJSONObjectPtr CreateFloat(double value);
  static TJSONObjectPtr CreateArray();
  // An array of these texts.
  static TJSONObjectPtr CreateArray(const std::vector<std::string>& items);
  static TJSONObjectPtr CreateObject();
  static TJSONObjectPtr CreateNull();

  // The first value of the text. Raises JSONException "Parse exception: " +
  // the text (first 20 characters + " (...)" when longer) on a syntax error,
  // EConvertError on a malformed number or \u escape.
  static TJSONObjectPtr Parse(std::string_view text);
  // Parses a file read through the data-file manager (decrypted when it is an
  // encrypted data file). A file stored encrypted that does not decrypt to
  // JSON text raises EFileError "\"<path>\" cannot be decrypted: wrong key or
  // damaged file": what it decrypted to is never quoted, being either random
  // bytes or secret.
  static TJSONObjectPtr LoadFromFile(const TFileIOManager& files, const std::string& path);

  TJSONType JSONType() const { return m_Type; }
  // Items of an array, members of an object, 0 for scalars.
  int Count() const;
  bool IsNull() const { return m_Type == TJSONType::jtNull; }
  bool IsBoolean() const { return m_Type == TJSONType::jtBoolean; }
  bool IsNumber() const { return m_Type == TJSONType::jtNumber; }
  bool IsString() const { return m_Type == TJSONType::jtString; }
  bool IsArray() const { return m_Type == TJSONType::jtArray; }
  bool IsObject() const { return m_Type == TJSONType::jtObject; }
  bool IsDateTime() const { return m_Type == TJSONType::jtDateTime; }

  // Typed readers; a different type raises JSONException "Invalid type.
  // Expected 'x' , found 'y'". AsNumber rounds a floating number half to even
  // (EConvertError when it has no 64-bit value); AsFloat converts an integer.
  const std::string& AsString() const;
  int64_t AsNumber() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;

  // Object members, found without letter case. On a value that is not an
  // object they raise JSONException "Invalid object property access on type 'x'".
  TJSONObject* GetValue(std::string_view key);
  const TJSONObject* GetValue(std::string_view key) const;
  bool HasValue(std::string_view key) const;
  // A missing member raises "Missing value of type 'x' with key 'k'".
  std::string GetValueString(std::string_view key) const;
  int64_t GetValueNumber(std::string_view key) const;
  double GetValueFloatNumber(std::string_view key) const;
  bool GetValueBoolean(std::string_view key) const;
  TDateTime GetValueDateTime(std::string_view key) const;
  // The default when the member is missing; a member of another type raises.
  std::string GetValueString(std::string_view key, std::string_view defaultValue) const;
  int64_t GetValueNumber(std::string_view key, int64_t defaultValue) const;
  double GetValueFloatNumber(std::string_view key, double defaultValue) const;
  bool GetValueBoolean(std::string_view key, bool defaultValue) const;
  TDateTime GetValueDateTime(std::string_view key, TDateTime defaultValue) const;
  // Frees a member of that key (any case) and appends the new one at the end.
  // A null pointer is stored as a JSON null.
  void SetValue(std::string key, TJSONObjectPtr value);
  void SetValueString(std::string key, std::string value);
  void SetValueNumber(std::string key, int64_t value);
  void SetValueFloatNumber(std::string key, double value);
  void SetValueBoolean(std::string key, bool value);
  void SetValueDateTime(std::string key, TDateTime value);
  void RemoveValue(std::string_view key);
  // The key at a position, empty outside 0 .. Count - 1.
  std::string GetKey(int index) const;

  // Array items. On a value that is not an array they raise JSONException
  // "Invalid array access on type 'x'"; an index outside the list raises
  // EListError "List index out of bounds (i)". The Add operations return the
  // array for chaining; a null pointer is stored as a JSON null.
  TJSONObject& AddArrayItem(TJSONObjectPtr value);
  TJSONObject& AddArrayString(std::string value);
  TJSONObject& AddArrayNumber(int64_t value);
  TJSONObject& AddArrayFloatNumber(double value);
  TJSONObject& AddArrayBoolean(bool value);
  TJSONObject& AddArrayDateTime(TDateTime value);
  // Inserts before index (0 .. Count).
  void InsertArrayItem(int index, TJSONObjectPtr value);
  TJSONObject& GetArrayItem(int index);
  const TJSONObject& GetArrayItem(int index) const;
  const std::string& GetArrayString(int index) const;
  int64_t GetArrayNumber(int index) const;
  double GetArrayFloatNumber(int index) const;
  bool GetArrayBoolean(int index) const;
  TDateTime GetArrayDateTime(int index) const;
  void RemoveArrayItem(int index);
  void RemoveArrayLastItem();

  // Frees all members or items; the value keeps its type.
  void Clear();
  TJSONObjectPtr Clone() const;
  // True exactly when both compact texts are equal byte for byte; false for none.
  bool Equals(const TJSONObject* other) const;
  // The compact text, printable ASCII only.
  std::string Serialize() const;
  // Compact, or indented with "\r\n" line breaks.
  std::string ToString(bool prettyPrint) const;
  // Writes ToString(prettyPrint) through the data-file manager, which
  // replaces the file atomically and encrypts the paths registered with it.
  void SaveToFile(TFileIOManager& files, const std::string& path, bool prettyPrint) const;
  // Writes the text as a counted string (TStreamWriter::WriteString).
  void SaveToStream(std::ostream& stream, bool prettyPrint) const;

  // The text as a JSON string literal: quotes, escapes, and \uXXXX UTF-16 units
  // for everything outside printable ASCII. Ill-formed UTF-8 bytes are written
  // as \uFFFD, one per byte.
  static std::string EscapeString(std::string_view text);

 private:
  friend class TJSONWriter;

  // visit(key, value) for each item of an array (key none) or member of an
  // object, in order.
  template <class Visitor>
  void ForEachEntry(Visitor&& visit) const {
    if (m_Array) {
      for (const TJSONObjectPtr& item : *m_Array) {
        visit(nullptr, *item);
      }
    }
    if (m_Map) {
      m_Map->ForEach([&](const std::string& key, const TJSONObject& value) { visit(&key, value); });
    }
  }
  // A number made from a double; one made from an integer keeps 0 here.
  bool IsFloatNumber() const { return m_FloatValue != 0; }
  [[noreturn]] void ThrowInvalidType(TJSONType expected) const;
  void RequireType(TJSONType expected) const;
  void RequireObject() const;
  void RequireArray() const;
  const TJSONObject& RequiredMember(std::string_view key, TJSONType expected) const;
  std::size_t CheckedIndex(int index) const;

  TJSONType m_Type;
  int64_t m_NumberValue = 0;
  double m_FloatValue = 0;
  std::string m_StringValue;
  bool m_BooleanValue = false;
  TDateTime m_DateTime = 0;
  // Made with the value, so that the scalars, most values of a tree, do not
  // carry a container each.
  std::unique_ptr<std::vector<TJSONObjectPtr>> m_Array;  // jtArray only
  std::unique_ptr<TJSONMemberList> m_Map;                // jtObject only
};

// Reads the first value of a text. Syntax errors make Parse return none;
// malformed numbers and \u escapes raise EConvertError.
class TJSONParser {
 public:
  // Deeper nesting is refused as a syntax error, so that no input can exhaust
  // the stack.
  static constexpr int MaxDepth = 512;

  TJSONObjectPtr Parse(std::string_view text);

  // -1 after a success, else the 1-based byte position where parsing stopped.
  int64_t LastErrorIndex() const { return m_LastErrorIndex; }
  // The text of the last Parse.
  const std::string& LastDecode() const { return m_LastDecode; }
  // True when the last Parse stopped at nesting deeper than MaxDepth.
  bool NestingTooDeep() const { return m_NestingTooDeep; }

 private:
  int64_t m_LastErrorIndex = -1;
  std::string m_LastDecode;
  bool m_NestingTooDeep = false;
};
