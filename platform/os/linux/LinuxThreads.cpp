/*
 * Runs a std::function on a new POSIX thread: StartThread moves it to the heap and hands the
 * pointer to RunBody, which takes ownership and frees it once the body returns. TPlatformThread
 * joins the thread at most once, from Join or from its destructor.
 */
#include "platform/os/PlatformThreads.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <system_error>

namespace {

void* RunBody(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

pthread_t StartThread(std::function<void()> body, size_t stackBytes) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Raised to PTHREAD_STACK_MIN, as pthread_attr_setstacksize rejects a smaller size such as 0.
  pthread_attr_setstacksize(&attributes, std::max<size_t>(stackBytes, PTHREAD_STACK_MIN));
  auto heapBody = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  const int result = pthread_create(&thread, &attributes, RunBody, heapBody.get());
  pthread_attr_destroy(&attributes);
  // heapBody still owns the body here, so a failed start frees it as the exception leaves.
  if (result != 0) {
    throw std::system_error(result, std::generic_category(), "Unable to start thread");
  }
  (void)heapBody.release();  // RunBody owns it now
  return thread;
}

}  // namespace

struct TPlatformThread::THandle {
  pthread_t m_Thread;
  bool m_Joined = false;
};

TPlatformThread::TPlatformThread(std::function<void()> body, size_t stackBytes)
    : m_Handle(new THandle{StartThread(std::move(body), stackBytes)}) {}

TPlatformThread::~TPlatformThread() {
  Join();
}

void TPlatformThread::Join() {
  if (!m_Handle->m_Joined) {
    pthread_join(m_Handle->m_Thread, nullptr);
    m_Handle->m_Joined = true;
  }
}

void NameCurrentThread(const char* name) {
  ::pthread_setname_np(::pthread_self(), name);
}
