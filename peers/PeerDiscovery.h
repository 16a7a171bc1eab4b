#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/concurrent/Lifetime.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"
#include "peers/Peer.h"
#include "peers/PeerEnvelope.h"

class IMulticastReceiver;
class IMulticastSender;
class TExecutorService;
class TLogger;
class TPageContext;
class TWebServer;

// Applied to everything sent (sealing) and received (opening), datagrams
// and HTTP bodies alike: the kind of message, the message, and for an answer
// the request it answers as it went over the wire (empty otherwise). Opening
// raises for a message it refuses.
using TMessageFilter = std::function<std::string(TPeerMessageKind kind, const std::string& message,
                                                 const std::string& request)>;

// What the discovery works with; every member must outlive it.
struct TPeerDiscoveryLinks {
  TLogger& m_Logger;  // "p2p"
  const TClock& m_Clock = TClock::System();
  std::string m_ComputerName;
  // This computer's IPv4 addresses, loopback left out.
  std::function<std::vector<std::string>()> m_LocalAddresses;
  // The multicast sockets; Start raises what they raise.
  std::function<std::unique_ptr<IMulticastReceiver>()> m_CreateReceiver;
  std::function<std::unique_ptr<IMulticastSender>()> m_CreateSender;
  std::string m_ExecutorName = "p2p";
};

// Finds the other services of the local network: announces this computer by
// a multicast datagram every 30 seconds, listens for the others'
// announcements, keeps a table of the peers heard of and verifies each by a
// request to its "_peer" action, which also exchanges the lists of verified
// peers.
//
// Everything from outside is bounded: datagrams and bodies up to 1 MiB, at
// most kMaxPeers peers (the oldest unverified go first), kMaxEndPoints end
// points a peer.
//
// Threading: the receiving, advertising and checking tasks run on the
// executor; "_peer" on request threads; the owner's calls on any thread.
// The table, the check queue and the blocked set are guarded by m_Lock.
// The events and filters are set before Start and not changed after.
class TPeerDiscovery {
 public:
  static constexpr const char* kGroup = "229.87.122.45";
  static constexpr int kPort = 7777;
  static constexpr int kTimeToLive = 32;
  static constexpr size_t kMaxMessageBytes = size_t{1} << 20;
  static constexpr size_t kMaxPeers = 1000;
  static constexpr int kCheckTasks = 5;
  // An active peer neither heard (advertisement) nor checked for this long
  // is checked again, so that one switched off shows as offline: a little
  // over two advertisements.
  static constexpr int64_t kSilentAfterMs = 70'000;

  // Peer, its status before the check, 0 "discovered" or 1 "status changed".
  using TPeerUpdateEvent = std::function<void(const TPeer& peer, TPeerStatus previous, int flag)>;

  explicit TPeerDiscovery(TPeerDiscoveryLinks links);
  ~TPeerDiscovery();
  TPeerDiscovery(const TPeerDiscovery&) = delete;
  TPeerDiscovery& operator=(const TPeerDiscovery&) = delete;

  std::function<std::string()> m_OnLoadPeerId;
  std::function<void(const std::string&)> m_OnSavePeerId;
  TPeerUpdateEvent m_OnPeerUpdate;
  TMessageFilter m_FilterIn;
  TMessageFilter m_FilterOut;
  // What this computer tells the others of its state now (the owner's
  // business: peers/ only carries it), sent as member kStateMember of the
  // advertised properties with every advertisement and check. Called on the
  // discovery's and request threads, without its lock.
  std::function<TJSONObjectPtr()> m_OnOwnState;
  static constexpr const char* kStateMember = "st";

  // Registers "_peer" on the context (open without log-in); logs an error
  // when the server has no such context.
  void Setup(TWebServer& server, const std::string& contextName);
  // Takes or makes the peer id and describes this computer; Start does it
  // first.
  void Prepare();
  // Opens the sockets and starts the tasks.
  void Start();
  // Ends the tasks and closes the sockets. Start may follow again.
  void Stop();
  bool Running() const;
  // For good: stops, and waits for the tasks still in progress.
  void Shutdown();

  void SetPort(int port);
  int GetPort() const;
  const std::string& GetBaseUrl() const { return m_BaseUrl; }
  void SetBaseUrl(std::string url) { m_BaseUrl = std::move(url); }
  std::string OwnId() const;
  std::string Name() const;

