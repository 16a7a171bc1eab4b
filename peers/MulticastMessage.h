#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/runtime/DateTime.h"
#include "peers/Peer.h"

// The messages of the discovery, read from and written to their JSON texts.
// Readers take anything: what is not a message of the kind raises
// JSONException (or returns none), never anything worse.

// A longer list of peers in a check is cut here.
inline constexpr size_t kMaxListedPeers = 1000;

// An announcement heard by multicast.
struct TMulticastMessage {
  std::string m_SenderId;
  std::string m_Name;                    // content "n"
  std::string m_Additional;              // content "add" as compact JSON; empty for none
  std::vector<std::string> m_EndPoints;  // unique "host:port" texts
  uint8_t m_MsgType = 255;               // 0 advertisement, 255 anything else
  std::string m_Text;                    // the compact JSON read
};

// Raises JSONException for a text that is not JSON; none for JSON that is
// not an object.
std::optional<TMulticastMessage> ReadMulticastMessage(const std::string& text);
// The advertisement of this computer: compact JSON.
std::string AdvertisementText(const TPeer& myself);
// The peer an advertisement describes: unverified, seen now; end points
// without host or with a port that is not a number above 0 are left out.
TPeer PeerFromAdvertisement(const TMulticastMessage& message, TDateTime now);

// The body of a peer check.
struct TCheckRequest {
  TPeer m_From;
  TPeer m_To;
  TPeerMap m_Peers;
};
TCheckRequest ReadCheckRequest(const std::string& text);
std::string CheckRequestText(const TPeer& from, const TPeer& to, const TPeerMap& peers);

// The answer to a peer check.
struct TCheckAnswer {
  TPeer m_Self;
  TPeerMap m_Peers;
};
TCheckAnswer ReadCheckAnswer(const std::string& text);
std::string CheckAnswerText(const TPeer& self, const TPeerMap& peers);
