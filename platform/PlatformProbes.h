#pragma once

#include <string>
#include <vector>

// What the switch conditions ask of the machine. Each probe is an interface
// so that tests can replace it.

struct TProcessInfo {
  std::string m_Path;  // full path of the image, may be empty when unreadable
  std::string m_Name;  // file name of the image
};

class IProcessList {
 public:
  virtual ~IProcessList() = default;
  virtual std::vector<TProcessInfo> ListProcesses() = 0;
};

class IBatteryStatus {
 public:
  static constexpr int kNoBattery = 255;
  virtual ~IBatteryStatus() = default;
  // Charge in percent, kNoBattery on a machine without battery.
  virtual int GetBatteryLevel() = 0;
};

struct TPingReply {
  bool m_Success = false;
  std::string m_ErrorDescription;
  int m_RoundTripMs = 0;
  int m_Ttl = 0;
};

class IIcmpEcho {
 public:
  virtual ~IIcmpEcho() = default;
  virtual TPingReply Ping(const std::string& host, int timeoutMs) = 0;
};

// Names and addresses of this machine and its users.
class ISystemInfo {
 public:
  virtual ~ISystemInfo() = default;
  virtual std::string GetHostName() = 0;
  virtual std::vector<std::string> GetIPv4Addresses() = 0;
};
