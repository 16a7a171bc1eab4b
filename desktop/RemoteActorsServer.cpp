#include "desktop/RemoteActorsServer.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "desktop/Actors.h"
#include "desktop/RemoteActors.h"
#include "foundation/concurrent/ConcurrentMap.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/TextCase.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/LaterAnswer.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

void Answer(TPageContext& context, int code, const char* text) {
  context.GetResponse().SetResult(code, text);
}

// Answers a poll with what the queue holds now: 200 with a batch, or 204.
void AnswerWithBatch(TPageContext& context, TActorMessageQueue& queue) {
  TActorMessageList messages = queue.TakeBatch(std::chrono::milliseconds(0));
  if (messages.empty()) {
    Answer(context, 204, "No Content");
    return;
  }
  THttpResponse& response = context.GetResponse();
  response.SetContentType(TRemoteActors::kContentType);
  response.SetResponseAsStream(TRemoteActorsBatch::Write(messages));
  Answer(context, 200, "Ok");
}

void AnswerUnavailable(TPageContext& context) {
  Answer(context, 503, "Service Unavailable");
}

}  // namespace

bool IsLoopbackAddress(std::string_view address) {
  constexpr std::string_view kMappedPrefix = "::ffff:";
  if (address == "::1") {
    return true;
  }
  if (address.size() > kMappedPrefix.size() &&
      LowerCase(address.substr(0, kMappedPrefix.size())) == kMappedPrefix) {
    address.remove_prefix(kMappedPrefix.size());
  }
  return address.starts_with("127.") && IsIPv4Address(address);
}

struct TRemoteActorsServerProxy::TState {
  TState(TActorSystem& actors, TRemoteActorsServerOptions options, TLifetime::THandle actorsInUse)
      : m_Actors(actors),
        m_Logger(TRemoteActors::Logger()),
        m_Options(options),
        m_ActorsInUse(std::move(actorsInUse)) {}

  // The client's queue, created on its first poll; null when there are as
  // many clients as allowed already. Called under m_Lock.
  TActorMessageQueue* QueueOf(const std::string& clientId);
  // Stores the poll's answer as the client's waiter, in place of an older
  // one, which is handed back. False when shutting down.
  bool Wait(const std::string& clientId, std::shared_ptr<TLaterAnswer> later,
            std::shared_ptr<TLaterAnswer>& replaced);
  std::shared_ptr<TLaterAnswer> TakeWaiter(const std::string& clientId);
  void Broadcast(TActorMessagePtr message);
  // False, with the answer given, when the request must go no further.
  bool Admit(TPageContext& context) const;
  void Receive(TPageContext& context);
  void Send(TPageContext& context);

  TActorSystem& m_Actors;
  TLogger& m_Logger;
  const TRemoteActorsServerOptions m_Options;
  const TLifetime::THandle m_ActorsInUse;
  // Queues by client id; created on a client's first poll, kept while the
  // service runs. Thread-safe.
  TConcurrentMap<std::string, std::unique_ptr<TActorMessageQueue>> m_MessageQueuesTable;
  std::atomic<bool> m_ShuttingDown{false};
  // Orders a poll's creation of a queue and its wait against Broadcast and
  // Shutdown, so that no waiting poll misses either.
  std::mutex m_Lock;
  // The waiting poll of each client id (at most one; it may have been
  // answered by its time-out since). Guarded by m_Lock.
  std::unordered_map<std::string, std::shared_ptr<TLaterAnswer>> m_Waiters;
};

TActorMessageQueue* TRemoteActorsServerProxy::TState::QueueOf(const std::string& clientId) {
  if (TActorMessageQueue* queue = m_MessageQueuesTable.GetValue(clientId)) {
    return queue;
  }
  if (static_cast<size_t>(m_MessageQueuesTable.Count()) >= m_Options.m_MaxClients) {
    m_Logger.warn("Too many helper clients, refused client [" + clientId + "]");
    return nullptr;
  }
  auto created = std::make_unique<TActorMessageQueue>(m_Options.m_QueueCapacity);
  TActorMessageQueue* queue = created.get();
  m_MessageQueuesTable.Put(clientId, std::move(created));
  return queue;
}

bool TRemoteActorsServerProxy::TState::Wait(const std::string& clientId,
                                            std::shared_ptr<TLaterAnswer> later,
                                            std::shared_ptr<TLaterAnswer>& replaced) {
  std::lock_guard lock(m_Lock);
  if (m_ShuttingDown) {
    return false;
  }
  std::shared_ptr<TLaterAnswer>& waiter = m_Waiters[clientId];
  replaced = std::exchange(waiter, std::move(later));
  return true;
}

std::shared_ptr<TLaterAnswer> TRemoteActorsServerProxy::TState::TakeWaiter(
    const std::string& clientId) {
  std::lock_guard lock(m_Lock);
  auto found = m_Waiters.find(clientId);
  if (found == m_Waiters.end()) {
    return nullptr;
  }
  std::shared_ptr<TLaterAnswer> waiter = std::move(found->second);
  m_Waiters.erase(found);
  return waiter;
}

void TRemoteActorsServerProxy::TState::Broadcast(TActorMessagePtr message) {
  if (m_ShuttingDown) {
    m_Logger.debug("Remote link shut down, dropped message for '" + message->GetRecipient() + "'");
    return;
  }
  if (!TRemoteActorsBatch::Fits(*message)) {
    m_Logger.warn("Message for '" + message->GetRecipient() + "' too large for the remote link");
    return;
  }
  for (const std::string& clientId : m_MessageQueuesTable.ToKeysArray()) {
    TActorMessageQueue& queue = *m_MessageQueuesTable.GetValue(clientId);
    TActorMessagePtr copy(static_cast<TActorMessage*>(message->Clone().release()));
    if (TActorMessagePtr dropped = queue.Put(std::move(copy))) {
      m_Logger.warn("Message queue of client [" + clientId +
                    "] full, dropped the oldest message for '" + dropped->GetRecipient() + "'");
    }
    // The batch is taken only by the answer that counts: when the poll's
    // time-out came first, the messages stay for the next poll.
    if (std::shared_ptr<TLaterAnswer> waiter = TakeWaiter(clientId)) {
      waiter->Answer([&queue](TPageContext& context) { AnswerWithBatch(context, queue); });
    }
  }
}

