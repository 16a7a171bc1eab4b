/*
 * Runs peer discovery. This computer's advertisement is multicast, other peers' advertisements are
 * heard, and candidate peers are checked over HTTP by posting to the "_peer.do" action, which this
 * side also answers. Advertised and reported peers go into a bounded check queue. Recurring tasks
 * on an executor take entries off it, try the peer's end points and store the outcome in a peer
 * table capped at kMaxPeers. m_Lock guards the table, the queue, the block list, this computer's
 * own peer and the sender, while HTTP calls and user handlers run outside the lock. Every outgoing
 * and incoming text passes through the optional FilterOut and FilterIn hooks.
 */
#include "peers/PeerDiscovery.h"

#include <algorithm>
#include <sstream>

#include "foundation/concurrent/ExecutorService.h"
#include "foundation/crypt/Random.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"
#include "peers/HttpClient.h"
#include "peers/MulticastMessage.h"
#include "peers/PeerPostAction.h"
#include "platform/PlatformNetwork.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

// Limits for one outgoing check, in milliseconds.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kReadTimeoutMs = 8000;
// This computer's own addresses are rebuilt at most this often, and only when an advertisement is
// about to go out.
constexpr int64_t kRefreshAfterMs = 10'000;
// Once the queue holds this many checks, further ones are dropped without notice.
constexpr size_t kMaxQueuedChecks = TPeerDiscovery::kMaxPeers;

// A new id: 32 upper-case hexadecimal digits, as a GUID without its dashes.
std::string NewPeerId() {
  // Each of the 16 random bytes becomes two digits, high nibble first, so the byte 0xA7 gives
  // "A7".
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string id;
  for (uint8_t byte : TRandom().NextBytes(16)) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 15];
  }
  return id;
}

std::string Pad(const std::string& text, size_t width) {
  // Pads with spaces up to width and never shortens longer text.
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Builds a repeating task: it first runs after initialMs, then again delayMs after each run. Its
// owner handle ties it to this discovery's lifetime.
std::unique_ptr<TExecutionTask> RecurrentTask(const std::string& name, int initialMs, int delayMs,
                                              TLifetime::THandle owner,
                                              std::function<void(TExecutionTask&)> run) {
  auto task = std::make_unique<TExecutionTask>(name);
  task->SetRecurrent(true);
  task->SetInitialDelay(TTimeSpan::FromMilliseconds(initialMs));
  task->SetDelay(TTimeSpan::FromMilliseconds(delayMs));
  task->SetOwner(std::move(owner));
  task->SetOnExecute(std::move(run));
  return task;
}

}  // namespace

TPeerDiscovery::TPeerDiscovery(TPeerDiscoveryLinks links)
    : m_Links(std::move(links)), m_Logger(m_Links.m_Logger) {}

TPeerDiscovery::~TPeerDiscovery() {
  // Stopping here means no task keeps running against members that are being destroyed.
  Shutdown();
}

void TPeerDiscovery::Shutdown() {
  // Stop releases the executor and the multicast objects first. Revoke then invalidates the handle
  // that every task was given.
  Stop();
  m_Lifetime.Revoke();
}

std::string TPeerDiscovery::FilterIn(TPeerMessageKind kind, const std::string& message,
                                     const std::string& request) const {
  // Without a hook the text passes unchanged. The request argument gives the hook the text of the
  // request that an answer belongs to.
  return m_FilterIn ? m_FilterIn(kind, message, request) : message;
}

std::string TPeerDiscovery::FilterOut(TPeerMessageKind kind, const std::string& text,
                                      const std::string& request) const {
  return m_FilterOut ? m_FilterOut(kind, text, request) : text;
}

void TPeerDiscovery::Setup(TWebServer& server, const std::string& contextName) {
  TWebApplicationContext* context = server.GetAppContext(contextName);
  // Without the context nothing is registered and m_BaseUrl keeps its previous value. Outgoing
  // check URLs use that value.
  if (context == nullptr) {
    m_Logger.error("Undefined application context on web server.");
    return;
  }
  m_BaseUrl = context->GetUrlPrefix();
  // Other peers call the check action without credentials, so it is exempt from authentication.
  server.AllowNoAuthentication().Add(m_BaseUrl + "_peer.do");
  server.RegisterActionEvent(*context, "_peer",
                             [this](TWebServer&, TPageContext& page) { AnswerCheckAction(page); });
  m_Logger.debug("Url base: " + m_BaseUrl);
}

