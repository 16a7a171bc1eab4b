/*
 * Declares the formatter interface handlers call: format renders one record, while getHead and
 * getTail supply text around a stream's records and return nothing unless overridden.
 */
#pragma once

#include <string>

#include "foundation/logging/LogRecord.h"

class TLogHandler;

class TLogFormatter {
 public:
  virtual ~TLogFormatter() = default;
  virtual std::string format(const TLogRecord& record) const = 0;
  virtual std::string getHead(const TLogHandler& /*handler*/) const { return {}; }
  virtual std::string getTail(const TLogHandler& /*handler*/) const { return {}; }
};

// "INFO  2026-12-12 23:40:17,123 [Nodrix-Server] message\r\n"
class TLogSimpleFormatter : public TLogFormatter {
 public:
  std::string format(const TLogRecord& record) const override;
};
