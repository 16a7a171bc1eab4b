#pragma once

#include <string>

class TLogger;

// The port of the web interface as text ("2388" and a line end) in the file
// "port" of the service's runtime folder, readable by every user: the users'
// helpers find the service there, as they cannot read its data folder.
// Without a runtime folder there is no port file.
//
// Threading: used by the service thread only.
class TPortFile {
 public:
  static constexpr const char* kFileName = "port";

  TPortFile(std::string runtimeDir, TLogger& logger);
  ~TPortFile();  // Remove
  TPortFile(const TPortFile&) = delete;
  TPortFile& operator=(const TPortFile&) = delete;

  // Replaces the file at once (a reader never sees half a number); creates
  // the folder when it is missing. A failure is logged.
  void Write(int port);
  // Removes a file this object wrote.
  void Remove();

 private:
  const std::string m_RuntimeDir;
  TLogger& m_Logger;
  bool m_Written = false;
};
