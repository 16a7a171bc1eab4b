#include "webserver/LaterAnswer.h"

#include "foundation/runtime/Mutex.h"
#include "webserver/WebServer.h"

TLaterAnswer::TLaterAnswer(TWebServer& server, TWebApplicationContext& appContext, TFill onTimeout)
    : m_Server(server), m_AppContext(appContext), m_OnTimeout(std::move(onTimeout)) {}

void TLaterAnswer::SetListenerAnswer(std::shared_ptr<THttpListenerLater> listenerAnswer) {
  TMutexLock lock(m_Lock);
  m_ListenerAnswer = std::move(listenerAnswer);
}

bool TLaterAnswer::Answer(TFill fill) {
  {
    TMutexLock lock(m_Lock);
    if (m_Answered) {
      return false;
    }
    m_Answered = true;
    if (m_Exchange == nullptr) {
      m_Pending = std::move(fill);
      return true;
    }
  }
  Complete(fill);
  return true;
}

bool TLaterAnswer::Answered() {
  TMutexLock lock(m_Lock);
  return m_Answered;
}

void TLaterAnswer::ActionReturned(std::unique_ptr<TWebExchange> exchange) {
  // The listener frees the body now, while another thread may answer.
  exchange->m_Request.EndBody();
  TFill pending;
  {
    TMutexLock lock(m_Lock);
    m_Exchange = std::move(exchange);
    pending = std::move(m_Pending);
  }
  if (pending) {
    Complete(pending);
  }
}

void TLaterAnswer::Complete(const TFill& fill) {
  // The response held this object until now; it may be the last owner.
  std::shared_ptr<TLaterAnswer> self = shared_from_this();
  // Declared first, ended last: the exchange refers to the listener's request.
  std::shared_ptr<THttpListenerLater> listenerAnswer;
  std::unique_ptr<TWebExchange> exchange;
  {
    TMutexLock lock(m_Lock);
    exchange = std::move(m_Exchange);
    listenerAnswer = std::move(m_ListenerAnswer);
  }
  exchange->m_Response.SetLaterAnswer(nullptr);
  m_Server.CompleteLaterAnswer(*exchange, m_AppContext, fill);
  listenerAnswer->Send();
}
