/*
 * Reads and writes the JSON texts exchanged between peers: multicast advertisements and the check
 * request and answer. AdvertisementText builds an advertisement from the local peer.
 * ReadMulticastMessage reads one leniently, returning nullopt for a non-object and empty or
 * default fields for missing members, and PeerFromAdvertisement turns the result into a TPeer.
 * Check texts must be JSON objects or JSONException is thrown, while a missing or malformed member
 * becomes an empty peer or map.
 */
#include "peers/MulticastMessage.h"

#include <algorithm>
#include <charconv>

namespace {

TJSONObjectPtr ParseObject(const std::string& text) {
  TJSONObjectPtr json = TJSONObject::Parse(text);
  if (json == nullptr || !json->IsObject()) {
    throw JSONException("A JSON object is expected");
  }
  return json;
}

// A missing or non-object member gives a default TPeer rather than an error.
TPeer PeerMember(const TJSONObject& json, const char* key) {
  const TJSONObject* value = json.GetValue(key);
  return value != nullptr && value->IsObject() ? TPeer::LoadFromJSON(*value) : TPeer();
}

TPeerMap PeersMember(const TJSONObject& json) {
  const TJSONObject* value = json.GetValue("peers");
  TPeerMap peers = value != nullptr ? PeerMapFromJSON(*value) : TPeerMap();
  // Keeps at most kMaxListedPeers entries by dropping the ones last in the map's order.
  while (peers.size() > kMaxListedPeers) {
    peers.erase(std::prev(peers.end()));
  }
  return peers;
}

}  // namespace

std::optional<TMulticastMessage> ReadMulticastMessage(const std::string& text) {
  TJSONObjectPtr json = TJSONObject::Parse(text);
  if (json == nullptr || !json->IsObject()) {
    return std::nullopt;
  }
  TMulticastMessage message;
  // m_Text holds the parsed object serialized again, not the text as received.
  message.m_Text = json->Serialize();
  const TJSONObject* sender = json->GetValue("s");
  message.m_SenderId = sender != nullptr && sender->IsString() ? sender->AsString() : "";
  const TJSONObject* type = json->GetValue("t");
  // Only a numeric t of 0 keeps type 0; any other or missing value becomes 255.
  message.m_MsgType = type != nullptr && type->IsNumber() && type->AsNumber() == 0 ? 0 : 255;
  if (const TJSONObject* endPoints = json->GetValue("ep"); endPoints && endPoints->IsArray()) {
    for (int i = 0; i < endPoints->Count(); ++i) {
      const TJSONObject& item = endPoints->GetArrayItem(i);
      // Keeps string items only, drops duplicates and stops adding at TPeer::kMaxEndPoints,
      // ignoring later items.
      if (item.IsString() && message.m_EndPoints.size() < TPeer::kMaxEndPoints &&
          std::find(message.m_EndPoints.begin(), message.m_EndPoints.end(), item.AsString()) ==
              message.m_EndPoints.end()) {
        message.m_EndPoints.push_back(item.AsString());
      }
    }
  }
  if (const TJSONObject* content = json->GetValue("c"); content && content->IsObject()) {
    const TJSONObject* name = content->GetValue("n");
    message.m_Name = name != nullptr && name->IsString() ? name->AsString() : "";
    if (const TJSONObject* additional = content->GetValue("add");
        additional && additional->IsObject()) {
      message.m_Additional = additional->Serialize();
    }
  }
  return message;
}

std::string AdvertisementText(const TPeer& myself) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueNumber("v", 1);
  // The keys match those ReadMulticastMessage reads: s for the sender, t with type 0, ep for end
  // points, and c holding n for the name and add.
  json->SetValueString("s", myself.m_GlobalId);
  json->SetValueNumber("t", 0);
  TJSONObjectPtr endPoints = TJSONObject::CreateArray();
  // Only the end points' keys are sent; the reader parses each as "host:port".
  for (const auto& [key, endPoint] : myself.EndPoints()) {
    endPoints->AddArrayString(key);
  }
  json->SetValue("ep", std::move(endPoints));
  TJSONObjectPtr content = TJSONObject::CreateObject();
  content->SetValueString("n", myself.m_Name);
  if (!myself.m_Additional.empty()) {
    content->SetValue("add", TJSONObject::Parse(myself.m_Additional));
  }
  json->SetValue("c", std::move(content));
  return json->Serialize();
}

TPeer PeerFromAdvertisement(const TMulticastMessage& message, TDateTime now) {
  TPeer peer;
  peer.m_GlobalId = message.m_SenderId;
  peer.m_Name = message.m_Name;
  peer.m_LastSeen = now;
  peer.m_Additional = message.m_Additional;
  for (const std::string& text : message.m_EndPoints) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    const std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    int port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (host.empty() || error != std::errc() || end != portText.data() + portText.size() ||
        port <= 0) {
      continue;
    }
    TPeerEndPoint endPoint;
    endPoint.m_Host = host;
    endPoint.m_Port = port;
    peer.AddEndPoint(endPoint);
  }
  return peer;
}

TCheckRequest ReadCheckRequest(const std::string& text) {
  const TJSONObjectPtr json = ParseObject(text);
  // Throws when the text is not a JSON object; a missing from, to or peers member gives an empty
  // value.
  return TCheckRequest{PeerMember(*json, "from"), PeerMember(*json, "to"), PeersMember(*json)};
}

std::string CheckRequestText(const TPeer& from, const TPeer& to, const TPeerMap& peers) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValue("from", from.SaveToJSON());
  json->SetValue("to", to.SaveToJSON());
  json->SetValue("peers", PeerMapToJSON(peers));
  return json->ToString(true);
}

TCheckAnswer ReadCheckAnswer(const std::string& text) {
  const TJSONObjectPtr json = ParseObject(text);
  return TCheckAnswer{PeerMember(*json, "self"), PeersMember(*json)};
}

std::string CheckAnswerText(const TPeer& self, const TPeerMap& peers) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValue("self", self.SaveToJSON());
  json->SetValue("peers", PeerMapToJSON(peers));
  return json->Serialize();
}
