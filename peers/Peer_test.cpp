/*
 * Tests how end points are ranked for reachability and how TPeer stores end points, saves them to
 * JSON and compares itself. EndPoint builds every end point on one fixed port, so end points
 * differ only in host, status, verification, distance and last-seen time.
 */
#include "peers/Peer.h"

#include <gtest/gtest.h>

namespace {

TPeerEndPoint EndPoint(const std::string& host, TPeerStatus status, bool verified, int distance,
                       TDateTime lastSeen = 0) {
  TPeerEndPoint endPoint;
  endPoint.m_Host = host;
  endPoint.m_Port = 2388;
  endPoint.m_Status = status;
  endPoint.m_Verified = verified;
  endPoint.m_Distance = distance;
  endPoint.m_LastSeen = lastSeen;
  return endPoint;
}

constexpr int kUnknown = TPeerEndPoint::kUnknownDistance;

TEST(PeerEndPointTest, ReachabilityOrder) {
  using S = TPeerStatus;
  struct Case {
    const char* name;
    TPeerEndPoint a;
    TPeerEndPoint b;
    int expected;
  };
  // expected is the sign of comparing a with b. The second check expects the opposite sign when a
  // and b swap places, so every case also tests that the order is antisymmetric.
  const Case cases[] = {
      {"higher status first", EndPoint("b", S::psStale, false, 1),
       EndPoint("a", S::psActive, true, 1), -1},
      {"offline beats unreachable", EndPoint("a", S::psOffline, false, 9),
       EndPoint("b", S::psUnreachable, true, 1), 1},
      {"verified before unverified", EndPoint("a", S::psActive, true, 50),
       EndPoint("b", S::psActive, false, 1), 1},
      {"shorter distance", EndPoint("a", S::psActive, true, 30),
       EndPoint("b", S::psActive, true, 12), -1},
      {"seen later", EndPoint("a", S::psUnknown, false, kUnknown, 2),
       EndPoint("b", S::psUnknown, false, kUnknown, 1), 1},
      {"host text last", EndPoint("10.0.0.9", S::psUnknown, false, kUnknown),
       EndPoint("10.0.0.10", S::psUnknown, false, kUnknown), 1},
      {"same", EndPoint("a", S::psUnknown, false, kUnknown),
       EndPoint("a", S::psUnknown, false, kUnknown), 0},
  };
  for (const Case& c : cases) {
    // In "offline beats unreachable", status outweighs a distance of 9 against 1 and a missing
    // verification. In "verified before unverified", verification outweighs a distance of 50
    // against 1.
    EXPECT_EQ(c.a.CompareReachabilityTo(c.b), c.expected) << c.name;
    EXPECT_EQ(c.b.CompareReachabilityTo(c.a), -c.expected) << c.name << " (reversed)";
  }
}

TEST(PeerTest, PreferredEndPoint) {
  TPeer peer;
  // A peer with no end points has no preferred one.
  EXPECT_FALSE(peer.GetPreferredEndPoint().has_value());
  peer.AddEndPoint(EndPoint("192.168.1.5", TPeerStatus::psActive, true, 30));
  EXPECT_EQ(peer.GetPreferredEndPoint()->m_Host, "192.168.1.5");
  // Both end points are verified and active, so the shorter distance (12 against 30) is preferred.
  peer.AddEndPoint(EndPoint("10.0.0.5", TPeerStatus::psActive, true, 12));
  // Key() is host and port joined by a colon.
  EXPECT_EQ(peer.GetPreferredEndPoint()->Key(), "10.0.0.5:2388");

  TPeer unchecked;
  unchecked.AddEndPoint(EndPoint("10.0.0.7", TPeerStatus::psUnknown, false, kUnknown));
  unchecked.AddEndPoint(EndPoint("10.0.0.8", TPeerStatus::psUnknown, false, kUnknown));
  unchecked.AddEndPoint(EndPoint("10.0.0.10", TPeerStatus::psUnknown, false, kUnknown));
  EXPECT_EQ(unchecked.GetPreferredEndPoint()->m_Host, "10.0.0.8") << "host text that sorts last";
}

TEST(PeerTest, EndPointsAreKeyedAndBounded) {
  TPeer peer;
  peer.AddEndPoint(EndPoint("10.0.0.1", TPeerStatus::psUnknown, false, 1));
  // The second end point has the same host and port, so it replaces the first.
  peer.AddEndPoint(EndPoint("10.0.0.1", TPeerStatus::psActive, true, 2));
  ASSERT_EQ(peer.EndPoints().size(), 1u) << "same host and port replace";
  EXPECT_EQ(peer.EndPoints().begin()->second.m_Status, TPeerStatus::psActive);
  for (int i = 0; i < 100; ++i) {
    peer.AddEndPoint(EndPoint(std::string("10.1.0.").append(std::to_string(i)),
                              TPeerStatus::psUnknown, false, 1));
  }
  // After 100 more distinct hosts, the map still holds only kMaxEndPoints entries.
  EXPECT_EQ(peer.EndPoints().size(), TPeer::kMaxEndPoints);
}

TEST(PeerTest, JsonRoundTripAndDefaults) {
  TPeer peer;
  peer.m_GlobalId = "ABC";
  peer.m_Name = "box";
  peer.m_LastSeen = 45000.5;
  peer.m_Verified = true;
  peer.m_Status = TPeerStatus::psStale;
  peer.m_Additional = R"({"v":"1.0.0.0"})";
  peer.AddEndPoint(EndPoint("10.0.0.1", TPeerStatus::psActive, true, 7, 45000.25));
  // The peer is saved, serialized, parsed and loaded again, and must come back equal in every
  // field.
  const TPeer read = TPeer::LoadFromJSON(*TJSONObject::Parse(peer.SaveToJSON()->Serialize()));
  EXPECT_EQ(read, peer);

  // An end point with only a host reads with port -1 and unknown distance; the number 7 in the
  // array is not an object and yields no end point.
  const TPeer bare = TPeer::LoadFromJSON(*TJSONObject::Parse(R"({"ep":[{"h":"x"},7]})"));
  ASSERT_EQ(bare.EndPoints().size(), 1u);
  EXPECT_EQ(bare.EndPoints().begin()->second.m_Port, -1);
  EXPECT_EQ(bare.EndPoints().begin()->second.m_Distance, kUnknown);
  EXPECT_EQ(bare.m_Status, TPeerStatus::psUnknown);
  // A JSON array where an object is expected raises JSONException.
  EXPECT_THROW(TPeer::LoadFromJSON(*TJSONObject::Parse("[]")), JSONException);

  EXPECT_EQ(PeerStatusFromName("active"), TPeerStatus::psActive);
  // An unknown status name reads as psUnknown.
  EXPECT_EQ(PeerStatusFromName("sleepy"), TPeerStatus::psUnknown);
}

TEST(PeerTest, SameAsComparesIdNameAndEndPointKeys) {
  TPeer a;
  a.m_GlobalId = std::string("first");
  a.m_Name = "n";
  a.AddEndPoint(EndPoint("10.0.0.1", TPeerStatus::psActive, true, 1));
  TPeer b = a;
  // Same key as a's end point: it replaces that end point, so the end point keys stay equal while
  // the end point fields differ.
  b.AddEndPoint(EndPoint("10.0.0.1", TPeerStatus::psOffline, false, 9));
  EXPECT_TRUE(a.SameAs(b));
  // SameAs ignores end point fields, but operator== compares them.
  EXPECT_FALSE(a == b);
  b.m_Name = std::string("other");
  EXPECT_FALSE(a.SameAs(b));
}

}  // namespace