void TPeerDiscovery::SetPort(int port) {
  TMutexLock lock(m_Lock);
  m_Port = port;
}

int TPeerDiscovery::GetPort() const {
  TMutexLock lock(m_Lock);
  return m_Port;
}

std::string TPeerDiscovery::OwnId() const {
  TMutexLock lock(m_Lock);
  return m_GlobalId;
}

std::string TPeerDiscovery::Name() const {
  TMutexLock lock(m_Lock);
  return m_Myself.m_Name;
}

TPeer TPeerDiscovery::Myself() const {
  TMutexLock lock(m_Lock);
  return m_Myself;
}

// Builds the peer sent to others: the own peer, plus any object returned by the OwnState handler,
// stored under kStateMember in the additional JSON. The handler runs without the lock. If it
// throws, the exception is logged and the peer goes out without state.
TPeer TPeerDiscovery::MyselfToSend() const {
  TJSONObjectPtr state;
  if (m_OnOwnState) {
    try {
      state = m_OnOwnState();
    } catch (const std::exception& e) {
      m_Logger.error("Exception in OwnState event handler - " + DescribeException(e));
    }
  }
  TPeer myself = Myself();
  if (state && state->IsObject()) {
    // The existing additional JSON is parsed and extended, so its other members are kept and only
    // kStateMember is replaced.
    TJSONObjectPtr additional = myself.m_Additional.empty()
                                    ? TJSONObject::CreateObject()
                                    : TJSONObject::Parse(myself.m_Additional);
    additional->SetValue(kStateMember, std::move(state));
    myself.m_Additional = additional->Serialize();
  }
  return myself;
}

// Reverses MyselfToSend. It returns none for empty or unparsable additional text, for a
// non-object, or for a missing or non-object state. Clone gives the caller its own copy.
TJSONObjectPtr TPeerDiscovery::StateOf(const TPeer& peer) {
  if (peer.m_Additional.empty()) {
    return nullptr;
  }
  try {
    const TJSONObjectPtr additional = TJSONObject::Parse(peer.m_Additional);
    const TJSONObject* state =
        additional && additional->IsObject() ? additional->GetValue(kStateMember) : nullptr;
    return state != nullptr && state->IsObject() ? state->Clone() : nullptr;
  } catch (const JSONException&) {
    return nullptr;
  }
}

// Queues the peer as stored, without checking for a copy already waiting. Unknown and blocked ids
// give false.
bool TPeerDiscovery::CheckSoon(const std::string& id) {
  TMutexLock lock(m_Lock);
  const auto found = m_PeerTable.find(id);
  if (found == m_PeerTable.end() || m_BlockedPeers.contains(id)) {
    return false;
  }
  Enqueue(found->second);
  return true;
}

bool TPeerDiscovery::Running() const {
  // The executor exists only between SubmitTasks and Stop.
  return m_ExecutorSvc != nullptr;
}

// Takes the id from the load handler, or else generates one and hands it to the save handler. A
// failed load counts as no id. A failed save is logged, and the new id is still used for this run.
void TPeerDiscovery::Prepare() {
  std::string id;
  try {
    if (m_OnLoadPeerId) {
      id = m_OnLoadPeerId();
    }
  } catch (const std::exception& e) {
    m_Logger.error("Unable to retrieve PeerId - " + DescribeException(e));
  }
  if (!id.empty()) {
    m_Logger.info("Peer-ID retrieved: " + id);
  } else {
    id = NewPeerId();
    m_Logger.info("Peer-ID generated: " + id);
    try {
      if (m_OnSavePeerId) {
        m_OnSavePeerId(id);
      }
      m_Logger.info("Peer-ID stored: " + id);
    } catch (const std::exception& e) {
      m_Logger.error("Unable to store PeerId - " + DescribeException(e));
    }
  }
  {
    TMutexLock lock(m_Lock);
    m_GlobalId = id;
    m_Myself.m_GlobalId = id;
  }
  // The id is set first, so the own peer is complete before the tasks advertise it.
  RefreshOwnPeer();
}

