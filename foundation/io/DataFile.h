#pragma once

#include <cstdio>
#include <string>

#include "foundation/runtime/Mutex.h"

// A text file of UTF-8 lines ended by CR LF that grows by appending (the
// event log). The file is held with an exclusive lock while open, so a second
// process opening it gets EFOpenError. Every read and write takes the file's
// lock; any number of threads may share one object.
class TDataFile {
 public:
  explicit TDataFile(std::string path) : m_FilePath(std::move(path)) {}
  ~TDataFile();
  TDataFile(const TDataFile&) = delete;
  TDataFile& operator=(const TDataFile&) = delete;

  const std::string& FilePath() const { return m_FilePath; }
  bool Exists() const;
  void Delete();

  // Creates the file empty (cutting an existing one) and keeps it open.
  void CreateFile();
  // Creates the file if missing, opens it for reading and writing, at its end.
  void OpenForAppend();
  // Opens an existing file read-only at its start.
  void OpenForRead();
  // The same as CreateFile.
  void OpenOverwrite() { CreateFile(); }
  void Close();
  bool IsOpen() const;

  // The next line without its line end. A line ends at CR LF, CR or LF; a
  // last line without line end is returned too. False at the end of data.
  bool ReadLine(std::string& text);
  // Appends the text and CR LF, flushed at once.
  void WriteLine(const std::string& text);

 private:
  void Open(const char* mode, bool create);

  const std::string m_FilePath;
  mutable TMutex m_ReadWriteLock;
  std::FILE* m_Stream NODRIX_GUARDED_BY(m_ReadWriteLock) = nullptr;
};
