// TSyncManager: the "_sync" action other computers push to.
#include "foundation/runtime/Mutex.h"
#include "peers/SyncManager.h"

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "peers/PeerPostAction.h"
#include "peers/SyncManagerInternal.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

constexpr const char* kContext = "nodrix";

}  // namespace

// Must run before the server serves; without the "nodrix" context it throws.
void TSyncManager::RegisterActions(TWebServer& server) {
  TWebApplicationContext* context = server.GetAppContext(kContext);
  if (context == nullptr) {
    throw Exception("Undefined application context on web server");
  }
  // Peers post without a log-in; what they send only opens under the network key.
  server.AllowNoAuthentication().Add(context->GetUrlPrefix() + "_sync.do");
  server.RegisterActionEvent(*context, "_sync",
                             [this](TWebServer&, TPageContext& page) { AnswerSyncAction(page); });
  // The discovery registers its own "_peer" on the same context.
  m_Discovery->Setup(server, kContext);
}

void TSyncManager::AnswerSyncAction(TPageContext& context) {
  // The reply is sealed as pmSyncAnswer with the request body passed in, tying it to that request.
  AnswerPeerPost(context, m_Logger,
                 {false, "Invalid sync request", [this](const std::string& body) {
                    const std::string answer =
                        AnswerSync(m_Envelope.Open(TPeerMessageKind::pmSyncRequest, body));
                    return m_Envelope.Seal(TPeerMessageKind::pmSyncAnswer, answer, body);
                  }});
}

std::string TSyncManager::AnswerSync(const std::string& body) {
  m_Logger.debug("Sync request: " + std::to_string(body.size()) + " bytes");
  // When a message carries both kinds, only the settings are considered.
  const TSyncMessage message = ReadSyncMessage(body);
  const TVersion received = TVersion::Parse(message.m_Version);
  bool updated = false;
  std::optional<TKindIndex> pushed;
  if (message.m_Settings) {
    pushed = kSettings;
  } else if (message.m_Switches) {
    pushed = kSwitches;
  }
  // Refused checks known, older and future versions before any state is touched; a version that
  // passes and arrives while the kind is off is only logged.
  if (pushed && !Refused(*pushed, received, "request")) {
    TSyncKind& kind = m_Kinds[*pushed];
    const std::string name = kind.m_Name;
    m_Logger.info("Sync " + name + " request received with version: " + received.Id());
    if (kind.m_Sync) {
      const TJSONObject& state = *pushed == kSettings ? *message.m_Settings : *message.m_Switches;
      // TakeReceived takes the state only when the sender is a known peer.
      updated = TakeReceived(*pushed, state, received.Id(), message.m_PeerId);
    } else {
      m_Logger.info("Sync " + name + " is disabled.");
    }
  }
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueBoolean("updated", updated);
  answer->SetValueString("peerId", OwnPeerId());
  // Either the version just taken, or below the own state so the sender can catch up.
  if (updated) {
    answer->SetValueString("version", received.Id());
  } else if (pushed && m_Kinds[*pushed].m_Sync && !m_Kinds[*pushed].m_History.GetIsEmpty()) {
    // The sender is behind or raced us: it gets what we hold.
    TSyncKind& kind = m_Kinds[*pushed];
    // The kind's lock keeps m_State and the current id together; the history's own lock is taken
    // inside it, as the lock order allows.
    TMutexLock lock(kind.m_Lock);
    // A kind never set holds no state; the answer then has neither version nor state.
    if (!kind.m_State.empty()) {
      answer->SetValueString("version", kind.m_History.CurrentId());
      answer->SetValue(kind.m_Name, TJSONObject::Parse(kind.m_State));
    }
  }
  const std::string text = answer->Serialize();
  m_Logger.debug("Sync response: " + std::to_string(text.size()) + " bytes");
  return text;
}