void TPeerDiscovery::Start() {
  // Starting again while running does nothing.
  if (Running()) {
    return;
  }
  m_Logger.info("Starting P2P service...");
  Prepare();
  try {
    // Each factory is optional. Without a receiver nothing is heard, and without a sender
    // Advertise sends nothing, but checks still run.
    m_Client = m_Links.m_CreateReceiver ? m_Links.m_CreateReceiver() : nullptr;
    m_Logger.info("Multicast client started");
    {
      TMutexLock lock(m_Lock);
      // The sender is swapped under the lock because Advertise uses it under that lock from a task
      // thread.
      m_Server = m_Links.m_CreateSender ? m_Links.m_CreateSender() : nullptr;
    }
    m_Logger.info("Multicast server started");
    SubmitTasks();
    m_Logger.info("P2P service started");
  } catch (const std::exception& e) {
    // Failures are logged and not rethrown, so Start always returns.
    m_Logger.error("Exception while attempting to start P2P service - " + DescribeException(e));
  }
  LogState();
}

void TPeerDiscovery::SubmitTasks() {
  m_ExecutorSvc = std::make_unique<TExecutorService>(m_Links.m_ExecutorName);
  // Every task gets a handle of m_Lifetime, which Shutdown revokes.
  const TLifetime::THandle owner = m_Lifetime.Handle();
  if (m_Client) {
    std::ostringstream name;
    // The receiver's address in hex makes the task name distinct for each receiver.
    name << "mcastrcv#" << std::hex << reinterpret_cast<uintptr_t>(m_Client.get());
    // Repeats every 1 ms. Receive waits up to 1000 ms for a datagram of at most kMaxMessageBytes,
    // and a wait with nothing received does nothing.
    m_ExecutorSvc->Submit(RecurrentTask(name.str(), 0, 1, owner, [this](TExecutionTask&) {
      if (std::optional<std::string> datagram = m_Client->Receive(1000, kMaxMessageBytes)) {
        HandleDatagram(*datagram);
      }
    }));
  }
  // Repeats every 30 s, each time after a random wait below 2000 ms.
  m_ExecutorSvc->Submit(RecurrentTask("p2p-adv", 0, 30'000, owner, [this](TExecutionTask& self) {
    // Peers started together do not all send at the same moment.
    self.Wait(TTimeSpan::FromMilliseconds(TRandom().NextInteger(2000)));
    try {
      Advertise();
      // Silent peers are queued right after each advertisement, so their rechecks are paced by
      // this task.
      QueueSilentPeers();
    } catch (const std::exception& e) {
      m_Logger.error("Exception in advertise task - " + DescribeException(e));
    }
  }));
  // kCheckTasks workers each take one queued check every 2 s, the first after 3 s, so up to
  // kCheckTasks checks run at once.
  for (int i = 1; i <= kCheckTasks; ++i) {
    m_ExecutorSvc->Submit(RecurrentTask("p2p-check-" + std::to_string(i), 3000, 2000, owner,
                                        [this](TExecutionTask&) { RunOneCheck(); }));
  }
}

void TPeerDiscovery::Stop() {
  if (!Running()) {
    return;
  }
  m_Logger.info("Stopping P2P service...");
  try {
    // The executor goes first, before the receiver and the sender that its tasks use.
    m_ExecutorSvc.reset();
    m_Client.reset();
    m_Logger.info("Multicast client stopped");
    {
      TMutexLock lock(m_Lock);
      m_Server.reset();
    }
    m_Logger.info("Multicast server stopped");
    m_Logger.info("P2P service stopped");
  } catch (const std::exception& e) {
    m_Logger.error("Exception while attempting to stop P2P service - " + DescribeException(e));
  }
}

void TPeerDiscovery::RefreshOwnPeer() {
  const std::vector<std::string> addresses =
      m_Links.m_LocalAddresses ? m_Links.m_LocalAddresses() : std::vector<std::string>();
  TMutexLock lock(m_Lock);
  // The name is cut to its first 15 characters.
  m_Myself.m_Name = m_Links.m_ComputerName.substr(0, 15);
  // The end points are rebuilt from scratch, so vanished addresses disappear. Loopback is skipped.
  // Each end point takes the current m_Port, so a port set by SetPort appears only after the next
  // refresh.
  m_Myself.RemoveAllEndPoints();
  for (const std::string& address : addresses) {
    if (address != "127.0.0.1") {
      TPeerEndPoint endPoint;
      endPoint.m_Host = address;
      endPoint.m_Port = m_Port;
      m_Myself.AddEndPoint(endPoint);
    }
  }
  m_LastLocalPeerUpdate = m_Links.m_Clock.Now();
}

