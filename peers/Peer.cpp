/*
 * Gives peer statuses their names, ranks end points by reachability and converts peers and peer
 * maps to and from JSON. A TPeer keeps its end points in a map keyed by "host:port", capped at
 * kMaxEndPoints, and picks its best one with TPeerEndPoint::CompareReachabilityTo. Saving writes
 * short member names, and loading reads them back with a default for every missing member. Items
 * that are not objects are skipped, so a damaged peer loads in part. A peer value that is not an
 * object is the only input that throws.
 */
#include "peers/Peer.h"

#include "foundation/misc/MiscUtils.h"

namespace {

// The order matches TPeerStatus, so an enumerator's integer value indexes this table. Reordering
// either one breaks both name conversions.
constexpr const char* kStatusNames[] = {"unreachable", "offline", "unknown", "stale", "active"};

// Reduces a difference or a string comparison to -1, 0 or 1.
int Sign(int64_t value) {
  return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

}  // namespace

const char* PeerStatusName(TPeerStatus status) {
  // No range check: status must be one of the five enumerators.
  return kStatusNames[static_cast<int>(status)];
}

TPeerStatus PeerStatusFromName(const std::string& name) {
  // Linear scan over the names. Empty or unknown text falls through to psUnknown.
  for (int i = 0; i < static_cast<int>(std::size(kStatusNames)); ++i) {
    if (name == kStatusNames[i]) {
      return static_cast<TPeerStatus>(i);
    }
  }
  return TPeerStatus::psUnknown;
}

// The criteria are tried in order and the first difference decides. For example, active (4)
// against stale (3) gives Sign(1) = 1 whatever the distances. Two end points with equal status and
// verification, at 10 ms and 50 ms, give 1 for the 10 ms one. The port is never compared, so end
// points that differ only in port compare as 0.
int TPeerEndPoint::CompareReachabilityTo(const TPeerEndPoint& other) const {
  if (m_Status != other.m_Status) {
    // The enumerators are 0 to 4, so the difference cannot overflow.
    return Sign(static_cast<int>(m_Status) - static_cast<int>(other.m_Status));
  }
  if (m_Verified != other.m_Verified) {
    return m_Verified ? 1 : -1;
  }
  if (m_Distance != other.m_Distance) {
    // A smaller distance is better, so kUnknownDistance ranks unchecked end points last among
    // otherwise equal ones.
    return m_Distance < other.m_Distance ? 1 : -1;
  }
  if (m_LastSeen != other.m_LastSeen) {
    return m_LastSeen > other.m_LastSeen ? 1 : -1;
  }
  return Sign(m_Host.compare(other.m_Host));
}

TJSONObjectPtr TPeerEndPoint::SaveToJSON() const {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("h", m_Host);
  json->SetValueNumber("p", m_Port);
  json->SetValueDateTime("l", m_LastSeen);
  json->SetValueBoolean("v", m_Verified);
  json->SetValueString("s", PeerStatusName(m_Status));
  json->SetValueNumber("d", m_Distance);
  return json;
}

TPeerEndPoint TPeerEndPoint::LoadFromJSON(const TJSONObject& json) {
  TPeerEndPoint endPoint;
  endPoint.m_Host = json.GetValueString("h", "");
  // A missing port reads as -1, the struct's own default, and the number is truncated to int.
  endPoint.m_Port = static_cast<int>(json.GetValueNumber("p", -1));
  endPoint.m_LastSeen = json.GetValueDateTime("l", 0);
  endPoint.m_Verified = json.GetValueBoolean("v", false);
  endPoint.m_Status = PeerStatusFromName(json.GetValueString("s", ""));
  endPoint.m_Distance = static_cast<int32_t>(json.GetValueNumber("d", kUnknownDistance));
  return endPoint;
}

void TPeer::AddEndPoint(const TPeerEndPoint& endPoint) {
  const std::string key = endPoint.Key();
  // The cap stops only new keys. A key already present is always replaced, even with the map full,
  // so updates to known end points still go through.
  if (m_EndPoints.size() >= kMaxEndPoints && !m_EndPoints.contains(key)) {
    return;
  }
  m_EndPoints[key] = endPoint;
}

TPeerEndPoint* TPeer::GetEndPoint(const TPeerEndPoint& endPoint) {
  const auto found = m_EndPoints.find(endPoint.Key());
  // The pointer refers into the map. It stays usable until that entry is removed or the peer is
  // reassigned or destroyed.
  return found == m_EndPoints.end() ? nullptr : &found->second;
}

std::optional<TPeerEndPoint> TPeer::GetPreferredEndPoint() const {
  const TPeerEndPoint* kept = nullptr;
  for (const auto& [key, endPoint] : m_EndPoints) {
    // Only a strictly better end point replaces the kept one. On a tie the earlier key in map
    // order wins.
    if (kept == nullptr || kept->CompareReachabilityTo(endPoint) < 0) {
      kept = &endPoint;
    }
  }
  return kept == nullptr ? std::nullopt : std::optional(*kept);
}

// Not symmetric: other may hold extra end points, and end-point data beyond the key is not
// compared.
bool TPeer::SameAs(const TPeer& other) const {
  if (m_GlobalId != other.m_GlobalId || m_Name != other.m_Name) {
    return false;
  }
  for (const auto& [key, endPoint] : m_EndPoints) {
    if (!other.m_EndPoints.contains(key)) {
      return false;
    }
  }
  return true;
}

TJSONObjectPtr TPeer::SaveToJSON() const {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("id", m_GlobalId);
  json->SetValueString("nm", m_Name);
  json->SetValueDateTime("ls", m_LastSeen);
  json->SetValueBoolean("vf", m_Verified);
  json->SetValueString("st", PeerStatusName(m_Status));
  // End points are saved as an array without their keys. On load each key is rebuilt from host and
  // port.
  TJSONObjectPtr endPoints = TJSONObject::CreateArray();
  for (const auto& [key, endPoint] : m_EndPoints) {
    endPoints->AddArrayItem(endPoint.SaveToJSON());
  }
  json->SetValue("ep", std::move(endPoints));
  if (!m_Additional.empty()) {
    // m_Additional is embedded as parsed JSON, not as a string. LoadFromJSON turns it back into
    // compact text.
    json->SetValue("add", TJSONObject::Parse(m_Additional));
  }
  return json;
}

TPeer TPeer::LoadFromJSON(const TJSONObject& json) {
  // This is the only case that throws, because every member below has a default.
  if (!json.IsObject()) {
    throw JSONException("Invalid peer: an object is expected");
  }
  TPeer peer;
  peer.m_GlobalId = json.GetValueString("id", "");
  peer.m_Name = json.GetValueString("nm", "");
  peer.m_LastSeen = json.GetValueDateTime("ls", 0);
  peer.m_Verified = json.GetValueBoolean("vf", false);
  peer.m_Status = PeerStatusFromName(json.GetValueString("st", ""));
  if (const TJSONObject* endPoints = json.GetValue("ep");
      endPoints != nullptr && endPoints->IsArray()) {
    for (int i = 0; i < endPoints->Count(); ++i) {
      if (endPoints->GetArrayItem(i).IsObject()) {
        // Going through AddEndPoint collapses duplicate keys and stops at kMaxEndPoints.
        peer.AddEndPoint(TPeerEndPoint::LoadFromJSON(endPoints->GetArrayItem(i)));
      }
    }
  }
  if (const TJSONObject* additional = json.GetValue("add");
      additional != nullptr && additional->IsObject()) {
    peer.m_Additional = additional->Serialize();
  }
  return peer;
}

std::string TPeer::ToString() const {
  std::string text = "TPeer[id=" + m_GlobalId + ", name=" + m_Name +
                     ", status=" + PeerStatusName(m_Status) +
                     ", verified=" + (m_Verified ? "True" : "False") + ", endPoints=";
  bool first = true;
  for (const auto& [key, endPoint] : m_EndPoints) {
    // Keys are joined with single spaces, in map order.
    text += (first ? "" : " ") + key;
    first = false;
  }
  return text + "]";
}

TJSONObjectPtr PeerMapToJSON(const TPeerMap& peers) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  for (const auto& [id, peer] : peers) {
    // Each peer is stored under its map key, and its own "id" member is written inside as well.
    json->SetValue(id, peer.SaveToJSON());
  }
  return json;
}

TPeerMap PeerMapFromJSON(const TJSONObject& json) {
  TPeerMap peers;
  // A non-object gives an empty map instead of an exception.
  if (!json.IsObject()) {
    return peers;
  }
  for (int i = 0; i < json.Count(); ++i) {
    const std::string id = json.GetKey(i);
    const TJSONObject* value = json.GetValue(id);
    if (value != nullptr && value->IsObject()) {
      TPeer peer = TPeer::LoadFromJSON(*value);
      // The member name overrides the stored "id", so every loaded peer's id equals its key.
      peer.m_GlobalId = id;
      peers[id] = std::move(peer);
    }
  }
  return peers;
}
