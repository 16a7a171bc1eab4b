#include "config/DataFolderLock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

TEST(DataFolderLockTest, OnlyOneHolderAtATime) {
  TTempDir dir;
  TDataFolderLock service(dir.Path());
  TDataFolderLock tool(dir.Path());
  ASSERT_TRUE(service.TryAcquire());
  EXPECT_TRUE(service.TryAcquire());  // holding it already
  EXPECT_FALSE(tool.TryAcquire());
  service.Release();
  EXPECT_TRUE(tool.TryAcquire());
  EXPECT_EQ(ReadFileText(tool.Path()), std::to_string(getpid()) + "\n");
}

TEST(DataFolderLockTest, AnotherProcessSeesTheLockAndItEndsWithTheHolder) {
  TTempDir dir;
  int fromChild[2];
  ASSERT_EQ(pipe(fromChild), 0);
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
  ASSERT_EQ(read(fromChild[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  TDataFolderLock mine(dir.Path());
  EXPECT_FALSE(mine.TryAcquire());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(mine.TryAcquire());
  close(fromChild[0]);
  close(fromChild[1]);
}

TEST(DataFolderLockTest, MissingFolderCannotBeLocked) {
  TTempDir dir;
  TDataFolderLock lock(dir.File("missing/"));
  EXPECT_FALSE(lock.TryAcquire());
}

}  // namespace
