#pragma once

#include <cstdio>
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

  // False when another process holds the lock or the lock file cannot be
  // opened or locked; InUse and Error then tell which.
  bool TryAcquire();
  void Release();
  const std::string& Path() const { return m_Path; }

  // After a failed TryAcquire: true when another process holds the lock.
  bool InUse() const { return m_InUse; }
  // After a failed TryAcquire: what happened, for a message ("in use by
  // another process", or the system's reason, e.g. "Permission denied").
  const std::string& Error() const { return m_Error; }

 private:
  bool Fail(bool inUse, std::string error);

  const std::string m_Path;
  std::FILE* m_File = nullptr;  // open and locked while held
  bool m_InUse = false;
  std::string m_Error;
};
