#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "foundation/logging/Logger.h"
#include "platform/PlatformServiceHost.h"
#include "platform/linux/LogindShutdownWatch.h"

namespace {

// SIGTERM (systemd, kill) and SIGINT (Ctrl+C) ask the service to stop. They
// are blocked in every thread and read from a signalfd by the host's loop, so
// the stop handler runs on the service thread like any other code. Every file
// the service creates is private to it (umask 077).
class TLinuxServiceHost : public IServiceHost {
 public:
  TLinuxServiceHost() {
    umask(077);
    sigemptyset(&m_StopSignals);
    sigaddset(&m_StopSignals, SIGTERM);
    sigaddset(&m_StopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &m_StopSignals, nullptr);
  }

  int Run(const TServiceHandlers& handlers, TLogger& logger) override {
    if (!handlers.m_Start()) {
      return 1;
    }
    sd_notify(0, "READY=1");
    const int signals = signalfd(-1, &m_StopSignals, SFD_CLOEXEC);
    if (signals < 0) {
      logger.error(std::string("Cannot wait for stop signals: ") + std::strerror(errno));
      handlers.m_Stop();
      return 1;
    }
    const bool shutdown = WaitForStopOrShutdown(signals, logger);
    close(signals);
    sd_notify(0, "STOPPING=1");
    if (shutdown) {
      handlers.m_Shutdown();
    } else {
      handlers.m_Stop();
    }
    // Only now may a pending shutdown go on.
    m_Watch.reset();
    return 0;
  }

 private:
  // True for a system shutdown, false for a stop signal.
  bool WaitForStopOrShutdown(int signals, TLogger& logger) {
    std::optional<TLogindShutdownWatch>& watch = m_Watch;
    watch.emplace();
    std::string reason;
    if (!watch->Connect(reason)) {
      logger.debug("System bus not reachable (" + reason +
                   "); a system shutdown will not be noticed");
      watch.reset();
    } else if (!watch->HoldsInhibitor()) {
      logger.debug("No shutdown delay lock from logind; stopping may be cut short at shutdown");
    }
    for (;;) {
      pollfd fds[2] = {{signals, POLLIN, 0}, {-1, 0, 0}};
      int timeout = -1;
      if (watch) {
        fds[1] = {watch->Fd(), watch->PollEvents(), 0};
        timeout = watch->PollTimeoutMs();
      }
      if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
        logger.error(std::string("Service wait failed: ") + std::strerror(errno));
        return false;
      }
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        [[maybe_unused]] ssize_t n = read(signals, &info, sizeof info);
        return false;
      }
      if (watch) {
        try {
          if (watch->Process()) {
            return true;
          }
        } catch (const std::exception& e) {
          logger.debug(std::string("Lost the system bus (") + e.what() +
                       "); a system shutdown will not be noticed");
          watch.reset();
        }
      }
    }
  }

  sigset_t m_StopSignals;
  std::optional<TLogindShutdownWatch> m_Watch;  // holds the shutdown delay lock
};

}  // namespace

std::unique_ptr<IServiceHost> CreateServiceHost() {
  return std::make_unique<TLinuxServiceHost>();
}