std::string TPeerDiscovery::Advertise() {
  bool refresh = false;
  {
    TMutexLock lock(m_Lock);
    // For example, with the last refresh 12,000 ms ago, 12,000 > 10,000 and the addresses are
    // rebuilt. At 10,000 ms exactly they are not.
    refresh = MillisecondsBetween(m_LastLocalPeerUpdate, m_Links.m_Clock.Now()) > kRefreshAfterMs;
  }
  if (refresh) {
    RefreshOwnPeer();
  }
  const std::string text = AdvertisementText(MyselfToSend());
  m_Logger.debug("Advertisement message: " + std::to_string(text.size()) + " " + text);
  // The filtered datagram is what goes out. The text that is logged and returned is the unfiltered
  // one.
  const std::string datagram = FilterOut(TPeerMessageKind::pmAdvertisement, text);
  TMutexLock lock(m_Lock);
  if (m_Server) {
    // Sent under the lock so that Start and Stop cannot swap the sender in the middle of a send.
    m_Server->Send(datagram);
  }
  return text;
}

void TPeerDiscovery::HandleDatagram(const std::string& datagram) {
  m_Logger.debug("Multicast message received (" + std::to_string(datagram.size()) + ")");
  try {
    // An over-long datagram is refused before the filter or the parser sees it.
    if (datagram.size() > kMaxMessageBytes) {
      throw JSONException("Message too long");
    }
    const std::optional<TMulticastMessage> message =
        ReadMulticastMessage(FilterIn(TPeerMessageKind::pmAdvertisement, datagram));
    if (!message) {
      throw JSONException("Not a multicast message");
    }
    m_Logger.info("Message deserialized: " + message->m_Text);
    // Only type 0 is acted on. Anything else just logs the table.
    if (message->m_MsgType != 0) {
      LogState();
      return;
    }
    // This computer's own advertisement can be heard back, and it is dropped by id.
    if (message->m_SenderId == OwnId()) {
      m_Logger.info("Ignoring own message.");
      LogState();
      return;
    }
    TPeer peer = PeerFromAdvertisement(*message, m_Links.m_Clock.Now());
    // IsBlocked also counts the own id, so the own peer never enters the table from here.
    if (IsBlocked(peer.m_GlobalId)) {
      m_Logger.debug("Peer has been blocked: " + peer.m_GlobalId);
    } else {
      MergeAdvertised(std::move(peer));
    }
  } catch (const JSONException&) {
    // Covers unparsable text, the not-a-message and too-long cases thrown above, and whatever the
    // reader raises.
    m_Logger.warn("Invalid multicast message received. Discarded.");
  } catch (const EPeerMessageRefused& e) {
    // Another pass phrase, a forgery, a replay or an old release: worth
    // knowing which.
    m_Logger.warn("Invalid multicast message received. Discarded.");
    m_Logger.info("Exception deserializing multicast message - " + DescribeException(e));
  } catch (const std::exception& e) {
    // Whatever else the filter raises.
    m_Logger.warn("Invalid multicast message received. Discarded.");
    m_Logger.debug("Exception deserializing multicast message - " + DescribeException(e));
  }
  LogState();
}

// A new peer is stored and queued. A known peer is compared with the advertised one on name,
// end-point keys and additional data. Changes go to a copy, so the table entry is replaced only
// when something differed.
void TPeerDiscovery::MergeAdvertised(TPeer peer) {
  TMutexLock lock(m_Lock);
  const auto found = m_PeerTable.find(peer.m_GlobalId);
  if (found == m_PeerTable.end()) {
    StoreLocked(peer);
    Enqueue(peer);
    return;
  }
  // The copy keeps the stored status, verification, last-seen time and end-point details for keys
  // present on both sides.
  TPeer copy = found->second;
  bool changed = false;
  if (copy.m_Name != peer.m_Name) {
    copy.m_Name = peer.m_Name;
    changed = true;
  }
  std::vector<std::string> gone;
  // For example, stored keys {A, B} and advertised keys {B, C} remove A, add C and mark the peer
  // changed.
  for (const auto& [key, endPoint] : copy.EndPoints()) {
    if (!peer.Contains(endPoint)) {
      gone.push_back(key);
    }
  }
  for (const std::string& key : gone) {
    copy.RemoveEndPoint(key);
    changed = true;
  }
  for (const auto& [key, endPoint] : peer.EndPoints()) {
    if (!copy.Contains(endPoint)) {
      copy.AddEndPoint(endPoint);
      changed = true;
    }
  }
  // The check that follows brings the peer's own description.
  if (!peer.m_Additional.empty() && peer.m_Additional != copy.m_Additional) {
    changed = true;
  }
  if (changed) {
    // Assigned directly, not through StoreLocked: the id is already in the table, so no eviction
    // can be needed.
    m_PeerTable[copy.m_GlobalId] = copy;
    Enqueue(copy);
  } else if (copy.m_Status < TPeerStatus::psActive) {
    Enqueue(copy);
  } else {
    // An authentic advertisement: the peer is still there.
    found->second.m_LastSeen = peer.m_LastSeen;
  }
}

