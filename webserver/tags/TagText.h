#pragma once

#include <string>
#include <string_view>

#include "foundation/runtime/TextCase.h"

// Blanks as templates have them: every byte up to and including the space
// (tabs and line ends included); UTF-8 bytes are never blanks.
inline bool IsTagBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// Trimming uses the same blanks: Trim of foundation/runtime.
