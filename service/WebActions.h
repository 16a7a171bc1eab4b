#pragma once

#include "foundation/concurrent/TimeSpan.h"
#include "service/CommandLine.h"

class TLogger;

// The application core: holds every component of the service and creates,
// starts, stops and frees them in a fixed order. The constructor is the
// core's Create and the destructor its Destroy; Stop always runs before the
// destructor, also after a failed Start.
class TWebActionsHandler {
 public:
  explicit TWebActionsHandler(const TServiceOptions& options);
  ~TWebActionsHandler();
  TWebActionsHandler(const TWebActionsHandler&) = delete;
  TWebActionsHandler& operator=(const TWebActionsHandler&) = delete;

  void Start();
  void Stop();

 private:
  // The start-up time, then (from the end of Start) the running time.
  TStopWatch m_InitStopWatch;
  TStopWatch m_StopWatch;  // from Stop to the end of the destructor
  TLogger* m_Logger;       // "server", shared
  const TServiceOptions m_Options;
};
