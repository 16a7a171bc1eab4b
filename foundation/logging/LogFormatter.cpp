/*
 * Builds one text line per record: the five-character level column, a millisecond time stamp, the
 * thread in brackets, the message and a closing CR LF.
 */
#include "foundation/logging/LogFormatter.h"

#include <cstdio>

std::string TLogSimpleFormatter::format(const TLogRecord& record) const {
  const TDateTimeParts t = DecodeDateTime(record.m_TimeStamp);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second, t.Millisecond);
  // A record without a thread name shows its numeric thread id instead.
  const std::string& thread =
      record.m_ThreadName.empty() ? std::to_string(record.m_ThreadID) : record.m_ThreadName;
  std::string line;
  line.reserve(40 + thread.size() + record.m_Msg.size());
  line.append(record.m_Level->NameToLog())
      .append(" ")
      .append(stamp)
      .append(" [")
      .append(thread)
      .append("] ")
      .append(record.m_Msg)
      .append("\r\n");
  return line;
}
