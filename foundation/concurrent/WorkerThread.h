#pragma once

#include <functional>

// Runs body on a new detached thread with a small stack (the switch engine
// alone runs a task thread per switch). Raises std::system_error when the
// thread cannot be started. The only place that knows how threads are made.
void StartWorkerThread(std::function<void()> body);
