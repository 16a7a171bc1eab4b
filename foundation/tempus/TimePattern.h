#pragma once

#include <string>
#include <string_view>
#include <vector>

// Cuts a pattern text into tokens from left to right:
// - a single quote starts a quoted token that runs to the next single quote
//   inclusive, or to the end when there is none;
// - "AMPM" is one token; any other "A" is a token of its own;
// - a run of one repeated letter among M, d, h, m, s and y is one token;
// - any other character starts a literal run that goes on up to, not
//   including, the next A, M, d, h, m, s, y or single quote.
// Tokens are byte ranges; UTF-8 text outside the letters above stays whole
// inside literal runs.
std::vector<std::string_view> TokenizeTimePattern(std::string_view pattern);
