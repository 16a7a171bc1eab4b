#pragma once

#include <string>

// The running service holds this lock on its data folder for its whole life
// (the file "nodrix.lock" there, locked exclusively). A second service on the
// same folder, and tools that would write the folder's files, try the lock
// and stay away while it is held. The lock goes with the process, so a crash
// never leaves the folder locked.
class TDataFolderLock {
 public:
  static constexpr const char* kFileName = "nodrix.lock";

  // dataDir ends with "/".
  explicit TDataFolderLock(std::string dataDir) : m_Path(std::move(dataDir) + kFileName) {}
  ~TDataFolderLock();
  TDataFolderLock(const TDataFolderLock&) = delete;
  TDataFolderLock& operator=(const TDataFolderLock&) = delete;

  // False when another process holds the lock (or the folder is unusable).
  bool TryAcquire();
  void Release();
  const std::string& Path() const { return m_Path; }

 private:
  const std::string m_Path;
  int m_Fd = -1;
};
