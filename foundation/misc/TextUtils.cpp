/*
 * Thin wrappers over std::string_view searches that turn 0-based indices into the header's 1-based
 * positions through PositionOf, plus split, join and folder helpers. The search functions check
 * for an empty search text themselves, because the standard library finds an empty string at index
 * 0.
 */
#include "foundation/misc/TextUtils.h"

namespace {

// 1-based position, 0 when not found.
size_t PositionOf(size_t index) {
  // For example, rfind of "aa" in "aaa" gives index 1, which is reported as position 2.
  return index == std::string_view::npos ? 0 : index + 1;
}

}  // namespace

bool StartsWith(std::string_view prefix, std::string_view text) {
  return !prefix.empty() && text.starts_with(prefix);
}

bool EndsWith(std::string_view suffix, std::string_view text) {
  return !suffix.empty() && text.ends_with(suffix);
}

size_t LastPos(std::string_view sub, std::string_view text) {
  return sub.empty() ? 0 : PositionOf(text.rfind(sub));
}

bool Contains(std::string_view sub, std::string_view text) {
  return !sub.empty() && text.find(sub) != std::string_view::npos;
}

std::string TextBefore(std::string_view sub, std::string_view text) {
  const size_t index = sub.empty() ? std::string_view::npos : text.find(sub);
  return std::string(index == std::string_view::npos ? text : text.substr(0, index));
}

std::string TextAfter(std::string_view sub, std::string_view text) {
  const size_t index = sub.empty() ? std::string_view::npos : text.find(sub);
  return index == std::string_view::npos ? std::string()
                                         : std::string(text.substr(index + sub.size()));
}

size_t FirstDelimiterPos(std::string_view delimiters, std::string_view text) {
  return delimiters.empty() ? 0 : PositionOf(text.find_first_of(delimiters));
}

std::string JoinStrings(const std::vector<std::string>& items, std::string_view separator) {
  std::string result;
  for (const std::string& item : items) {
    if (!result.empty()) {
      result += separator;
    }
    result += item;
  }
  return result;
}

std::vector<std::string> SplitText(std::string_view separator, std::string_view text) {
  std::vector<std::string> parts;
  if (text.empty() || separator.empty()) {
    return parts;
  }
  size_t start = 0;
  // Searching resumes after the whole separator, so a multi-character separator is consumed in one
  // step.
  for (size_t found; (found = text.find(separator, start)) != std::string_view::npos;) {
    parts.emplace_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  // This part is always added, which gives the trailing empty part: "," yields two empty parts.
  parts.emplace_back(text.substr(start));
  return parts;
}

std::vector<std::string> SplitAtAnyOf(std::string_view delimiters, std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // An empty delimiters set matches nothing, so a non-empty text becomes a single part.
  for (size_t found; (found = text.find_first_of(delimiters, start)) != std::string_view::npos;) {
    parts.emplace_back(text.substr(start, found - start));
    start = found + 1;
  }
  // Only a non-empty remainder is added, so "," gives just one empty part and an empty text gives
  // none.
  if (start < text.size()) {
    parts.emplace_back(text.substr(start));
  }
  return parts;
}

std::vector<std::string> SplitList(char separator, std::string_view text) {
  // The one-character view points at the parameter, which lives for the whole call.
  return SplitAtAnyOf(std::string_view(&separator, 1), text);
}

std::string FolderOf(std::string_view fileName) {
  const size_t slash = fileName.rfind('/');
  // Keeping the slash makes "/name" give "/" while "name" gives "", so the root folder and the
  // current folder stay distinct.
  return slash == std::string_view::npos ? std::string()
                                         : std::string(fileName.substr(0, slash + 1));
}

std::string WithTrailingSlash(std::string_view folder) {
  std::string result(folder);
  if (!result.empty() && result.back() != '/') {
    result += '/';
  }
  return result;
}
