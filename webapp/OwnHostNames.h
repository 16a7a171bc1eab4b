#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

// The names and addresses under which a browser may ask for the web
// interface: the computer's own names (whole names only, never a prefix),
// "localhost", the addresses of its interfaces, and the aliases the user
// lists in "server.hostnames" (for a reverse proxy or another DNS name). A
// web page of another site that made its own name point here (DNS
// rebinding) reaches the service under that name, and is refused.
//
// Threading: every operation may run on any thread; m_Lock guards the
// aliases and the addresses.
class TConfiguration;

class TOwnHostNames {
 public:
  // The key of nodrix.cfg holding the aliases, a JSON array of texts.
  static constexpr const char* kAliasesKey = "server.hostnames";

  using TAddressLister = std::function<std::vector<std::string>()>;

  // names: the computer's names (host name, fully qualified name); their
  // first labels alone, those with ".local" (multicast DNS) and "localhost"
  // are added. addresses
  // lists the interfaces' addresses now; it is asked again when a request
  // names an address not seen before, at most every few seconds.
  TOwnHostNames(const std::vector<std::string>& names, TAddressLister addresses,
                const TClock& clock = TClock::System());

  // A Host header value ("name:port", "[::1]:2388", "10.0.0.2", "") that
  // names this computer. A request without one (HTTP/1.0) passes.
  bool IsOwn(std::string_view hostHeader);

  std::vector<std::string> Aliases() const;
  // Aliases that are not IsHostNameOrAddress are left out.
  void SetAliases(const std::vector<std::string>& aliases);
  // From and into "server.hostnames" of the configuration (which the caller
  // saves); an entry that is no text or no alias is left out.
  void LoadAliases(const TConfiguration& config);
  void StoreAliases(TConfiguration& config) const;

 private:
  bool IsOwnAddress(const std::string& address);

  const std::set<std::string> m_Names;
  const TAddressLister m_ListAddresses;
  const TClock& m_Clock;
  mutable TMutex m_Lock;
  std::set<std::string> m_Aliases NODRIX_GUARDED_BY(m_Lock);
  std::set<std::string> m_Addresses NODRIX_GUARDED_BY(m_Lock);
  TDateTime m_AddressesRead NODRIX_GUARDED_BY(m_Lock) = 0;
};
