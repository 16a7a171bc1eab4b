/*
 * Starts a detached thread that runs body on a fixed 256 KiB stack.
 */
#include "foundation/concurrent/WorkerThread.h"

#include "platform/os/PlatformThreads.h"

namespace {

constexpr size_t kWorkerStackSize = 256 * 1024;

}  // namespace

void StartWorkerThread(std::function<void()> body) {
  StartDetachedThread(std::move(body), kWorkerStackSize);
}
