/*
 * Starts a child through posix_spawnp with an empty signal mask and the parent's environment, then
 * reaps it. A failed spawn, a failed wait or an abnormal exit gives -1.
 */
#include "platform/linux/ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

pid_t SpawnProcess(const char* program, char* const argv[]) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The empty mask takes effect only with this flag set.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawnp(&pid, program, nullptr, &attributes, argv, environ) != 0) {
    pid = -1;
  }
  posix_spawnattr_destroy(&attributes);
  return pid;
}

int WaitForProcess(pid_t pid) {
  int status = 0;
  // A signal that interrupts waitpid leads to a retry, not a false failure.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
