#include "foundation/concurrent/WorkerThread.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <system_error>

namespace {

constexpr size_t kWorkerStackSize = 256 * 1024;

void* RunBody(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

pthread_t StartThread(std::function<void()> body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::max<size_t>(kWorkerStackSize, PTHREAD_STACK_MIN));
  auto heapBody = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  const int result = pthread_create(&thread, &attributes, RunBody, heapBody.get());
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    throw std::system_error(result, std::generic_category(), "Unable to start thread");
  }
  (void)heapBody.release();  // RunBody owns it now
  return thread;
}

}  // namespace

struct TJoinableWorkerThread::THandle {
  pthread_t m_Thread;
  bool m_Joined = false;
};

TJoinableWorkerThread::TJoinableWorkerThread(std::function<void()> body)
    : m_Handle(new THandle{StartThread(std::move(body))}) {}

TJoinableWorkerThread::~TJoinableWorkerThread() {
  Join();
}

void TJoinableWorkerThread::Join() {
  if (!m_Handle->m_Joined) {
    pthread_join(m_Handle->m_Thread, nullptr);
    m_Handle->m_Joined = true;
  }
}
