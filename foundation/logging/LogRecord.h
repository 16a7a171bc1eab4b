#pragma once

#include <cstdint>
#include <string>

#include "foundation/logging/Level.h"
#include "foundation/runtime/DateTime.h"

// One event on its way from a logger to its handlers.
struct TLogRecord {
  const TLevel* m_Level = nullptr;
  std::string m_Msg;
  uint32_t m_ThreadID = 0;    // id of the thread that made the record
  std::string m_ThreadName;   // filled by the logger just before publication
  TDateTime m_TimeStamp = 0;  // local time at creation, millisecond resolution
};

// A small number that names the calling thread in log lines until a thread
// name is mapped. Stable for the life of the thread.
uint32_t CurrentLogThreadId();
