#pragma once

#include <unistd.h>

// Owns a socket (or any descriptor) and closes it when it goes.
class TSocket {
 public:
  explicit TSocket(int fd) : m_Fd(fd) {}
  ~TSocket() {
    if (m_Fd >= 0) {
      ::close(m_Fd);
    }
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int Fd() const { return m_Fd; }

 private:
  int m_Fd;
};
