#pragma once

#include <functional>
#include <string>

class TLogger;
class TSyncManager;
class TWebServer;

// A power action one computer of the peer network asks another to carry out.
struct TRemoteActionRequest {
  std::string m_FromId;    // the sender's peer id
  std::string m_FromName;  // its host name
  std::string m_Switch;    // a dashboard button ("shutdown", "reboot10min", ...) or "cancel"
};

// What a request came to. The receiver answers "started", "cancelled",
// "nothing-to-cancel", "refused", "inhibited" or "bad-request"; when no
// answer could be read the sender's own reason stands instead: "unknown-peer",
// "offline" (no connection, no answer in time), "not-authentic" (another pass
// phrase on either side) or "failed".
struct TRemoteActionAnswer {
  bool m_Ok = false;
  std::string m_Result;
  std::string m_Due;      // ISO date-time of a delayed action, else empty
  std::string m_Message;  // English
};

// The power actions the computers of the peer network ask of each other,
// sealed by the synchronisation's envelope (the kinds pmActionRequest and
// pmActionAnswer, so neither can be played as another message, and a replay
// is refused). "_action" receives them and hands them to the application,
// which decides; Send asks a known peer. Both sides log at info level.
//
// Threading: any thread; the envelope and the registry guard themselves.
class TRemoteActions {
 public:
  using TCarryOut = std::function<TRemoteActionAnswer(const TRemoteActionRequest&)>;
  static constexpr int kConnectTimeoutMs = 3000;
  static constexpr int kReadTimeoutMs = 5000;

  // sync must outlive this object.
  TRemoteActions(TSyncManager& sync, TLogger& logger, TCarryOut carryOut);

  // Registers "_action" on the context "nodrix", served without a log-in
  // (raises Exception "Undefined application context on web server").
  void Register(TWebServer& server);
  // The sealed answer to a sealed request; raises EPeerMessageRefused when
  // the request cannot be opened.
  std::string Answer(const std::string& sealedRequest);
  // Asks the peer of the registry with this id, at its preferred end point.
  TRemoteActionAnswer Send(const std::string& peerId, const std::string& switchValue);

 private:
  TRemoteActionAnswer Post(const std::string& url, const std::string& request);

  TSyncManager& m_Sync;
  TLogger& m_Logger;
  TCarryOut m_CarryOut;
};
