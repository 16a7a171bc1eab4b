#pragma once

#include <string>
#include <vector>

#include "platform/PlatformProbes.h"

// The processes under /proc. The path is the target of /proc/<pid>/exe; where
// that link cannot be read (other users' processes when not root, kernel
// threads) the first word of /proc/<pid>/cmdline stands in: its path when it
// is absolute, its file name in any case; kernel threads, which have no
// command line, are named by /proc/<pid>/comm.
class TProcProcessList : public IProcessList {
 public:
  // procRoot: where the process folders are; tests pass a fake tree.
  explicit TProcProcessList(std::string procRoot = "/proc") : m_ProcRoot(std::move(procRoot)) {}

  std::vector<TProcessInfo> ListProcesses() override;

 private:
  const std::string m_ProcRoot;
};
