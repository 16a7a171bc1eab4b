#pragma once

#include <functional>
#include <memory>

// A thread with a small stack (the scheduler's workers and timer) that its
// starter joins. Join waits for body to return; the destructor joins a
// thread that was not joined yet. The only place that knows how threads are
// made.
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
