/*
 * Checks host names and IPv6 address text. IsIPv6Address splits at the single allowed "::" and
 * counts the groups on each side with CountGroups, where a final IPv4 address counts as two.
 * IsHostNameOrAddress accepts bracketed IPv6, bare IPv6, or text made only of letters, digits, "-"
 * and ".".
 */
#include "foundation/misc/HostNames.h"

#include <algorithm>
#include <cctype>

#include "foundation/misc/MiscUtils.h"

namespace {

constexpr size_t kMaxNameLength = 253;

bool IsHexGroup(std::string_view group) {
  return group.size() <= 4 && std::all_of(group.begin(), group.end(),
                                          [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Adds the groups of "a:b:c" (an IPv4 address last counts two, where one
// may stand there) to count; false for an empty or malformed group.
bool CountGroups(std::string_view part, bool mayEndWithIPv4, size_t& count) {
  // An empty part adds nothing and succeeds, which lets either side of "::" be empty.
  for (size_t start = 0; !part.empty();) {
    const size_t colon = part.find(':', start);
    const bool last = colon == std::string_view::npos;
    const std::string_view group = part.substr(start, last ? part.npos : colon - start);
    // The dot test keeps ordinary hex groups from being read as IPv4.
    if (last && mayEndWithIPv4 && group.find('.') != part.npos && IsIPv4Address(group)) {
      count += 2;
      return true;
    }
    // Rejects an empty group, as at the end of "1:", and one longer than four digits, as in
    // "12345".
    if (!IsHexGroup(group) || group.empty()) {
      return false;
    }
    ++count;
    if (last) {
      return true;
    }
    start = colon + 1;
  }
  return true;
}

}  // namespace

bool IsIPv6Address(std::string_view text) {
  const size_t gap = text.find("::");
  // Searching again from one past the first "::" also catches ":::".
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) {
    return false;
  }
  size_t groups = 0;
  if (gap == std::string_view::npos) {
    return CountGroups(text, true, groups) && groups == 8;
  }
  // "::" stands for at least one zero group, so the written groups total at most 7; only the right
  // side may end in IPv4.
  return CountGroups(text.substr(0, gap), false, groups) &&
         CountGroups(text.substr(gap + 2), true, groups) && groups <= 7;
}

bool IsHostNameOrAddress(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    return IsIPv6Address(text.substr(1, text.size() - 2));
  }
  if (IsIPv6Address(text)) {
    return true;
  }
  // One final dot is dropped before the length and character checks, so 253 characters plus the
  // dot still pass.
  if (text.ends_with('.')) {
    text.remove_suffix(1);
  }
  return !text.empty() && text.size() <= kMaxNameLength && text.front() != '.' &&
         text.find("..") == std::string_view::npos &&
         std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.'; });
}
