#include "desktop/RemoteActorsServer.h"

#include <optional>
#include <utility>

#include "desktop/Actors.h"
#include "desktop/HelperQueues.h"
#include "desktop/RemoteActors.h"
#include "desktop/ThrottledWarnings.h"
#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/TextCase.h"
#include "platform/PlatformSocketOwner.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/LaterAnswer.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

void Answer(TPageContext& context, int code, const char* text) {
  context.GetResponse().SetResult(code, text);
}

void AnswerNoContent(TPageContext& context) {
  Answer(context, 204, "No Content");
}

void AnswerForbidden(TPageContext& context) {
  Answer(context, 403, "Forbidden");
}

void AnswerUnavailable(TPageContext& context) {
  Answer(context, 503, "Service Unavailable");
}

// Answers a poll with what the queue holds now: 200 with a batch, or 204.
void AnswerWithBatch(TPageContext& context, TActorMessageQueue& queue) {
  TActorMessageList messages = queue.TakeBatch(std::chrono::milliseconds(0));
  if (messages.empty()) {
    AnswerNoContent(context);
    return;
  }
  THttpResponse& response = context.GetResponse();
  response.SetContentType(TRemoteActors::kContentType);
  response.SetResponseAsStream(TRemoteActorsBatch::Write(messages));
  Answer(context, 200, "Ok");
}

// A process speaks for its own user only (one without a name for nobody);
// root's for any.
bool MaySpeakFor(const TLocalUser& caller, const std::string& userName) {
  return caller.IsRoot() || (!caller.m_Name.empty() && caller.m_Name == userName);
}

// The "uid" of the first message the caller may not send ("" for one
// without): the service's actors take "uid" as the user a report is for.
std::optional<std::string> ForeignUid(const TActorMessageList& messages, const TLocalUser& caller) {
  for (const TActorMessagePtr& message : messages) {
    std::string uid;
    try {
      uid = TJSONObject::Parse(message->GetMessage())->GetValueString("uid", "");
    } catch (const std::exception&) {
      // not a JSON object with a text "uid": for nobody
    }
    if (!MaySpeakFor(caller, uid)) {
      return uid;
    }
  }
  return std::nullopt;
}

std::string Describe(const TLocalUser& user) {
  return "user [" + user.m_Name + "] (uid " + std::to_string(user.m_Uid) + ")";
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
  TState(TActorSystem& actors, const TClock& clock, TRemoteActorsServerOptions options,
         TLifetime::THandle actorsInUse)
      : m_Actors(actors),
        m_Logger(TRemoteActors::Logger()),
        m_Options(std::move(options)),
        m_SocketOwners(m_Options.m_SocketOwners ? m_Options.m_SocketOwners
                                                : std::shared_ptr(CreateSocketOwners())),
        m_ActorsInUse(std::move(actorsInUse)),
        m_Warnings(m_Logger, clock),
        m_Helpers(m_Options, clock, m_Warnings) {}

  void Broadcast(TActorMessagePtr message);
  // The user whose process sent the request; none, with the answer given,
  // when the request must go no further.
  std::optional<TLocalUser> Admit(TPageContext& context);
  void Refuse(TPageContext& context, const TLocalUser& caller, const std::string& what);
  void Receive(TPageContext& context);
  void Send(TPageContext& context);

  TActorSystem& m_Actors;
  TLogger& m_Logger;
  const TRemoteActorsServerOptions m_Options;
  const std::shared_ptr<const ISocketOwners> m_SocketOwners;
  const TLifetime::THandle m_ActorsInUse;
  TThrottledWarnings m_Warnings;  // of what requests did wrong
  THelperQueues m_Helpers;
};

void TRemoteActorsServerProxy::TState::Broadcast(TActorMessagePtr message) {
  if (m_Helpers.IsShuttingDown()) {
    m_Logger.debug("Remote link shut down, dropped message for '" + message->GetRecipient() + "'");
    return;
  }
  if (!TRemoteActorsBatch::Fits(*message)) {
    m_Logger.warn("Message for '" + message->GetRecipient() + "' too large for the remote link");
    return;
  }
  // The batch is taken only by the answer that counts: when the poll's
  // time-out came first, the messages stay for the next poll.
  for (THelperWakeUp& wakeUp : m_Helpers.Broadcast(*message)) {
    wakeUp.m_Poll->Answer(
        [queue = wakeUp.m_Queue](TPageContext& context) { AnswerWithBatch(context, *queue); });
  }
}

std::optional<TLocalUser> TRemoteActorsServerProxy::TState::Admit(TPageContext& context) {
  const THttpRequest& request = context.GetRequest();
  const std::string& address = request.GetRemoteIP();
  if (!IsLoopbackAddress(address)) {
    m_Warnings.Warn("Remote link refused for " + address);
    AnswerForbidden(context);
    return std::nullopt;
  }
  if (m_Helpers.IsShuttingDown()) {
    AnswerUnavailable(context);
    return std::nullopt;
  }
  std::optional<TLocalUser> caller = m_SocketOwners->OwnerOf(
      {address, request.GetRemotePort()}, {request.GetLocalIP(), request.GetLocalPort()});
  if (!caller) {
    m_Warnings.Warn("Remote link refused for " + address + " port " +
                    std::to_string(request.GetRemotePort()) + ": no process holds its socket");
    AnswerForbidden(context);
  }
  return caller;
}

