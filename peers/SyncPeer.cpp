/*
 * Converts sync peers to and from a compact JSON form with short keys, renders a peer as debug
 * text, and reads incoming sync messages. SyncPeersToJSON writes one object keyed by peer id, and
 * SyncPeersFromJSON reverses it, loading each value through LoadFromJSON. The map key becomes the
 * peer's id, overriding any stored "id". MAC address lists are filtered on load by
 * MacAddressesFromJSON, which keeps only parseable, distinct entries up to the cap.
 */
#include "peers/SyncPeer.h"

#include <algorithm>
#include <sstream>

#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "peers/WakeOnLan.h"

TJSONObjectPtr TSyncPeer::SaveToJSON() const {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("id", m_GlobalId);
  json->SetValueString("hs", m_Host);
  json->SetValueString("ip", m_Ip);
  json->SetValueNumber("p", m_Port);
  json->SetValueDateTime("lc", m_LastContacted);
  json->SetValueString("v", m_Version);
  json->SetValueBoolean("sw", m_SyncSwitches);
  json->SetValueBoolean("sett", m_SyncSettings);
  json->SetValueString("settv", m_SettingsVersion);
  json->SetValueString("swv", m_SwitchesVersion);
  json->SetValue("mac", TJSONObject::CreateArray(m_MacAddresses));
  return json;
}

TSyncPeer TSyncPeer::LoadFromJSON(const TJSONObject& json) {
  if (!json.IsObject()) {
    throw Exception("Invalid format. Unable to deserialize peer.");
  }
  TSyncPeer peer;
  peer.m_GlobalId = json.GetValueString("id", "");
  peer.m_Host = json.GetValueString("hs", "");
  peer.m_Ip = json.GetValueString("ip", "");
  // A missing "p" yields -1, not the 2388 that a default-built peer holds.
  peer.m_Port = static_cast<int>(json.GetValueNumber("p", -1));
  // A missing "lc" gives 0, which the header treats as never contacted.
  peer.m_LastContacted = json.GetValueDateTime("lc", 0);
  peer.m_Version = json.GetValueString("v", "");
  peer.m_SyncSwitches = json.GetValueBoolean("sw", false);
  peer.m_SyncSettings = json.GetValueBoolean("sett", false);
  peer.m_SettingsVersion = json.GetValueString("settv", "");
  peer.m_SwitchesVersion = json.GetValueString("swv", "");
  // GetValue may give null when "mac" is absent; MacAddressesFromJSON checks for null and returns
  // an empty list then.
  peer.m_MacAddresses = MacAddressesFromJSON(json.GetValue("mac"));
  return peer;
}

std::string TSyncPeer::ToString() const {
  std::ostringstream text;
  const auto flag = [](bool value) { return value ? "True" : "False"; };
  // The object's address is printed in hex, then the stream is switched back to decimal so the
  // port and other numbers print normally.
  text << "TSyncPeer@" << std::hex << reinterpret_cast<uintptr_t>(this) << std::dec
       << "[id=" << m_GlobalId << ", host=" << m_Host << ", ip=" << m_Ip << ", port=" << m_Port
       << ", version=" << m_Version << ", lastContacted=" << FormatISODateTime(m_LastContacted)
       << ", syncSettings=" << flag(m_SyncSettings) << ", syncSwitches=" << flag(m_SyncSwitches)
       << ", settingsVersion=" << m_SettingsVersion << ", switchesVersion=" << m_SwitchesVersion
       << "]";
  return text.str();
}

TJSONObjectPtr SyncPeersToJSON(const TSyncPeerMap& peers) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  for (const auto& [id, peer] : peers) {
    json->SetValue(id, peer.SaveToJSON());
  }
  return json;
}

TSyncPeerMap SyncPeersFromJSON(const TJSONObject& json) {
  TSyncPeerMap peers;
  // A non-object input ends the loop at once and yields an empty map.
  for (int i = 0; json.IsObject() && i < json.Count(); ++i) {
    const std::string id = json.GetKey(i);
    // LoadFromJSON throws for a value that is not an object, so one malformed entry aborts the
    // whole load.
    TSyncPeer peer = TSyncPeer::LoadFromJSON(*json.GetValue(id));
    // The key is authoritative: an "id" inside the entry that differs from it is replaced.
    peer.m_GlobalId = id;
    peers[id] = std::move(peer);
  }
  return peers;
}

std::vector<std::string> MacAddressesFromJSON(const TJSONObject* json) {
  std::vector<std::string> macs;
  for (int i = 0; json != nullptr && json->IsArray() && i < json->Count(); ++i) {
    const TJSONObject& item = json->GetArrayItem(i);
    const std::optional<TMacAddress> mac =
        item.IsString() ? ParseMacAddress(item.AsString()) : std::nullopt;
    // Duplicates are compared by the text MacAddressText produces, so they take no slot. With 20
    // distinct valid entries only the first 16 are kept. Non-strings and unparseable items are
    // skipped without error.
    if (mac && macs.size() < kMaxMacAddresses &&
        std::find(macs.begin(), macs.end(), MacAddressText(*mac)) == macs.end()) {
      macs.push_back(MacAddressText(*mac));
    }
  }
  return macs;
}

TSyncMessage ReadSyncMessage(const std::string& text) {
  TJSONObjectPtr json = TJSONObject::Parse(text);
  if (json == nullptr || !json->IsObject()) {
    throw JSONException("A JSON object is expected");
  }
  TSyncMessage message;
  message.m_PeerId = json->GetValueString("peerId", "");
  message.m_Version = json->GetValueString("version", "");
  message.m_Updated = json->GetValueBoolean("updated", false);
  // Settings are taken only when they are an object and switches only when they are an array. Any
  // other type leaves the member null, the same as absent.
  if (const TJSONObject* settings = json->GetValue("settings"); settings && settings->IsObject()) {
    message.m_Settings = settings->Clone();
  }
  if (const TJSONObject* switches = json->GetValue("switches"); switches && switches->IsArray()) {
    message.m_Switches = switches->Clone();
  }
  return message;
}
