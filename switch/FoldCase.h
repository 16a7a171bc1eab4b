#pragma once

#include <string>
#include <string_view>

// The text with upper-case letters turned into lower case, for names that
// must be unique without regard to letter case. Besides ASCII it folds the
// letters of Latin-1 and Latin Extended-A (so "ÑANDÚ" and "ñandú" are the
// same name), basic Greek and Cyrillic; other characters and ill-formed
// UTF-8 bytes stay as they are.
std::string FoldCase(std::string_view text);
