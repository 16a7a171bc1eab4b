#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"

// A verified peer as the synchronisation knows it: where to reach it, which
// kinds it synchronises and which versions it was last known to hold.
struct TSyncPeer {
  std::string m_GlobalId;         // "id"
  std::string m_Host;             // "hs", its computer name
  std::string m_Ip;               // "ip", host of its preferred end point
  int m_Port = 2388;              // "p"
  TDateTime m_LastContacted = 0;  // "lc", 0 = never
  std::string m_Version;          // "v", the program version it runs
  bool m_SyncSwitches = false;    // "sw"
  bool m_SyncSettings = false;    // "sett"
  std::string m_SettingsVersion;  // "settv"
  std::string m_SwitchesVersion;  // "swv"
  // "mac", as it advertised them ("aa:bb:cc:dd:ee:ff"), to wake it.
  std::vector<std::string> m_MacAddresses;

  bool operator==(const TSyncPeer&) const = default;
  TJSONObjectPtr SaveToJSON() const;
  // Raises Exception "Invalid format. Unable to deserialize peer." for
  // anything but an object.
  static TSyncPeer LoadFromJSON(const TJSONObject& json);
  std::string ToString() const;
};

// The valid MAC addresses of a JSON array, normalised, at most
// kMaxMacAddresses; anything else is left out.
inline constexpr size_t kMaxMacAddresses = 16;
std::vector<std::string> MacAddressesFromJSON(const TJSONObject* json);

using TSyncPeerMap = std::map<std::string, TSyncPeer>;
TJSONObjectPtr SyncPeersToJSON(const TSyncPeerMap& peers);
TSyncPeerMap SyncPeersFromJSON(const TJSONObject& json);

// A push of one state ("_sync" request) or its answer: whichever members
// are present.
struct TSyncMessage {
  std::string m_PeerId;
  std::string m_Version;
  bool m_Updated = false;
  TJSONObjectPtr m_Settings;  // none when absent
  TJSONObjectPtr m_Switches;  // none when absent
};
// Raises JSONException for text that is not a JSON object.
TSyncMessage ReadSyncMessage(const std::string& text);
