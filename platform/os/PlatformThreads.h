#pragma once

#include <cstddef>
#include <functional>
#include <memory>

// Threads beyond what std::thread offers: a chosen stack size and a name.

// A thread with (at least) a chosen stack size that its starter joins: Join
// waits for body to return; the destructor joins a thread not joined yet.
class TPlatformThread {
 public:
  // std::system_error when the thread cannot be started.
  TPlatformThread(std::function<void()> body, size_t stackBytes);
  ~TPlatformThread();
  TPlatformThread(const TPlatformThread&) = delete;
  TPlatformThread& operator=(const TPlatformThread&) = delete;

  void Join();

 private:
  struct THandle;
  std::unique_ptr<THandle> m_Handle;
};

// Names the calling thread for debuggers and process listings (the system
// may cut the name short).
void NameCurrentThread(const char* name);
