#pragma once

#include <functional>
#include <memory>

// Runs body on a new detached thread with a small stack (the switch engine
// alone runs a task thread per switch). Raises std::system_error when the
// thread cannot be started. The only place that knows how threads are made.
void StartWorkerThread(std::function<void()> body);

// A thread with the same small stack that its starter joins. Join waits for
// body to return; the destructor joins a thread that was not joined yet.
class TJoinableWorkerThread {
 public:
  // Raises std::system_error when the thread cannot be started.
  explicit TJoinableWorkerThread(std::function<void()> body);
  ~TJoinableWorkerThread();
  TJoinableWorkerThread(const TJoinableWorkerThread&) = delete;
  TJoinableWorkerThread& operator=(const TJoinableWorkerThread&) = delete;

  void Join();

 private:
  struct THandle;
  std::unique_ptr<THandle> m_Handle;
};
