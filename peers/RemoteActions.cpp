/*
 * Lets one computer ask another to carry out a switch. Send builds a JSON request with its own id,
 * its name and the switch value, seals it as pmActionRequest and posts it to the peer's
 * _action.do. On the peer, the handler that Register installs passes the body to Answer, which
 * opens it, hands it to m_CarryOut and seals the JSON answer as pmActionAnswer, bound to the
 * request. On the asking side, failures come back as a TRemoteActionAnswer whose m_Ok is false and
 * whose m_Result is a short code.
 */
#include "peers/RemoteActions.h"

#include <exception>

#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "peers/HttpClient.h"
#include "peers/PeerPostAction.h"
#include "peers/SyncManager.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

constexpr const char* kContext = "nodrix";

TRemoteActionAnswer Failure(std::string result, std::string message) {
  // The due field stays empty, so WriteAnswer leaves it out.
  return {false, std::move(result), "", std::move(message)};
}

// Anything but the expected object is "bad-request" (it was authentic).
TRemoteActionRequest ReadRequest(const std::string& text) {
  TJSONObjectPtr json = TJSONObject::Parse(text);
  const TJSONObject* from = json->GetValue("from");
  // Missing id, name or switch fields read as empty strings; only a missing or non-object "from"
  // is refused.
  if (!json->IsObject() || from == nullptr || !from->IsObject()) {
    throw Exception("No sender");
  }
  return {from->GetValueString("id", ""), from->GetValueString("name", ""),
          json->GetValueString("switch", "")};
}

std::string WriteAnswer(const TRemoteActionAnswer& answer) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueBoolean("ok", answer.m_Ok);
  json->SetValueString("result", answer.m_Result);
  if (!answer.m_Due.empty()) {
    json->SetValueString("due", answer.m_Due);
  }
  json->SetValueString("message", answer.m_Message);
  return json->Serialize();
}

TRemoteActionAnswer ReadAnswer(const std::string& text) {
  TJSONObjectPtr json = TJSONObject::Parse(text);
  if (!json->IsObject()) {
    throw Exception("Not an answer");
  }
  // Missing fields read as not ok, with the result "failed".
  return {json->GetValueBoolean("ok", false), json->GetValueString("result", "failed"),
          json->GetValueString("due", ""), json->GetValueString("message", "")};
}

}  // namespace

TRemoteActions::TRemoteActions(TSyncManager& sync, TLogger& logger, TCarryOut carryOut)
    : m_Sync(sync), m_Logger(logger), m_CarryOut(std::move(carryOut)) {}

void TRemoteActions::Register(TWebServer& server) {
  TWebApplicationContext* context = server.GetAppContext(kContext);
  if (context == nullptr) {
    throw Exception("Undefined application context on web server");
  }
  // The action URL needs no login; only a request sealed under the network key gets past the Open
  // in Answer.
  server.AllowNoAuthentication().Add(context->GetUrlPrefix() + "_action.do");
  server.RegisterActionEvent(*context, "_action", [this](TWebServer&, TPageContext& page) {
    // The Accept header is not required for this action.
    AnswerPeerPost(page, m_Logger,
                   {false, "Invalid remote action request",
                    [this](const std::string& body) { return Answer(body); }});
  });
}

std::string TRemoteActions::Answer(const std::string& sealedRequest) {
  // Open stays outside the try: a refused request raises to AnswerPeerPost, which replies 400 with
  // no sealed body, while an authentic but unreadable request gets a sealed "bad-request" answer.
  const std::string text = m_Sync.Envelope().Open(TPeerMessageKind::pmActionRequest, sealedRequest);
  TRemoteActionAnswer answer;
  try {
    const TRemoteActionRequest request = ReadRequest(text);
    m_Logger.info("Remote action request from " + request.m_FromName + " (" + request.m_FromId +
                  "): " + request.m_Switch);
    // An exception from m_CarryOut is caught below as well and also becomes "bad-request".
    answer = m_CarryOut(request);
  } catch (const std::exception& e) {
    m_Logger.info("Unreadable remote action request: " + DescribeException(e));
    answer = Failure("bad-request", "The request could not be read.");
  }
  m_Logger.info("Remote action answer: " + answer.m_Result);
  // Passing the sealed request binds the answer to it, so the asker opens the answer only with the
  // request it sent.
  return m_Sync.Envelope().Seal(TPeerMessageKind::pmActionAnswer, WriteAnswer(answer),
                                sealedRequest);
}

TRemoteActionAnswer TRemoteActions::Send(const std::string& peerId,
                                         const std::string& switchValue) {
  const TSyncPeerMap peers = m_Sync.GetSyncPeers();
  const auto found = peers.find(peerId);
  if (found == peers.end()) {
    m_Logger.info("Remote action " + switchValue + " for an unknown peer: " + peerId);
    return Failure("unknown-peer", "No such computer in the peer network.");
  }
  const TSyncPeer& peer = found->second;
  m_Logger.info("Asking " + peer.m_Host + " (" + peer.m_Ip + ":" + std::to_string(peer.m_Port) +
                ") for: " + switchValue);
  TJSONObjectPtr json = TJSONObject::CreateObject();
  TJSONObjectPtr from = TJSONObject::CreateObject();
  from->SetValueString("id", m_Sync.OwnPeerId());
  from->SetValueString("name", m_Sync.OwnName());
  json->SetValue("from", std::move(from));
  json->SetValueString("switch", switchValue);
  TRemoteActionAnswer answer;
  try {
    // Sealing is inside the try, so a missing key also ends as a "failed" answer.
    answer = Post("http://" + peer.m_Ip + ":" + std::to_string(peer.m_Port) + "/nodrix/_action.do",
                  m_Sync.Envelope().Seal(TPeerMessageKind::pmActionRequest, json->Serialize()));
  } catch (const std::exception& e) {
    // A ReadAnswer error raised inside Post ends here too.
    answer = Failure("failed", DescribeException(e));
  }
  m_Logger.info("Remote action " + switchValue + " on " + peer.m_Host + ": " + answer.m_Result +
                (answer.m_Message.empty() ? "" : " (" + answer.m_Message + ")"));
  if (answer.m_Ok) {
    // Its state changed: the page shows it once the check brings it.
    m_Sync.Discovery().CheckSoon(peerId);
  }
  return answer;
}

TRemoteActionAnswer TRemoteActions::Post(const std::string& url, const std::string& request) {
  THttpClient client(url, "nodrix-action");
  PreparePeerPost(client, kConnectTimeoutMs, kReadTimeoutMs);
  std::string sealed;
  // A transport exception means "offline". A 400 is what AnswerPeerPost sends when it cannot open
  // the request, which is read as "not-authentic"; any other status is "failed".
  if (!client.Post(request, sealed)) {
    if (!client.GetException().empty()) {
      return Failure("offline", "The computer did not answer: " + client.GetException());
    }
    if (client.GetRespCode() == 400) {
      return Failure(
          "not-authentic",
          "The computer could not open the request: is its network pass phrase the same?");
    }
    return Failure("failed", "HTTP status " + std::to_string(client.GetRespCode()) + " " +
                                 client.GetRespText());
  }
  std::string text;
  try {
    // The request is passed so that only an answer bound to this very request opens.
    text = m_Sync.Envelope().Open(TPeerMessageKind::pmActionAnswer, sealed, request);
  } catch (const EPeerMessageRefused& e) {
    return Failure("not-authentic", std::string("The answer could not be opened: ") + e.what());
  }
  // An answer that is not a JSON object raises here and becomes "failed" in Send.
  return ReadAnswer(text);
}
