#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"

// How reachable a peer or one of its addresses is; higher is better.
enum class TPeerStatus { psUnreachable, psOffline, psUnknown, psStale, psActive };

// "unreachable", "offline", "unknown", "stale", "active".
const char* PeerStatusName(TPeerStatus status);
// Any other text reads as psUnknown.
TPeerStatus PeerStatusFromName(const std::string& name);

// One HTTP address of a peer.
struct TPeerEndPoint {
  static constexpr int32_t kUnknownDistance = 2147483647;

  std::string m_Host;  // IPv4 address text
  int m_Port = -1;     // the peer's web-server port
  TDateTime m_LastSeen = 0;
  bool m_Verified = false;
  TPeerStatus m_Status = TPeerStatus::psUnknown;
  int32_t m_Distance = kUnknownDistance;  // milliseconds of the last good check

  // host + ":" + port
  std::string Key() const { return m_Host + ":" + std::to_string(m_Port); }
  bool operator==(const TPeerEndPoint&) const = default;
  bool SameAs(const TPeerEndPoint& other) const { return Key() == other.Key(); }
  // Positive when this one is preferable: better status, verified, shorter
  // distance, seen later, then the host text.
  int CompareReachabilityTo(const TPeerEndPoint& other) const;

  TJSONObjectPtr SaveToJSON() const;
  static TPeerEndPoint LoadFromJSON(const TJSONObject& json);
};

// A computer of the peer network as this service knows it. A value type:
// copies are deep.
class TPeer {
 public:
  // Longer lists from outside are cut here.
  static constexpr size_t kMaxEndPoints = 32;

  std::string m_GlobalId;
  std::string m_Name;
  TDateTime m_LastSeen = 0;
  bool m_Verified = false;
  TPeerStatus m_Status = TPeerStatus::psUnknown;
  // Compact JSON of what the owner attaches to its own peer; empty for none.
  std::string m_Additional;

  // Stores under the end point's key, replacing; beyond kMaxEndPoints new
  // keys are ignored.
  void AddEndPoint(const TPeerEndPoint& endPoint);
  void RemoveEndPoint(const std::string& key) { m_EndPoints.erase(key); }
  void RemoveAllEndPoints() { m_EndPoints.clear(); }
  bool Contains(const TPeerEndPoint& endPoint) const {
    return m_EndPoints.contains(endPoint.Key());
  }
  TPeerEndPoint* GetEndPoint(const TPeerEndPoint& endPoint);
  const std::map<std::string, TPeerEndPoint>& EndPoints() const { return m_EndPoints; }
  // The most reachable end point; none without end points.
  std::optional<TPeerEndPoint> GetPreferredEndPoint() const;

  bool operator==(const TPeer&) const = default;
  // Same id and name, and every end point has a partner of the same key.
  bool SameAs(const TPeer& other) const;

  TJSONObjectPtr SaveToJSON() const;
  // Raises JSONException for a value that is not an object.
  static TPeer LoadFromJSON(const TJSONObject& json);
  // For logs: id, name, status and end points.
  std::string ToString() const;

 private:
  std::map<std::string, TPeerEndPoint> m_EndPoints;  // by Key()
};

// The peers by id, as a JSON object whose members are peer ids.
using TPeerMap = std::map<std::string, TPeer>;
TJSONObjectPtr PeerMapToJSON(const TPeerMap& peers);
TPeerMap PeerMapFromJSON(const TJSONObject& json);
