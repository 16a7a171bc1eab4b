/*
 * Parses "dry-run" or "system" in any letter case, leaving mode untouched on failure, and names a
 * mode.
 */
#include "foundation/runtime/TextCase.h"
#include "platform/PlatformPower.h"

bool ParsePowerMode(const std::string& text, TPowerMode& mode) {
  if (SameText(text, "dry-run")) {
    mode = TPowerMode::pmDryRun;
    return true;
  }
  if (SameText(text, "system")) {
    mode = TPowerMode::pmSystem;
    return true;
  }
  return false;
}

const char* PowerModeName(TPowerMode mode) {
  return mode == TPowerMode::pmDryRun ? "dry-run" : "system";
}
