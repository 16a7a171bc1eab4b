#pragma once

#include <string_view>

// The text of resources.tsv, checked and compiled in at build time by
// foundation_i18n_embed (see CMakeLists.txt).
std::string_view BuiltInResourceText();