bool TRemoteActorsServerProxy::TState::Admit(TPageContext& context) const {
  const std::string& address = context.GetRequest().GetRemoteIP();
  if (!IsLoopbackAddress(address)) {
    m_Logger.warn("Remote link refused for " + address);
    Answer(context, 403, "Forbidden");
    return false;
  }
  if (m_ShuttingDown) {
    AnswerUnavailable(context);
    return false;
  }
  return true;
}

void TRemoteActorsServerProxy::TState::Receive(TPageContext& context) {
  if (!Admit(context)) {
    return;
  }
  const std::string clientId = context.GetRequest().GetHeader(TRemoteActors::kClientIdHeader);
  if (clientId.empty()) {
    Answer(context, 400, "Bad Request");
    return;
  }
  TActorMessageQueue* queue = nullptr;
  {
    std::lock_guard lock(m_Lock);
    queue = m_ShuttingDown ? nullptr : QueueOf(clientId);
  }
  if (queue == nullptr) {
    AnswerUnavailable(context);
    return;
  }
  if (queue->Count() > 0) {
    AnswerWithBatch(context, *queue);
    return;
  }
  // Nothing yet: the connection waits without a thread until Broadcast,
  // Shutdown, a newer poll of the same client id or the time-out answers.
  std::shared_ptr<TLaterAnswer> later = context.AnswerLater(
      m_Options.m_PollWait, [](TPageContext& timedOut) { Answer(timedOut, 204, "No Content"); });
  std::shared_ptr<TLaterAnswer> replaced;
  if (!Wait(clientId, later, replaced)) {
    later->Answer(AnswerUnavailable);
    return;
  }
  if (replaced) {
    replaced->Answer([](TPageContext& older) { Answer(older, 204, "No Content"); });
  }
  // A message put between the look above and the wait found no waiter.
  if (queue->Count() > 0) {
    later->Answer([queue](TPageContext& answer) { AnswerWithBatch(answer, *queue); });
  }
}

void TRemoteActorsServerProxy::TState::Send(TPageContext& context) {
  if (!Admit(context)) {
    return;
  }
  TActorMessageList messages;
  try {
    messages = TRemoteActorsBatch::Read(context.GetRequest().GetPostBody());
  } catch (const EBatchFormatError& e) {
    m_Logger.warn("Malformed batch from " + context.GetRequest().GetRemoteIP() + ": " + e.what());
    Answer(context, 400, "Bad Request");
    return;
  }
  TLifetime::TUse use = m_ActorsInUse.Enter();
  if (!use) {
    AnswerUnavailable(context);
    return;
  }
  TRemoteActors::Deliver(std::move(messages), m_Actors, m_Logger);
  Answer(context, 202, "Accepted");
}

TRemoteActorsServerProxy::TRemoteActorsServerProxy(TActorSystem& actors, TWebServer& server,
                                                   const std::string& applicationContext,
                                                   const std::string& pageReceiveId,
                                                   const std::string& pageSendId,
                                                   TRemoteActorsServerOptions options)
    : m_State(std::make_shared<TState>(actors, options, m_ActorsInUse.Handle())) {
  TWebApplicationContext* context = server.GetAppContext(applicationContext);
  if (context == nullptr) {
    throw EInvalidOperation("No application context " + applicationContext);
  }
  // The actions and the handler share the state, not the proxy: after the
  // proxy has gone they find it shut down.
  server.RegisterActionEvent(
      *context, pageReceiveId, {THttpMethod::hmPOST},
      [state = m_State](TWebServer&, TPageContext& request) { state->Receive(request); });
  server.RegisterActionEvent(
      *context, pageSendId, {THttpMethod::hmPOST},
      [state = m_State](TWebServer&, TPageContext& request) { state->Send(request); });
  actors.AddOnUnknownRecipientHandler(
      [state = m_State](TActorMessagePtr message) { state->Broadcast(std::move(message)); });
}

TRemoteActorsServerProxy::~TRemoteActorsServerProxy() {
  Shutdown();
  m_ActorsInUse.Revoke();
}

void TRemoteActorsServerProxy::Shutdown() {
  std::unordered_map<std::string, std::shared_ptr<TLaterAnswer>> waiters;
  {
    std::lock_guard lock(m_State->m_Lock);
    if (m_State->m_ShuttingDown.exchange(true)) {
      return;
    }
    waiters.swap(m_State->m_Waiters);
  }
  m_State->m_Logger.info("Shutting down RemoteActorsServerProxy");
  for (auto& [clientId, waiter] : waiters) {
    waiter->Answer(AnswerUnavailable);
  }
  // No poll takes them any more.
  for (const std::string& clientId : m_State->m_MessageQueuesTable.ToKeysArray()) {
    m_State->m_MessageQueuesTable.GetValue(clientId)->Clear();
  }
}

std::vector<std::string> TRemoteActorsServerProxy::ClientIds() const {
  return m_State->m_MessageQueuesTable.ToKeysArray();
}

void TRemoteActorsServerProxy::Receive(TPageContext& context) {
  m_State->Receive(context);
}

void TRemoteActorsServerProxy::Send(TPageContext& context) {
  m_State->Send(context);
}
