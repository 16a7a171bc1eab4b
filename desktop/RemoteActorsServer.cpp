#include "desktop/RemoteActorsServer.h"

#include <atomic>
#include <mutex>

#include "desktop/Actors.h"
#include "desktop/RemoteActors.h"
#include "foundation/concurrent/ConcurrentMap.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/TextCase.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

void Answer(TPageContext& context, int code, const char* text) {
  context.GetResponse().SetResult(code, text);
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
  // many clients as allowed already. Called under m_ShutdownLock.
  TActorMessageQueue* QueueOf(const std::string& clientId);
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
  // Orders the creation of a queue against Shutdown, so that every queue a
  // poll waits on gets the poison.
  std::mutex m_ShutdownLock;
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
    TActorMessagePtr copy(static_cast<TActorMessage*>(message->Clone().release()));
    if (TActorMessagePtr dropped = m_MessageQueuesTable.GetValue(clientId)->Put(std::move(copy))) {
      m_Logger.warn("Message queue of client [" + clientId +
                    "] full, dropped the oldest message for '" + dropped->GetRecipient() + "'");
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
    Answer(context, 503, "Service Unavailable");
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
    std::lock_guard lock(m_ShutdownLock);
    queue = m_ShuttingDown ? nullptr : QueueOf(clientId);
  }
  if (queue == nullptr) {
    Answer(context, 503, "Service Unavailable");
    return;
  }
  TActorMessageList messages = queue->TakeBatch(m_Options.m_PollWait);
  if (messages.empty()) {
    Answer(context, 204, "No Content");
    return;
  }
  for (const TActorMessagePtr& message : messages) {
    if (TRemoteActors::IsPoison(*message)) {
      // Left for a second poll of the same client id that waits as well.
      queue->Put(TRemoteActors::CreatePoison());
      Answer(context, 503, "Service Unavailable");
      return;
    }
  }
  THttpResponse& response = context.GetResponse();
  response.SetContentType(TRemoteActors::kContentType);
  response.SetResponseAsStream(TRemoteActorsBatch::Write(messages));
  Answer(context, 200, "Ok");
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
    Answer(context, 503, "Service Unavailable");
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
  std::lock_guard lock(m_State->m_ShutdownLock);
  if (m_State->m_ShuttingDown.exchange(true)) {
    return;
  }
  m_State->m_Logger.info("Shutting down RemoteActorsServerProxy");
  for (const std::string& clientId : m_State->m_MessageQueuesTable.ToKeysArray()) {
    TActorMessageQueue& queue = *m_State->m_MessageQueuesTable.GetValue(clientId);
    queue.Clear();
    queue.Put(TRemoteActors::CreatePoison());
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
