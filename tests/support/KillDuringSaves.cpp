#include "tests/support/KillDuringSaves.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

void KillDuringSaves(int rounds, unsigned seed, const std::function<void(int)>& save,
                     const std::function<void(int)>& check) {
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; ++round) {
    int started[2];
    if (pipe(started) != 0) {
      std::abort();
    }
    const pid_t child = fork();
    if (child < 0) {
      std::abort();
    }
    if (child == 0) {
      close(started[0]);
      for (int i = 0;; ++i) {
        save(i);
        if (i == 0) {
          [[maybe_unused]] ssize_t written = write(started[1], "s", 1);
        }
      }
    }
    close(started[1]);
    char signal = 0;
    [[maybe_unused]] ssize_t got = read(started[0], &signal, 1);
    close(started[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    check(round);
  }
}