// Queues every active peer not heard from for more than kSilentAfterMs. Peers already queued or
// blocked are skipped, so one pass adds each peer at most once.
void TPeerDiscovery::QueueSilentPeers() {
  const TDateTime now = m_Links.m_Clock.Now();
  TMutexLock lock(m_Lock);
  for (const auto& [key, peer] : m_PeerTable) {
    const std::string& id = key;  // a name the lambda can capture
    // A linear scan of the queue for every peer in the table.
    const bool queued =
        std::any_of(m_PeerCheckQueue.begin(), m_PeerCheckQueue.end(),
                    [&id](const TPeer& waiting) { return waiting.m_GlobalId == id; });
    if (peer.m_Status == TPeerStatus::psActive && !queued && !m_BlockedPeers.contains(id) &&
        MillisecondsBetween(peer.m_LastSeen, now) > kSilentAfterMs) {
      Enqueue(peer);
    }
  }
}

// The caller must hold m_Lock. Eviction happens only when a new id would push the table past
// kMaxPeers.
void TPeerDiscovery::StoreLocked(const TPeer& peer) {
  if (!m_PeerTable.contains(peer.m_GlobalId) && m_PeerTable.size() >= kMaxPeers) {
    // The oldest unverified peer goes first, else the oldest.
    auto victim = m_PeerTable.end();
    for (auto it = m_PeerTable.begin(); it != m_PeerTable.end(); ++it) {
      // The first entry starts as the victim. A later entry replaces it if it is unverified while
      // the victim is verified, or, with equal verification, if it was seen earlier. An unverified
      // peer last seen at 50 therefore goes before a verified one seen at 10.
      const bool better =
          victim == m_PeerTable.end() || (it->second.m_Verified != victim->second.m_Verified
                                              ? !it->second.m_Verified
                                              : it->second.m_LastSeen < victim->second.m_LastSeen);
      if (better) {
        victim = it;
      }
    }
    m_PeerTable.erase(victim);
  }
  m_PeerTable[peer.m_GlobalId] = peer;
}

void TPeerDiscovery::Enqueue(const TPeer& peer) {
  // The caller must hold m_Lock. Duplicate entries are allowed, and a full queue silently drops
  // the peer.
  if (m_PeerCheckQueue.size() < kMaxQueuedChecks) {
    m_PeerCheckQueue.push_back(peer);
  }
}

bool TPeerDiscovery::NeedsCheckLocked(const std::string& id) const {
  const auto found = m_PeerTable.find(id);
  // A peer needs a check when it is unknown here, unverified, or not active.
  return found == m_PeerTable.end() || !found->second.m_Verified ||
         found->second.m_Status < TPeerStatus::psActive;
}

// Handles the peers another side reports. Self and blocked ids are skipped. A reported peer is
// queued, as reported, when it is unknown here or known but unverified, so its own verified flag
// is not relied on.
void TPeerDiscovery::EnqueueUnknownVerified(const TPeerMap& peers) {
  TMutexLock lock(m_Lock);
  for (const auto& [id, peer] : peers) {
    if (id == m_GlobalId || m_BlockedPeers.contains(id)) {
      continue;
    }
    const auto found = m_PeerTable.find(id);
    if (found == m_PeerTable.end() || !found->second.m_Verified) {
      Enqueue(peer);
    }
  }
}

