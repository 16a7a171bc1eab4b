/*
 * Tests the data-folder lock within one process, across a forked process, and on folders the
 * process cannot use. Child processes report back through a pipe.
 */
#include "config/DataFolderLock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/TempDir.h"

namespace {

TEST(DataFolderLockTest, OnlyOneHolderAtATime) {
  TTempDir dir;
  TDataFolderLock service(dir.Path());
  TDataFolderLock tool(dir.Path());
  ASSERT_TRUE(service.TryAcquire());
  EXPECT_TRUE(service.TryAcquire());  // holding it already
  EXPECT_FALSE(tool.TryAcquire());
  EXPECT_TRUE(tool.InUse());
  EXPECT_EQ(tool.Error(), "in use by another process");
  service.Release();
  EXPECT_TRUE(tool.TryAcquire());
  // The new holder rewrites the file with its own process id followed by a newline.
  EXPECT_EQ(ReadFileText(tool.Path()), std::to_string(getpid()) + "\n");
}

TEST(DataFolderLockTest, AnotherProcessSeesTheLockAndItEndsWithTheHolder) {
  TTempDir dir;
  int fromChild[2];
  ASSERT_EQ(pipe(fromChild), 0);
  // The child takes the lock, answers 'y' through the pipe, then pauses so the lock stays held
  // until the parent kills it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TDataFolderLock lock(dir.Path());
    const bool acquired = lock.TryAcquire();
    [[maybe_unused]] ssize_t n = write(fromChild[1], acquired ? "y" : "n", 1);
    pause();  // until the parent kills us
    _exit(0);
  }
  char answer = 0;
  // The read blocks until the child has answered, so the parent tries the lock only after the
  // child holds it.
  ASSERT_EQ(read(fromChild[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  TDataFolderLock mine(dir.Path());
  EXPECT_FALSE(mine.TryAcquire());
  // SIGKILL gives the child no chance to call Release, and waitpid makes sure it has ended. The
  // next attempt therefore shows that the lock ended with the process.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(mine.TryAcquire());
  close(fromChild[0]);
  close(fromChild[1]);
}

// Runs TryAcquire on folder in a child process without root's rights (root
// opens any file), and returns "<InUse> <Error>" of the failed attempt.
std::string FailureInUnprivilegedChild(const std::string& folder) {
  int fromChild[2];
  if (pipe(fromChild) != 0) {
    return "pipe failed";
  }
  const pid_t child = fork();
  if (child == 0) {
    // When running as root, the child first switches to group and user id 65534. If that fails it
    // exits without writing, and the parent gets an empty answer.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(1);
    }
    TDataFolderLock lock(folder);
    const std::string answer = lock.TryAcquire()
                                   ? std::string("acquired")
                                   : std::to_string(lock.InUse()) + " " + lock.Error();
    [[maybe_unused]] ssize_t n = write(fromChild[1], answer.data(), answer.size());
    _exit(0);
  }
  // The parent closes its write end, so read sees end of file once the child exits.
  close(fromChild[1]);
  std::string answer;
  char buffer[256];
  // Reads until end of file, since the answer may arrive in several pieces.
  for (ssize_t n; (n = read(fromChild[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(fromChild[0]);
  waitpid(child, nullptr, 0);
  return answer;
}

// A folder the process cannot use is not "in use": the reason is the system's.
TEST(DataFolderLockTest, UnusableFolderSaysWhy) {
  TTempDir dir;
  // Opening fails with ENOENT in a folder that does not exist, and that does not count as in use.
  TDataFolderLock missing(dir.File("missing/"));
  EXPECT_FALSE(missing.TryAcquire());
  EXPECT_FALSE(missing.InUse());
  EXPECT_EQ(missing.Error(), std::strerror(ENOENT));

  const std::string closed = dir.File("closed/");
  std::filesystem::create_directory(closed);
  // Read and execute but no write for the owner, so an unprivileged process cannot create the lock
  // file there.
  std::filesystem::permissions(
      closed, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(FailureInUnprivilegedChild(closed), std::string("0 ") + std::strerror(EACCES));
  // Restores full owner rights once the check is done.
  std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
}

}  // namespace
