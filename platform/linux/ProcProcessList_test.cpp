/*
 * Tests the /proc process list in two ways. One reads the machine's real /proc and checks that the
 * test's own process appears with its path and name. The other builds a fake tree in a temporary
 * folder, with one folder for each naming source and two folders that are not process folders, and
 * checks each expected path and name pair. A missing root must give an empty list.
 */
#include "platform/linux/ProcProcessList.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/TempDir.h"

namespace {

// A match needs both the path and the name of the same entry.
bool Listed(const std::vector<TProcessInfo>& processes, const std::string& path,
            const std::string& name) {
  return std::any_of(processes.begin(), processes.end(),
                     [&](const TProcessInfo& p) { return p.m_Path == path && p.m_Name == name; });
}

TEST(ProcProcessListTest, TheTestsOwnProcessIsListedWithPathAndName) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string name = std::filesystem::path(self).filename().string();
  const std::vector<TProcessInfo> processes = TProcProcessList().ListProcesses();
  EXPECT_TRUE(Listed(processes, self, name)) << self;
  // Every entry has at least a name.
  EXPECT_TRUE(std::none_of(processes.begin(), processes.end(),
                           [](const TProcessInfo& p) { return p.m_Name.empty(); }));
  // The factory's list must find the same process, which ties CreateProcessList to the /proc
  // reader.
  EXPECT_TRUE(Listed(CreateProcessList()->ListProcesses(), self, name));
}

// A fake /proc: what each kind of process folder gives.
TEST(ProcProcessListTest, UnreadableImagesAreNamedFromTheCommandLineOrComm) {
  // Folder 100 has a readable link, 101 a link with the deleted suffix, 102 an absolute command
  // with a space, 103 a relative command, and 2 only comm.
  TTempDir proc;
  struct TFolder {
    const char* pid;
    const char* exeTarget;  // nullptr: no readable link
    std::string cmdline;
    const char* comm;
    const char* path;
    const char* name;
  };
  const TFolder folders[] = {
      {"100", "/usr/bin/Editor.Bin", std::string("editor\0--x\0", 11), "editor",
       "/usr/bin/Editor.Bin", "Editor.Bin"},
      {"101", "/opt/app/old (deleted)", "", "old", "/opt/app/old", "old"},
      {"102", nullptr, std::string("/opt/My App/run.sh\0-v\0", 22), "run.sh", "/opt/My App/run.sh",
       "run.sh"},
      {"103", nullptr, std::string("worker\0", 7), "worker", "", "worker"},
      {"2", nullptr, "", "kthreadd\n", "", "kthreadd"},
  };
  for (const TFolder& f : folders) {
    const std::string folder = proc.File(f.pid);
    std::filesystem::create_directory(folder);
    if (f.exeTarget) {
      std::filesystem::create_symlink(f.exeTarget, folder + "/exe");
    }
    WriteFileText(folder + "/cmdline", f.cmdline);
    WriteFileText(folder + "/comm", f.comm);
  }
  // Not process folders.
  std::filesystem::create_directory(proc.File("self"));
  WriteFileText(proc.File("self/comm"), "self\n");
  std::filesystem::create_directory(proc.File("12a"));
  WriteFileText(proc.File("12a/comm"), "bogus\n");

  const std::vector<TProcessInfo> processes = TProcProcessList(proc.Path()).ListProcesses();
  EXPECT_EQ(processes.size(), std::size(folders));
  for (const TFolder& f : folders) {
    EXPECT_TRUE(Listed(processes, f.path, f.name)) << f.pid;
  }
}

TEST(ProcProcessListTest, AMissingRootGivesAnEmptyList) {
  TTempDir dir;
  EXPECT_TRUE(TProcProcessList(dir.File("none")).ListProcesses().empty());
}

}  // namespace