// Returns false only on an empty queue. It returns true whenever an entry was taken, even if that
// entry was then skipped.
bool TPeerDiscovery::RunOneCheck() {
  TPeer queued;
  {
    TMutexLock lock(m_Lock);
    if (m_PeerCheckQueue.empty()) {
      return false;
    }
    // The entry is taken under the lock and checked without it, so slow HTTP never holds the lock.
    queued = std::move(m_PeerCheckQueue.front());
    m_PeerCheckQueue.pop_front();
  }
  // Queued before the user blocked it.
  if (IsBlocked(queued.m_GlobalId)) {
    m_Logger.debug("Peer has been blocked: " + queued.m_GlobalId);
    return true;
  }
  m_Logger.info("Checking peer: " + queued.ToString());
  CheckPeer(queued);
  return true;
}

// Tries the preferred end point first, then the others in key order, and stops at the first that
// answers.
void TPeerDiscovery::CheckPeer(const TPeer& queued) {
  const TPeerStatus previous = queued.m_Status;
  std::optional<TPeer> result;
  const std::optional<TPeerEndPoint> preferred = queued.GetPreferredEndPoint();
  if (preferred) {
    result = CheckEndPoint(queued, *preferred);
  }
  for (const auto& [key, endPoint] : queued.EndPoints()) {
    if (result) {
      break;
    }
    // preferred is none only when there are no end points, and then this loop body never runs.
    if (key != preferred->Key()) {
      result = CheckEndPoint(queued, endPoint);
    }
  }
  if (!result) {
    // With no answer the queued data is kept. Unreachable and stale stay as they are, and any
    // other status becomes offline, so an active peer that stops answering turns offline.
    result = queued;
    if (result->m_Status != TPeerStatus::psUnreachable &&
        result->m_Status != TPeerStatus::psStale) {
      result->m_Status = TPeerStatus::psOffline;
    }
  }
  {
    TMutexLock lock(m_Lock);
    // The result replaces the whole table entry and may evict another peer.
    StoreLocked(*result);
  }
  if (m_OnPeerUpdate) {
    try {
      // The handler receives the new peer, the status before the check, and 1 when the queued copy
      // was verified, else 0.
      m_OnPeerUpdate(*result, previous, queued.m_Verified ? 1 : 0);
    } catch (const std::exception& e) {
      m_Logger.error("Exception in PeerUpdate event handler - " + DescribeException(e) +
                     " (peerId=" + result->m_GlobalId + ")");
    }
  }
  LogState();
}

// Posts one check request to the end point and turns the answer into a peer. The peer's own
// description becomes the result, so the result's id comes from the answer and not from the queued
// copy.
std::optional<TPeer> TPeerDiscovery::CheckEndPoint(const TPeer& peer,
                                                   const TPeerEndPoint& endPoint) {
  const std::string url =
      "http://" + endPoint.m_Host + ":" + std::to_string(endPoint.m_Port) + m_BaseUrl + "_peer.do";
  try {
    THttpClient client(url, "vantiro-p2p");
    PreparePeerPost(client, kConnectTimeoutMs, kReadTimeoutMs);
    m_Logger.debug("Connecting to " + url);
    const std::string request = FilterOut(TPeerMessageKind::pmCheckRequest,
                                          CheckRequestText(MyselfToSend(), peer, VerifiedPeers()));
    std::string answer;
    // A failed post is logged, with the HTTP status when there is no exception text, and yields no
    // result.
    if (!client.Post(request, answer)) {
      if (client.GetException().empty()) {
        m_Logger.warn("Exception sending HTTP request: HTTP status " +
                      std::to_string(client.GetRespCode()) + " " + client.GetRespText());
      } else {
        m_Logger.warn("Exception sending HTTP request: " + client.GetException());
      }
      return std::nullopt;
    }
    // The answer filter also gets the request text, so it can match the answer to its request.
    const std::string text = FilterIn(TPeerMessageKind::pmCheckAnswer, answer, request);
    m_Logger.debug("HTTP response: " + text);
    TCheckAnswer parsed = ReadCheckAnswer(text);
    const TDateTime now = m_Links.m_Clock.Now();
    TPeer result = std::move(parsed.m_Self);
    result.m_Verified = true;
    result.m_LastSeen = now;
    result.m_Status = TPeerStatus::psActive;
    TPeerEndPoint answered = endPoint;
    // If the answer lists the end point that was used, its listed data is the starting point for
    // the update.
    if (const TPeerEndPoint* listed = result.GetEndPoint(endPoint)) {
      answered = *listed;
    }
    // The elapsed milliseconds are clamped to the int32 range before being stored as the distance.
    answered.m_Distance = static_cast<int32_t>(std::min<int64_t>(client.GetElapsedMs(), INT32_MAX));
    answered.m_LastSeen = now;
    answered.m_Status = TPeerStatus::psActive;
    answered.m_Verified = true;
    result.AddEndPoint(answered);
    m_Logger.debug("Peer responded: " + result.ToString());
    // The peers named in the answer are queued as well.
    EnqueueUnknownVerified(parsed.m_Peers);
    return result;
  } catch (const std::exception& e) {
    // Any failure, a malformed answer included, means this end point gave no result.
    m_Logger.warn("Exception sending HTTP request: " + DescribeException(e));
    return std::nullopt;
  }
}

