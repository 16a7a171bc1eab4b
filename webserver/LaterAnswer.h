#pragma once

#include <functional>
#include <memory>

#include "foundation/runtime/Mutex.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"

class TPageContext;
class THttpListenerLater;
class TWebApplicationContext;
class TWebServer;

// The request and the response of one exchange, kept beyond the handler's
// return when the answer comes later.
struct TWebExchange {
  TWebExchange(THttpListenerRequest& request, THttpListenerResponse& response, const TClock& clock)
      : m_Request(request), m_Response(response, clock) {}

  THttpRequest m_Request;
  THttpResponse m_Response;
};

// An action's answer given after the action has returned, while the
// connection waits holding no thread (a long poll). An action gets it from
// TPageContext::AnswerLater, keeps it where the awaited event will find it
// and returns; the event calls Answer, from any thread. Without an Answer in
// time, the time-out answer is given instead (on a worker thread; also when
// the server stops).
class TLaterAnswer : public std::enable_shared_from_this<TLaterAnswer> {
 public:
  // Fills the response the way an action does (JSON, result code, forward,
  // redirect) through a page context of the request.
  using TFill = std::function<void(TPageContext&)>;

  TLaterAnswer(TWebServer& server, TWebApplicationContext& appContext, TFill onTimeout);

  // Runs fill on the calling thread, or on the action's thread when the
  // action has not returned yet, then sends the answer through the response
  // filters. Only the first of Answer and the time-out counts: false for the
  // calls that came too late (nothing is run then).
  bool Answer(TFill fill);
  // Answer or the time-out has come.
  bool Answered();

 private:
  friend class TPageContext;
  friend class TWebServer;

  void SetListenerAnswer(std::shared_ptr<THttpListenerLater> listenerAnswer);
  // The action has returned: the exchange is handed over, its body gone.
  void ActionReturned(std::unique_ptr<TWebExchange> exchange);
  void Complete(const TFill& fill);

  TWebServer& m_Server;
  TWebApplicationContext& m_AppContext;
  const TFill m_OnTimeout;
  TMutex m_Lock;
  std::shared_ptr<THttpListenerLater> m_ListenerAnswer NODRIX_GUARDED_BY(m_Lock);
  bool m_Answered NODRIX_GUARDED_BY(m_Lock) = false;
  TFill m_Pending;  // an answer before the action returned
  std::unique_ptr<TWebExchange> m_Exchange
      NODRIX_GUARDED_BY(m_Lock);  // set once the action returned
};
