#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "foundation/runtime/Mutex.h"
#include "platform/PlatformFolderMonitor.h"

namespace {

// One inotify descriptor watched by one thread; an eventfd wakes the thread
// when the monitor is destroyed. Only what finishes a change is reported
// (close after writing, a file moved in, attributes), so log files written
// line by line in the same folder do not wake the thread for every line.
class TInotifyFolderMonitor : public IFolderMonitor {
 public:
  TInotifyFolderMonitor()
      : m_Inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
        m_Wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    m_Thread = std::thread([this] { Loop(); });
  }

  ~TInotifyFolderMonitor() override {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_Wake, &one, sizeof one);
    m_Thread.join();
    close(m_Inotify);
    close(m_Wake);
  }

  void Watch(const std::string& folder, TOnChange onChange) override {
    TMutexLock lock(m_Lock);
    if (m_WatchDescriptor >= 0) {
      inotify_rm_watch(m_Inotify, m_WatchDescriptor);
    }
    m_WatchDescriptor = inotify_add_watch(m_Inotify, folder.c_str(),
                                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_CREATE);
    m_OnChange = std::move(onChange);
  }

 private:
  void Loop() {
    for (;;) {
      pollfd fds[2] = {{m_Inotify, POLLIN, 0}, {m_Wake, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        continue;
      }
      if (fds[1].revents & POLLIN) {
        return;
      }
      if (fds[0].revents & POLLIN) {
        Dispatch();
      }
    }
  }

  void Dispatch() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t length = read(m_Inotify, buffer, sizeof buffer);
      if (length <= 0) {
        return;
      }
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) {
          continue;
        }
        TOnChange onChange;
        {
          TMutexLock lock(m_Lock);
          if (event->wd != m_WatchDescriptor) {
            continue;
          }
          onChange = m_OnChange;
        }
        if (onChange) {
          onChange(event->name);
        }
      }
    }
  }

  const int m_Inotify;
  const int m_Wake;
  TMutex m_Lock;
  int m_WatchDescriptor NODRIX_GUARDED_BY(m_Lock) = -1;
  TOnChange m_OnChange NODRIX_GUARDED_BY(m_Lock);
  std::thread m_Thread;
};

}  // namespace

std::unique_ptr<IFolderMonitor> CreateFolderMonitor() {
  return std::make_unique<TInotifyFolderMonitor>();
}
