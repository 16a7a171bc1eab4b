#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers. Positions are 1-based; 0 means "not found". An empty
// search text is never found. Note the argument order: what is searched for
// comes first, the text searched second.

// prefix occurs at position 1 of text.
bool StartsWith(std::string_view prefix, std::string_view text);
// text ends with suffix.
bool EndsWith(std::string_view suffix, std::string_view text);
// Position of the last occurrence of sub in text.
size_t LastPos(std::string_view sub, std::string_view text);
bool Contains(std::string_view sub, std::string_view text);
// The text before the first occurrence of sub; all of text when absent.
std::string TextBefore(std::string_view sub, std::string_view text);
// The text after the first occurrence of sub; empty when absent.
std::string TextAfter(std::string_view sub, std::string_view text);
// The smallest position of any character of delimiters in text.
size_t FirstDelimiterPos(std::string_view delimiters, std::string_view text);

// The items in order; the separator goes before an item only when the text
// built so far is not empty, so leading empty items vanish and later empty
// items keep their separators.
std::string JoinStrings(const std::vector<std::string>& items, std::string_view separator);

// Splits at every occurrence of separator. The part after the last separator
// is always added, also when empty ("a,b," gives a, b and ""). An empty text
// or an empty separator gives no parts.
std::vector<std::string> SplitText(std::string_view separator, std::string_view text);
// Splits at every separator character, keeping empty parts between
// separators; an empty remainder after the last separator adds no part
// ("a,,b," gives a, "" and b). An empty text gives no parts.
std::vector<std::string> SplitList(char separator, std::string_view text);
// Like SplitList, with any character of delimiters as a separator.
std::vector<std::string> SplitAtAnyOf(std::string_view delimiters, std::string_view text);

// The folder part of a file name up to and including the last "/". A name
// without a folder gives "" (the current folder), never "/".
std::string FolderOf(std::string_view fileName);
// The folder with one "/" at its end ("" stays "").
std::string WithTrailingSlash(std::string_view folder);
