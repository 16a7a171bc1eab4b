#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the switch conditions ask of the machine. Each probe is an interface
// so that tests can replace it. Every probe may be called from any thread,
// also from several at once.

struct TProcessInfo {
  std::string m_Path;  // full path of the image, empty when unreadable
  std::string m_Name;  // file name of the image
};

class IProcessList {
 public:
  virtual ~IProcessList() = default;
  // The running processes; processes that end while the list is read may be
  // missing.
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
  std::string m_ErrorDescription;  // empty on success
  int m_RoundTripMs = 0;
  int m_Ttl = 0;  // of the reply, 0 when unknown
};

class IIcmpEcho {
 public:
  virtual ~IIcmpEcho() = default;
  // One echo request to a host name or IPv4 address. Never throws: every
  // failure (unknown host, no socket, no reply within the time-out) comes
  // back as a reply without success and with a description.
  virtual TPingReply Ping(const std::string& host, int timeoutMs) = 0;
};

struct THttpProbeResult {
  // A final status from 200 to 300 inclusive, and no transport error.
  bool m_Success = false;
  int m_StatusCode = 0;  // of the final response after redirects, 0 when none came
  std::string m_StatusText;
  // Set when the request failed or the final status is not 2xx (so also
  // for a final 300, which still counts as success): an
  // exception-like class name and a message, for the log. The final status
  // outside 2xx is "EHTTPProtocolException" with the status line as message;
  // transport failures are "ESocketError" (name, connection, transfer),
  // "ETimeoutError", "ESSLError" or "EHTTPClientError" (anything else, such
  // as a malformed URL or too many redirects).
  std::string m_ErrorClass;
  std::string m_ErrorMessage;
};

class IHttpProbe {
 public:
  virtual ~IHttpProbe() = default;
  // GET of the URL (http: or https:) with Pragma and Cache-Control
  // "no-cache" and the given User-Agent; redirects are followed and
  // certificates are not checked. Never throws.
  virtual THttpProbeResult Get(const std::string& url, const std::string& userAgent) = 0;
};

// The machine's probes.
std::unique_ptr<IProcessList> CreateProcessList();
std::unique_ptr<IBatteryStatus> CreateBatteryStatus();
std::unique_ptr<IIcmpEcho> CreateIcmpEcho();
std::unique_ptr<IHttpProbe> CreateHttpProbe();

// Names and addresses of this machine and its users.
class ISystemInfo {
 public:
  virtual ~ISystemInfo() = default;
  virtual std::string GetHostName() = 0;
  // The host name with the domain the resolver gives it (the host name
  // itself when it has none). The resolver may take a while: ask it once.
  virtual std::string GetFullyQualifiedHostName() = 0;
  virtual std::vector<std::string> GetIPv4Addresses() = 0;
  // Every address of the interfaces that are up, IPv4 and IPv6 (without a
  // zone), loopback included.
  virtual std::vector<std::string> GetAllAddresses() = 0;
  // The name of the user this process runs as, without domain; "" when it
  // cannot be read.
  virtual std::string GetUserName() = 0;
};

std::unique_ptr<ISystemInfo> CreateSystemInfo();

// The name of a uid in the user database; "" when it has none.
std::string LocalUserName(uint32_t uid);

// The accounts of this computer's user database (an idle condition waits for
// one of them).
class IUserAccounts {
 public:
  virtual ~IUserAccounts() = default;
  // The account's name as the user database spells it (the spelling its
  // helper reports), when this computer has a user of that name; none
  // otherwise, also when the database cannot be read.
  virtual std::optional<std::string> FindUser(const std::string& name) = 0;
};

std::unique_ptr<IUserAccounts> CreateUserAccounts();
