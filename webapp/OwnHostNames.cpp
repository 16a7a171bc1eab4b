#include "webapp/OwnHostNames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "config/Configuration.h"
#include "foundation/json/JSON.h"
#include "foundation/misc/HostNames.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/TextCase.h"

namespace {

// A request naming an address not seen before lists the interfaces again,
// but not more often: an address a DHCP server just gave counts within
// seconds, and made-up addresses cannot make every request pay for a list.
constexpr int64_t kAddressRefreshMs = 5000;

// "name:port" -> "name"; an IPv6 literal keeps its brackets.
std::string_view WithoutPort(std::string_view host) {
  const size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.find(']', colon) != std::string_view::npos) {
    return host;
  }
  const std::string_view port = host.substr(colon + 1);
  const bool digits =
      std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  return digits ? host.substr(0, colon) : host;
}

// How names and addresses compare: without case, without the root's final
// dot ("pc.example." is "pc.example") and without an IPv6 literal's brackets.
std::string Key(std::string_view name) {
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  } else if (name.ends_with('.')) {
    name.remove_suffix(1);
  }
  return LowerCase(name);
}

// Each name, and its first label alone with and without ".local": a name of
// one label is looked up in the searcher's own domains (or by multicast DNS),
// so no other site can make it point here.
std::set<std::string> OwnNames(const std::vector<std::string>& names) {
  std::set<std::string> own{"localhost"};
  for (const std::string& name : names) {
    if (!name.empty()) {
      const std::string key = Key(name);
      const std::string label = key.substr(0, key.find('.'));
      own.insert({key, label, label + ".local"});
    }
  }
  return own;
}

}  // namespace

TOwnHostNames::TOwnHostNames(const std::vector<std::string>& names, TAddressLister addresses,
                             const TClock& clock)
    : m_Names(OwnNames(names)), m_ListAddresses(std::move(addresses)), m_Clock(clock) {}

bool TOwnHostNames::IsOwn(std::string_view hostHeader) {
  const std::string_view host = WithoutPort(hostHeader);
  if (host.empty()) {
    return true;
  }
  const std::string key = Key(host);
  const bool literal = IsIPv4Address(key) || (host.front() == '[' && IsIPv6Address(key));
  if (literal ? IsOwnAddress(key) : m_Names.contains(key)) {
    return true;
  }
  TMutexLock lock(m_Lock);
  return m_Aliases.contains(key);
}

bool TOwnHostNames::IsOwnAddress(const std::string& address) {
  // Every address of 127.0.0.0/8 is this computer's.
  if (address == "::1" || (address.starts_with("127.") && IsIPv4Address(address))) {
    return true;
  }
  const TDateTime now = m_Clock.Now();
  {
    TMutexLock lock(m_Lock);
    if (m_Addresses.contains(address)) {
      return true;
    }
    const bool readLately = m_AddressesRead != 0 &&
                            std::abs(MillisecondsBetween(m_AddressesRead, now)) < kAddressRefreshMs;
    if (!m_ListAddresses || readLately) {
      return false;
    }
    m_AddressesRead = now;  // this request lists them; the others go on meanwhile
  }
  std::set<std::string> listed;
  for (const std::string& each : m_ListAddresses()) {
    listed.insert(Key(each));
  }
  const bool own = listed.contains(address);
  TMutexLock lock(m_Lock);
  m_Addresses = std::move(listed);
  return own;
}

std::vector<std::string> TOwnHostNames::Aliases() const {
  TMutexLock lock(m_Lock);
  return {m_Aliases.begin(), m_Aliases.end()};
}

void TOwnHostNames::SetAliases(const std::vector<std::string>& aliases) {
  std::set<std::string> keys;
  for (const std::string& alias : aliases) {
    if (IsHostNameOrAddress(alias)) {
      keys.insert(Key(alias));
    }
  }
  TMutexLock lock(m_Lock);
  m_Aliases = std::move(keys);
}

void TOwnHostNames::LoadAliases(const TConfiguration& config) {
  std::vector<std::string> aliases;
  if (config.IsJSONObject(kAliasesKey)) {
    const TJSONObjectPtr list = config.GetValueJSON(kAliasesKey);
    for (int i = 0; list->IsArray() && i < list->Count(); ++i) {
      if (list->GetArrayItem(i).IsString()) {
        aliases.push_back(list->GetArrayString(i));
      }
    }
  }
  SetAliases(aliases);
}

void TOwnHostNames::StoreAliases(TConfiguration& config) const {
  TJSONObjectPtr list = TJSONObject::CreateArray();
  for (const std::string& alias : Aliases()) {
    list->AddArrayString(alias);
  }
  config.SetValueJSON(kAliasesKey, std::move(list));
}
