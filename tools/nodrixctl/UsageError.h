#pragma once

#include "foundation/runtime/Exceptions.h"

// Ends nodrixctl with exit code 2: bad arguments, a file that is missing or
// not in the expected format, a value the service could not load, or a data
// folder that is in use or cannot be opened.
class EUsageError : public Exception {
 public:
  using Exception::Exception;
};