// Checks an address given by hand with an empty peer. The answer is kept only when it names a
// non-empty id that is neither the own id nor blocked. The peer is stored directly and not queued.
std::optional<TPeer> TPeerDiscovery::PingAndAdd(const std::string& host, int port) {
  TPeerEndPoint endPoint;
  endPoint.m_Host = host;
  endPoint.m_Port = port;
  std::optional<TPeer> peer = CheckEndPoint(TPeer(), endPoint);
  if (!peer || peer->m_GlobalId.empty() || peer->m_GlobalId == OwnId()) {
    return std::nullopt;
  }
  // Finding it again by address is no reason to take back the user's block.
  if (IsBlocked(peer->m_GlobalId)) {
    m_Logger.debug("Peer has been blocked: " + peer->m_GlobalId);
    return std::nullopt;
  }
  const TDateTime now = m_Links.m_Clock.Now();
  peer->m_LastSeen = now;
  if (std::optional<TPeerEndPoint> preferred = peer->GetPreferredEndPoint()) {
    // The preferred end point gets the current time as its last-seen time.
    preferred->m_LastSeen = now;
    peer->AddEndPoint(*preferred);
  }
  TMutexLock lock(m_Lock);
  StoreLocked(*peer);
  return peer;
}

// Returns a copy taken under the lock, holding only verified peers.
TPeerMap TPeerDiscovery::VerifiedPeers() const {
  TMutexLock lock(m_Lock);
  TPeerMap verified;
  for (const auto& [id, peer] : m_PeerTable) {
    if (peer.m_Verified) {
      verified.emplace(id, peer);
    }
  }
  return verified;
}

void TPeerDiscovery::AnswerCheckAction(TPageContext& context) {
  // The body is filtered in and answered. The answer is filtered out with the body passed as its
  // request.
  AnswerPeerPost(context, m_Logger,
                 {true, "Invalid peer check request", [this](const std::string& body) {
                    const std::string answer =
                        AnswerCheck(FilterIn(TPeerMessageKind::pmCheckRequest, body));
                    return FilterOut(TPeerMessageKind::pmCheckAnswer, answer, body);
                  }});
}

std::string TPeerDiscovery::AnswerCheck(const std::string& body) {
  // A malformed body throws here, before anything is queued.
  const TCheckRequest request = ReadCheckRequest(body);
  m_Logger.debug("Request: " + body);
  m_Logger.debug("From: " + request.m_From.ToString());
  m_Logger.debug("To: " + request.m_To.ToString());
  {
    // A peer already verified and active here is not checked back: each
    // answer queueing a check of the other side kept two peers checking
    // each other for ever.
    TMutexLock lock(m_Lock);
    const std::string& from = request.m_From.m_GlobalId;
    // The caller is queued only when it has an id, is not this computer, is not blocked and still
    // needs a check.
    if (!from.empty() && from != m_GlobalId && !m_BlockedPeers.contains(from) &&
        NeedsCheckLocked(from)) {
      Enqueue(request.m_From);
    }
  }
  EnqueueUnknownVerified(request.m_Peers);
  // The answer carries the own peer with its state and every verified peer.
  return CheckAnswerText(MyselfToSend(), VerifiedPeers());
}

void TPeerDiscovery::BlockPeer(const std::string& id) {
  TMutexLock lock(m_Lock);
  // The own id is never added. IsBlocked counts it as blocked anyway.
  if (id != m_GlobalId) {
    m_BlockedPeers.insert(id);
  }
}

void TPeerDiscovery::UnblockPeer(const std::string& id) {
  TMutexLock lock(m_Lock);
  m_BlockedPeers.erase(id);
}

bool TPeerDiscovery::IsBlocked(const std::string& id) const {
  TMutexLock lock(m_Lock);
  // The own id counts as blocked, so the own peer is never stored from advertisements, checks or
  // pings.
  return id == m_GlobalId || m_BlockedPeers.contains(id);
}