  // One received datagram, as the receiving task hands it on.
  void HandleDatagram(const std::string& datagram);
  // One advertisement, as the advertising task sends it; returns the text
  // before the filter.
  std::string Advertise();
  // Checks one queued peer; false when none was waiting.
  bool RunOneCheck();
  // Queues a check of every active peer silent for kSilentAfterMs; the
  // advertising task runs it after each advertisement.
  void QueueSilentPeers();
  // Checks host:port; the answering peer when one other than this computer
  // and not blocked answered (a copy is in the table).
  std::optional<TPeer> PingAndAdd(const std::string& host, int port);
  // The answer of "_peer" to a check request body (not filtered).
  std::string AnswerCheck(const std::string& body);

  // A block stays until the user lifts it (UnblockPeer or Reset): no
  // check, answer or advertisement of the peer lifts it.
  void BlockPeer(const std::string& id);
  void UnblockPeer(const std::string& id);
  bool IsBlocked(const std::string& id) const;
  void Remove(const std::string& id);
  // Clears the check queue, the table and the blocked set.
  void Reset();
  void LoadFromJson(const TJSONObject& json);
  TJSONObjectPtr SaveToJson() const;
  void LoadBlockedFromJson(const TJSONObject& json);
  TJSONObjectPtr SaveBlockedToJson() const;
  // Compact JSON of the object advertised with this computer; empty for none.
  void SetAdditionalProperties(std::string json);
  TPeerMap ExportPeerTable() const;
  size_t QueuedChecks() const;
  // Refreshes this computer's name and end points now.
  void RefreshOwnPeer();
  TPeer Myself() const;
  // The state a peer told with its description (m_OnOwnState there); null
  // when it told none.
  static TJSONObjectPtr StateOf(const TPeer& peer);
  // Queues a check of a peer of the table, whose state is worth asking for
  // again now; false for one not in the table or blocked.
  bool CheckSoon(const std::string& id);
  void LogState() const;

 private:
  struct TCheckOutcome;
  std::string FilterIn(TPeerMessageKind kind, const std::string& message,
                       const std::string& request = std::string()) const;
  std::string FilterOut(TPeerMessageKind kind, const std::string& text,
                        const std::string& request = std::string()) const;
  void AnswerCheckAction(TPageContext& context);
  // Myself with the state m_OnOwnState gives now: what goes to the others.
  TPeer MyselfToSend() const;
  void MergeAdvertised(TPeer peer);
  void Enqueue(const TPeer& peer) NODRIX_REQUIRES(m_Lock);
  // Whether a peer that told of itself is worth a check: not in the table,
  // or not verified and active there. m_Lock held.
  bool NeedsCheckLocked(const std::string& id) const NODRIX_REQUIRES(m_Lock);
  void EnqueueUnknownVerified(const TPeerMap& peers);
  void StoreLocked(const TPeer& peer) NODRIX_REQUIRES(m_Lock);
  void CheckPeer(const TPeer& queued);
  std::optional<TPeer> CheckEndPoint(const TPeer& peer, const TPeerEndPoint& endPoint);
  TPeerMap VerifiedPeers() const;
  void SubmitTasks();

  TPeerDiscoveryLinks m_Links;
  TLogger& m_Logger;
  std::string m_BaseUrl = "/nodrix/";

  mutable TMutex m_Lock;
  std::string m_GlobalId NODRIX_GUARDED_BY(m_Lock);
  TPeer m_Myself NODRIX_GUARDED_BY(m_Lock);
  int m_Port NODRIX_GUARDED_BY(m_Lock) = -1;
  TDateTime m_LastLocalPeerUpdate NODRIX_GUARDED_BY(m_Lock) = 0;
  TPeerMap m_PeerTable NODRIX_GUARDED_BY(m_Lock);
  std::deque<TPeer> m_PeerCheckQueue NODRIX_GUARDED_BY(m_Lock);
  std::set<std::string> m_BlockedPeers NODRIX_GUARDED_BY(m_Lock);
  std::unique_ptr<IMulticastSender> m_Server NODRIX_GUARDED_BY(m_Lock);
  std::unique_ptr<IMulticastReceiver> m_Client;  // used by the receiving task only while running
  std::unique_ptr<TExecutorService> m_ExecutorSvc;
  TLifetime m_Lifetime;  // last: revoked first (Shutdown revokes it before that)
};
