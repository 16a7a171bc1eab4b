#pragma once

#include <string>
#include <string_view>

class TJSONObject;

// Writes values as text; the one place that knows the layout rules.
class TJSONWriter {
 public:
  // Appends value at indentation level (0 at the top).
  static void SerializeValue(std::string& out, const TJSONObject& value, bool prettyPrint,
                             int level);
  // Appends text as a quoted, escaped JSON string.
  static void AppendEscaped(std::string& out, std::string_view text);

 private:
  // An array or object whose entries have no entries of their own and are few
  // enough to stay on one line.
  static bool IsSmallContainer(const TJSONObject& value);
  static void SerializeContainer(std::string& out, const TJSONObject& value, bool prettyPrint,
                                 int level);
  static void SerializeNumber(std::string& out, const TJSONObject& value);
};