void TPeerDiscovery::Remove(const std::string& id) {
  TMutexLock lock(m_Lock);
  // Only the table entry goes. A check still waiting in the queue can store the peer again.
  m_PeerTable.erase(id);
}

void TPeerDiscovery::Reset() {
  // Clears the queue, the table and the block list, and keeps the own id and own peer.
  TMutexLock lock(m_Lock);
  m_PeerCheckQueue.clear();
  m_PeerTable.clear();
  m_BlockedPeers.clear();
}

void TPeerDiscovery::LoadFromJson(const TJSONObject& json) {
  // Parsed before the lock is taken. StoreLocked then applies the kMaxPeers cap, evicting as it
  // goes.
  TPeerMap peers = PeerMapFromJSON(json);
  {
    TMutexLock lock(m_Lock);
    m_PeerTable.clear();
    for (auto& [id, peer] : peers) {
      StoreLocked(peer);
    }
  }
  m_Logger.info("Peer state restored.");
}

TJSONObjectPtr TPeerDiscovery::SaveToJson() const {
  return PeerMapToJSON(ExportPeerTable());
}

void TPeerDiscovery::LoadBlockedFromJson(const TJSONObject& json) {
  // A non-array is ignored, and the current block list is kept.
  if (!json.IsArray()) {
    return;
  }
  TMutexLock lock(m_Lock);
  m_BlockedPeers.clear();
  // At most kMaxPeers ids are kept. Items that are not strings are skipped.
  for (int i = 0; i < json.Count() && m_BlockedPeers.size() < kMaxPeers; ++i) {
    if (json.GetArrayItem(i).IsString()) {
      m_BlockedPeers.insert(json.GetArrayString(i));
    }
  }
}

TJSONObjectPtr TPeerDiscovery::SaveBlockedToJson() const {
  TMutexLock lock(m_Lock);
  TJSONObjectPtr array = TJSONObject::CreateArray();
  for (const std::string& id : m_BlockedPeers) {
    array->AddArrayString(id);
  }
  return array;
}

void TPeerDiscovery::SetAdditionalProperties(std::string json) {
  TMutexLock lock(m_Lock);
  // The text is parsed as JSON when the peer is sent, so it should be the text of a JSON object.
  m_Myself.m_Additional = std::move(json);
}

TPeerMap TPeerDiscovery::ExportPeerTable() const {
  TMutexLock lock(m_Lock);
  return m_PeerTable;
}

size_t TPeerDiscovery::QueuedChecks() const {
  TMutexLock lock(m_Lock);
  return m_PeerCheckQueue.size();
}

void TPeerDiscovery::LogState() const {
  // The table text is built only when info logging is on. It uses copies taken under the lock and
  // formats them without holding it.
  if (!m_Logger.IsInfoEnabled()) {
    return;
  }
  const std::string rule(80, '=');
  const TPeer myself = Myself();
  const TPeerMap table = ExportPeerTable();
  std::string block = rule + "\r\nPeer-ID: " + myself.m_GlobalId +
                      "\r\nLocal name: " + myself.m_Name + "\r\nEnd-points: \r\n";
  for (const auto& [key, endPoint] : myself.EndPoints()) {
    block += " -> " + key + "\r\n";
  }
  block += "\r\nPeers (" + std::to_string(table.size()) + "): \r\n-----------\r\n";
  for (const auto& [id, peer] : table) {
    const std::optional<TPeerEndPoint> preferred = peer.GetPreferredEndPoint();
    std::string others;
    for (const auto& [key, endPoint] : peer.EndPoints()) {
      // The other end points are listed, comma-separated, after the preferred one and without it.
      if (!preferred || key != preferred->Key()) {
        others += (others.empty() ? "" : ", ") + key;
      }
    }
    // Fixed-width columns keep the rows aligned, though longer values push the later columns
    // right.
    block += Pad(id, 30) + ", " + Pad(peer.m_Name, 20) + ", " +
             Pad(PeerStatusName(peer.m_Status), 11) + ", " + FormatISODateTime(peer.m_LastSeen) +
             ", " + Pad(peer.m_Verified ? "verified" : "pending", 8) + ",  -> " +
             (preferred ? preferred->Key() : "N/A") + " (" + others + ")\r\n";
  }
  m_Logger.info("Peers table:\r\n" + block + rule);
}
