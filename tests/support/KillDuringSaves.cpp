/*
 * Each round forks a child that calls save with rising numbers until it is killed. The parent
 * waits on a pipe for the one byte the child writes after save(0), sleeps a random delay, kills
 * the child with SIGKILL, reaps it, and only then calls check. The first failed round stops the
 * loop, and its description is returned.
 */
#include "tests/support/KillDuringSaves.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

// If the first save takes longer than this, the round ends with "finished no save".
constexpr int kFirstSaveTimeoutMs = 30'000;

[[noreturn]] void SaveForEver(const std::function<void(int)>& save, int startedPipe) {
  try {
    for (int i = 0;; ++i) {
      save(i);
      if (i == 0) {
        // The byte is written only once, after save(0) has returned, so the parent starts its
        // random delay only when a complete first save exists.
        [[maybe_unused]] ssize_t written = write(startedPipe, "s", 1);
      }
    }
  } catch (...) {
  }
  // _exit skips the atexit handlers and static destructors that the child inherited from the
  // parent; this is reached only when save throws.
  _exit(2);  // never back into the test program's own code
}

// Whether the child reported its first finished save in time.
bool FirstSaveFinished(int startedPipe) {
  pollfd ready{startedPipe, POLLIN, 0};
  char signal = 0;
  // This is false on timeout, on a poll error, or on end of file. End of file means the child
  // exited before writing, since the parent has closed its own write end.
  return poll(&ready, 1, kFirstSaveTimeoutMs) == 1 && read(startedPipe, &signal, 1) == 1;
}

}  // namespace

std::string KillDuringSaves(int rounds, unsigned seed, const std::function<void(int)>& save,
                            const std::function<void(int)>& check) {
  // The same seed gives the same sequence of kill delays, so a failing run can be repeated.
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; ++round) {
    int started[2];
    if (pipe(started) != 0) {
      return "no pipe";
    }
    const pid_t child = fork();
    if (child < 0) {
      return "no child process";
    }
    if (child == 0) {
      close(started[0]);
      SaveForEver(save, started[1]);
    }
    // Closing the parent's copy of the write end lets a child that dies early show up as end of
    // file instead of a 30 s wait.
    close(started[1]);
    const bool saving = FirstSaveFinished(started[0]);
    close(started[0]);
    if (saving) {
      // random() % 20000 gives a delay between 0 and 19999 microseconds after the first save.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that was not ended by a signal exited by itself, here only with code 2 after save
    // threw.
    if (!saving || !WIFSIGNALED(status)) {
      return "round " + std::to_string(round) + ": the child " +
             (saving ? "ended by itself" : "finished no save");
    }
    // check runs after waitpid, so no child is still writing the files it inspects.
    check(round);
  }
  return "";
}
