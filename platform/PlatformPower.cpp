/*
 * Names power kinds and modes for the log and the JSON lines, parses a mode from text in any
 * letter case, and joins the holders of inhibitor locks into one line for messages.
 */
#include "platform/PlatformPower.h"
#include "foundation/runtime/TextCase.h"

const char* PowerKindName(TPowerKind kind) {
  switch (kind) {
    case TPowerKind::pkRestart:
      return "restart";
    case TPowerKind::pkPowerOff:
      return "poweroff";
    case TPowerKind::pkSleep:
      return "sleep";
    case TPowerKind::pkHibernate:
      return "hibernate";
  }
  // Reached only for a value outside the four enumerators, such as one cast from a stray number.
  return "unknown";
}

bool IsSleepKind(TPowerKind kind) {
  return kind == TPowerKind::pkSleep || kind == TPowerKind::pkHibernate;
}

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
  // Every mode other than dry run is named "system".
  return mode == TPowerMode::pmDryRun ? "dry-run" : "system";
}

std::string LockHoldersText(const std::vector<TInhibitorLock>& locks) {
  std::string text;
  for (const TInhibitorLock& lock : locks) {
    // The comma goes only between entries: two locks give "a (x), b (y)", and an empty list gives
    // "".
    text += (text.empty() ? "" : ", ") + lock.m_Who + " (" + lock.m_Why + ")";
  }
  return text;
}