void TRemoteActorsServerProxy::TState::Refuse(TPageContext& context, const TLocalUser& caller,
                                              const std::string& what) {
  m_Warnings.Warn("Remote link refused: " + Describe(caller) + " may not speak for " + what);
  AnswerForbidden(context);
}

void TRemoteActorsServerProxy::TState::Receive(TPageContext& context) {
  const std::optional<TLocalUser> caller = Admit(context);
  if (!caller) {
    return;
  }
  const THttpRequest& request = context.GetRequest();
  THelperKey key{request.GetHeader(TRemoteActors::kClientIdHeader),
                 request.GetHeader(TRemoteActors::kInstanceHeader)};
  if (key.m_ClientId.empty() || key.m_Instance.size() > TRemoteActors::kMaxInstanceLength) {
    Answer(context, 400, "Bad Request");
    return;
  }
  if (!MaySpeakFor(*caller, key.m_ClientId)) {
    Refuse(context, *caller, "client [" + key.m_ClientId + "]");
    return;
  }
  // The connection waits without a thread until a broadcast, Shutdown, a
  // newer poll of the same helper or the time-out answers.
  std::shared_ptr<TLaterAnswer> later = context.AnswerLater(m_Options.m_PollWait, AnswerNoContent);
  const THelperQueues::TPoll poll = m_Helpers.Poll(key, caller->m_Uid, later);
  if (poll.m_Status != THelperQueues::TPollStatus::Waiting) {
    later->Answer(AnswerUnavailable);
    return;
  }
  if (poll.m_Replaced) {
    poll.m_Replaced->Answer(AnswerNoContent);
  }
  // Messages queued before this poll came, or while it was registered.
  if (poll.m_Queue->Count() > 0) {
    later->Answer(
        [queue = poll.m_Queue](TPageContext& answer) { AnswerWithBatch(answer, *queue); });
  }
}

void TRemoteActorsServerProxy::TState::Send(TPageContext& context) {
  const std::optional<TLocalUser> caller = Admit(context);
  if (!caller) {
    return;
  }
  const std::string clientId = context.GetRequest().GetHeader(TRemoteActors::kClientIdHeader);
  if (!clientId.empty() && !MaySpeakFor(*caller, clientId)) {
    Refuse(context, *caller, "client [" + clientId + "]");
    return;
  }
  TActorMessageList messages;
  try {
    messages = TRemoteActorsBatch::Read(context.GetRequest().GetPostBody());
  } catch (const EBatchFormatError& e) {
    m_Warnings.Warn("Malformed batch from " + context.GetRequest().GetRemoteIP() + ": " + e.what());
    Answer(context, 400, "Bad Request");
    return;
  }
  if (const std::optional<std::string> uid = ForeignUid(messages, *caller)) {
    Refuse(context, *caller, "uid [" + *uid + "]");
    return;
  }
  TLifetime::TUse use = m_ActorsInUse.Enter();
  if (!use) {
    AnswerUnavailable(context);
    return;
  }
  // Any local process can post: what it did wrong is logged a few times a minute at most.
  TRemoteActors::Deliver(std::move(messages), m_Actors, m_Logger,
                         [this](const std::string& text) { m_Warnings.Warn(text); });
  Answer(context, 202, "Accepted");
}

TRemoteActorsServerProxy::TRemoteActorsServerProxy(TActorSystem& actors, TWebServer& server,
                                                   const std::string& applicationContext,
                                                   const std::string& pageReceiveId,
                                                   const std::string& pageSendId,
                                                   TRemoteActorsServerOptions options) {
  // Not in the initializer list: m_ActorsInUse, the last member, exists only here.
  m_State = std::make_shared<TState>(actors, server.GetClock(), std::move(options),
                                     m_ActorsInUse.Handle());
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
}

void TRemoteActorsServerProxy::Shutdown() {
  std::optional<std::vector<std::shared_ptr<TLaterAnswer>>> polls = m_State->m_Helpers.Shutdown();
  if (!polls) {
    return;
  }
  m_State->m_Logger.info("Shutting down RemoteActorsServerProxy");
  for (const std::shared_ptr<TLaterAnswer>& poll : *polls) {
    poll->Answer(AnswerUnavailable);
  }
}

std::vector<std::string> TRemoteActorsServerProxy::ClientIds() const {
  return m_State->m_Helpers.ClientIds();
}

size_t TRemoteActorsServerProxy::WaitingPollsForTesting() const {
  return m_State->m_Helpers.WaitingPollsForTesting();
}

void TRemoteActorsServerProxy::Receive(TPageContext& context) {
  m_State->Receive(context);
}

void TRemoteActorsServerProxy::Send(TPageContext& context) {
  m_State->Send(context);
}
