/*
 * Runs the web server. It owns the listeners, the handlers, the filter chains, the session tables
 * and the application contexts, and routes each request through them. A request arrives at
 * ProcessRequest, which prepares it and runs the request filters (session, language and charset
 * first, then the in-filters), then dispatches it to a folder redirect, an action or a document.
 * CompleteResponse renders templates, builds error pages and runs the out-filters before the
 * answer is written. An action that answers later takes over the exchange and finishes through
 * CompleteLaterAnswer. Start must come before StartHttps, and Stop shuts both listeners.
 */
#include "webserver/WebServer.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "foundation/i18n/ResourceManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/TextUtils.h"
#include "foundation/runtime/Mutex.h"
#include "webserver/HttpFilters.h"
#include "webserver/LaterAnswer.h"
#include "webserver/RequestHandlers.h"
#include "webserver/TagHandler.h"
#include "webserver/WebResource.h"
#include "webserver/WebText.h"
#include "webserver/parsing/FormDecoding.h"

namespace {

bool EndsWithDo(const std::string& path) {
  // The suffix is compared without case, so "/x.DO" is an action URL too; a path shorter than
  // three characters never is.
  return path.size() >= 3 && SameText(std::string_view(path).substr(path.size() - 3), ".do");
}

// Pages are rendered when their content type is text or script.
bool IsTemplateContentType(const std::string& contentType) {
  // Parameters after ";" are dropped, so "text/html; charset=utf-8" is a template type.
  std::string_view mediaType = Trim(std::string_view(contentType).substr(0, contentType.find(';')));
  return StartsWithText(mediaType, "text/") || SameText(mediaType, "application/javascript");
}

// Session ids are credentials: logs show only their start.
std::string MaskedId(const std::string& id) {
  // An id shorter than four characters is shown whole before the stars.
  return id.substr(0, 4) + "***";
}

}  // namespace

std::string NormalizeUrlPrefix(std::string_view urlPrefix) {
  // Trims the prefix and adds a leading and a trailing slash: "app" and " /app " both become
  // "/app/", and an empty prefix becomes "/".
  std::string prefix(Trim(urlPrefix));
  if (prefix.empty() || prefix.front() != '/') {
    prefix.insert(prefix.begin(), '/');
  }
  if (prefix.back() != '/') {
    prefix += '/';
  }
  return prefix;
}

TWebServer::TWebServer(const TResourceManager& resources, const TClock& clock)
    : m_Resources(resources),
      m_Clock(clock),
      m_Logger(TLogger::GetLogger("http", true)),
      m_SessionTable(clock),
      m_PersistSessMan(clock) {
  m_Logger->SetDefaultThreadName("HTTP");
  // The "/" context is made before any other; the one-argument RegisterActionEvent and
  // RegisterActionPath use DefaultApplicationContext.
  m_AppContextList.push_back(std::make_unique<TWebApplicationContext>(*this, "/"));
  m_InFilters = std::make_unique<THttpFilterCollection>(*this, *m_Logger);
  m_InFilters->AddFilter(std::make_unique<TGlobalRedirectHttpFilter>());
  m_InFilters->AddFilter(std::make_unique<TAuthenticationHttpFilter>());
  m_OutFilters = std::make_unique<THttpFilterCollection>(*this, *m_Logger);
  m_OutFilters->AddFilter(std::make_unique<TCachingHttpFilter>());
  m_OutFilters->AddFilter(std::make_unique<TCompressHttpFilter>());
  for (const char* pattern :
       {"*.css", "*.js", "*.jpg", "*.png", "*.gif", "*.svg", "*.woff", "*.eot", "*.ttf", "*.otf"}) {
    // The list holds case-sensitive wildcards by extension, so "*.css" does not match "site.CSS".
    m_AllowNoAuthList.Add(pattern);
  }
  m_ErrorHandler = std::make_unique<TErrorHandler>(*this);
  m_ResourceHandler = std::make_unique<TResourceHandler>(*this);
  m_ActionHandler = std::make_unique<TActionHandler>(*this);
  m_TagHandler = std::make_unique<TTagHandler>(*this);
  m_SessionTable.SetTimeoutSeconds(m_SessionTimeOutInSeconds);
  // When the table reports that a session has ended, the session object is also removed from
  // m_SessionList, which keeps the two in step.
  m_SessionTable.SetOnSessionEnd(
      [this](const std::string& sessionId) { m_SessionList.RemoveSession(sessionId); });
  m_Logger->debug("Init Web Server");
}

TWebServer::~TWebServer() {
  Stop();
}

std::unique_ptr<THttpListener> TWebServer::NewListener(std::optional<THttpListenerTls> tls) {
  // The listener calls back into this server: ProcessRequest for each request, RunsOnIoThread to
  // pick the thread, and AnswersOnHead to answer from the head alone.
  return std::make_unique<THttpListener>(
      [this](THttpListenerRequest& request, THttpListenerResponse& response) {
        ProcessRequest(request, response);
      },
      kServerSoftware, m_ListenerLimits,
      [this](const THttpListenerRequest& request) { return RunsOnIoThread(request); },
      [this](THttpListenerRequest& head, THttpListenerResponse& answer) {
        return AnswersOnHead(head, answer);
      },
      std::move(tls));
}

TResult<void> TWebServer::Listen(THttpListener& listener, int port, const char* what,
                                 const std::function<void()>& onBound) {
  // With what = "HTTPS " and port 8443 this reads "Web Server could not be started on HTTPS port
  // 8443 . Cause: ".
  const std::string failed = std::string("Web Server could not be started on ") + what + "port " +
                             std::to_string(port) + " . Cause: ";
  try {
    TResult<void> started = listener.Bind(m_Ip, port);
    if (started) {
      // onBound runs only after Bind succeeds and before StartAccepting. A returned failure is
      // logged as a warning and an exception as an error, and both go back to the caller.
      if (onBound) {
        onBound();
      }
      started = listener.StartAccepting();
    }
    if (!started) {
      m_Logger->warn(failed + started.error().Text());
    }
    return started;
  } catch (const std::exception& e) {
    m_Logger->error(failed + DescribeException(e, " - "));
    return TFailure::FromException(e);
  }
}

TResult<void> TWebServer::Start() {
  if (m_Active) {
    return {};
  }
  std::error_code error;
  // The root is resolved through its existing part; on error, or with no root set, the canonical
  // root stays empty.
  std::filesystem::path root = std::filesystem::weakly_canonical(m_DocRootPath, error);
  m_DocRootCanonical = error || m_DocRootPath.empty() ? std::string() : root.string();
  m_SessionTable.SetTimeoutSeconds(m_SessionTimeOutInSeconds);
  // The ETag cache is made anew on each start, so a changed documents root takes effect and old
  // entries are dropped.
  m_WebResourceManager = std::make_unique<TWebResourceManager>(m_DocRootPath, m_Clock, *m_Logger);
  std::unique_ptr<THttpListener> listener = NewListener(std::nullopt);
  // Written before the first request can read it.
  const auto describe = [&] {
    m_ServerDescription = "Wexmoor 3.0 at " + THttpListener::LocalHostName() + " Port " +
                          std::to_string(listener->BoundPort());
  };
  // On failure the new listener is destroyed here, and the server stays inactive.
  if (TResult<void> started = Listen(*listener, m_Port, "", describe); !started) {
    return started;
  }
  m_Listener = std::move(listener);
  m_Active = true;
  m_Logger->info("Web Server started on port " + std::to_string(m_Listener->BoundPort()));
  return {};
}

TResult<void> TWebServer::OnFreePort(int& port, int retries,
                                     const std::function<TResult<void>()>& start,
                                     const std::function<void(int port)>& onPortInUse) {
  // Tries start at most retries + 1 times. Only "address in use" moves on to the next port;
  // success or any other error returns at once. port refers to the member that start reads, so
  // with retries 2 from 8080 the tries are 8080, 8081 and 8082.
  for (int tried = 0;; ++tried) {
    TResult<void> started = start();
    if (started || !(started.error().m_Code == std::errc::address_in_use) || tried == retries) {
      return started;
    }
    if (onPortInUse) {
      onPortInUse(port);
    }
    ++port;
  }
}

TResult<void> TWebServer::StartOnFreePort(int retries,
                                          const std::function<void(int port)>& onPortInUse) {
  return OnFreePort(
      m_Port, retries, [this] { return Start(); }, onPortInUse);
}

TResult<void> TWebServer::StartHttps(const THttpListenerTls& tls, int retries) {
  // HTTPS is refused while the HTTP listener is not running.
  if (!m_Active) {
    return TFailure{{}, {}, "HTTPS is served beside HTTP: start the server first"};
  }
  // tls is captured by reference, which holds because OnFreePort calls the lambda only within this
  // call.
  return OnFreePort(m_HttpsPort, retries, [this, &tls]() -> TResult<void> {
    std::unique_ptr<THttpListener> listener = NewListener(tls);
    TResult<void> started = Listen(*listener, m_HttpsPort, "HTTPS ");
    if (started) {
      m_HttpsListener = std::move(listener);
      m_Logger->info("Web Server started on HTTPS port " +
                     std::to_string(m_HttpsListener->BoundPort()));
    }
    return started;
  });
}

void TWebServer::Stop() {
  // HTTPS is stopped first; both listeners are released, so both port getters answer 0 after Stop.
  if (m_HttpsListener != nullptr) {
    m_HttpsListener->Stop();
    m_HttpsListener.reset();
  }
  if (m_Listener != nullptr) {
    m_Listener->Stop();
    m_Listener.reset();
  }
  m_Active = false;
}

int TWebServer::GetListeningPort() const {
  return m_Listener != nullptr ? m_Listener->BoundPort() : 0;
}

int TWebServer::GetHttpsListeningPort() const {
  return m_HttpsListener != nullptr ? m_HttpsListener->BoundPort() : 0;
}

void TWebServer::SetDocumentsRootPath(std::string path) {
  // Trailing slashes are removed but a lone "/" is kept: "/www//" becomes "/www" and "/" stays
  // "/", ready for a URL that starts with "/".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  m_DocRootPath = std::move(path);
}

void TWebServer::SetBaseUrl(std::string url) {
  // A missing leading slash is added: "app" becomes "/app" and "" becomes "/".
  m_BaseUrl = !url.empty() && url.front() == '/' ? std::move(url) : "/" + url;
}

void TWebServer::SetSessionTimeoutSeconds(int seconds) {
  m_SessionTimeOutInSeconds = seconds;
  // The table takes the new timeout at once as well as at Start.
  m_SessionTable.SetTimeoutSeconds(seconds);
}

void TWebServer::SetOnCreateMultipartStream(TCreateFileStreamEvent event) {
  m_BodyOptions.m_OnCreateFileStream = std::move(event);
}

TWebApplicationContext& TWebServer::AddApplicationContext(std::string_view urlPrefix) {
  // Prefixes are normalized before they are compared, so adding "app" twice returns the same
  // "/app/" context.
  if (TWebApplicationContext* existing = GetAppContext(urlPrefix)) {
    return *existing;
  }
  m_AppContextList.push_back(std::make_unique<TWebApplicationContext>(*this, urlPrefix));
  return *m_AppContextList.back();
}

TWebApplicationContext* TWebServer::GetAppContext(std::string_view urlPrefix) const {
  const std::string prefix = NormalizeUrlPrefix(urlPrefix);
  for (const auto& context : m_AppContextList) {
    if (SameText(context->GetUrlPrefix(), prefix)) {
      return context.get();
    }
  }
  return nullptr;
}

TWebApplicationContext& TWebServer::AppContextByIndex(int index) const {
  if (index < 0 || index >= AppContextCount()) {
    // An index out of range raises through ThrowListIndexError instead of reading past the list.
    ThrowListIndexError(index);
  }
  return *m_AppContextList[index];
}

void TWebServer::RegisterActionEvent(TWebApplicationContext& appContext, const std::string& pageId,
                                     THttpMethods methods, TServerSideActionEvent onActionMethod,
                                     TActionThread thread) {
  // The action URL is prefix, page id and ".do": prefix "/shop/" with id "cart" gives
  // "/shop/cart.do".
  m_ActionHandler->RegisterAction(appContext.GetUrlPrefix() + pageId + ".do", appContext, methods,
                                  std::move(onActionMethod), thread);
}

void TWebServer::RegisterActionEvent(const std::string& pageId, THttpMethods methods,
                                     TServerSideActionEvent onActionMethod) {
  RegisterActionEvent(DefaultApplicationContext(), pageId, methods, std::move(onActionMethod));
}

void TWebServer::RegisterActionEvent(TWebApplicationContext& appContext, const std::string& pageId,
                                     TServerSideActionEvent onActionMethod, TActionThread thread) {
  // When no methods are given, the action answers GET and POST.
  RegisterActionEvent(appContext, pageId, {THttpMethod::hmGET, THttpMethod::hmPOST},
                      std::move(onActionMethod), thread);
}

void TWebServer::RegisterActionEvent(const std::string& pageId,
                                     TServerSideActionEvent onActionMethod) {
  RegisterActionEvent(DefaultApplicationContext(), pageId, std::move(onActionMethod));
}

void TWebServer::RegisterActionPath(const std::string& pathPattern, THttpMethods methods,
                                    TServerSideActionEvent onActionMethod) {
  m_ActionHandler->RegisterPathPattern(pathPattern, DefaultApplicationContext(), methods,
                                       std::move(onActionMethod));
}

void TWebServer::AddAlias(const std::string& matchUrlPrefix, const std::string& replaceUrlPrefix) {
  m_ResourceHandler->AddAlias(matchUrlPrefix, replaceUrlPrefix);
}

void TWebServer::ClearAlias() {
  m_ResourceHandler->ClearAlias();
}

THttpSessionPtr TWebServer::StartSession(THttpRequest& request, THttpResponse& response,
                                         const std::string& userId, bool persistent) {
  if (!request.GetServerSessionId().empty()) {
    // A log-in always gets a new id, so an id known before it is worth nothing.
    m_SessionTable.EndSession(request.GetServerSessionId());
  }
  // The new id goes into the cookie, the session list and the request, so the rest of this request
  // already sees the session.
  const std::string sessionId = m_SessionTable.CreateSession();
  response.SetSessionCookie(kSessionIdCookie, sessionId);
  auto session = std::make_shared<THttpSession>(sessionId, userId);
  m_SessionList.AddSession(session);
  request.SetSession(session);
  request.SetServerSessionId(sessionId);
  m_Logger->debug("Started session " + MaskedId(sessionId) + " for user " + userId);
  if (persistent) {
    // The persistent log-in is added on top of the server session, which it needs.
    m_PersistSessMan.StartPersistentSession(*session, request, response);
  }
  return session;
}

void TWebServer::EndSession(THttpRequest& request, THttpResponse& response) {
  // The persistent log-in is ended even when the request carries no session object.
  m_PersistSessMan.EndPersistentSession(request, response);
  if (THttpSessionPtr session = request.GetSession()) {
    m_SessionList.RemoveSession(session->GetSessionID());
    request.SetSession(nullptr);
    request.SetServerSessionId({});
    m_SessionTable.EndSession(session->GetSessionID());
  }
}

void TWebServer::EndSessionsExcept(const std::string& keptSessionId) {
  m_SessionTable.EndSessionsExcept(keptSessionId);
  m_PersistSessMan.TerminatePersistentSessions();
  m_Logger->info("Ended every session but " +
                 (keptSessionId.empty() ? std::string("none") : MaskedId(keptSessionId)));
}

void TWebServer::AttachServerSession(THttpRequest& request) {
  std::string sessionId = request.GetCookie(kSessionIdCookie);
  // Only an id that the table accepts is attached; an empty or unknown cookie leaves the request
  // without a server session.
  if (!sessionId.empty() && m_SessionTable.TouchSession(sessionId)) {
    request.SetServerSessionId(std::move(sessionId));
  }
}

int TWebServer::GetDefaultLanguage() const {
  TMutexLock lock(m_LanguageLock);
  return m_DefaultLanguage;
}

bool TWebServer::GetAutoDetectLanguage() const {
  TMutexLock lock(m_LanguageLock);
  return m_AutoDetectLanguage;
}

void TWebServer::SetLanguage(int defaultLanguage, bool autoDetect) {
  TMutexLock lock(m_LanguageLock);
  m_DefaultLanguage = defaultLanguage;
  m_AutoDetectLanguage = autoDetect;
}

void TWebServer::DetectLanguage(THttpRequest& request) const {
  // The lock is held only while the two settings are copied, not while the header is parsed.
  TUniqueLock lock(m_LanguageLock);
  const int defaultLanguage = m_DefaultLanguage;
  const bool autoDetect = m_AutoDetectLanguage;
  lock.Unlock();
  request.SetLanguageId(defaultLanguage);
  request.SetOriginalLanguageId(defaultLanguage);
  // The first Accept-Language entry naming a known language wins, in header order. Weights are
  // ignored, and "de-CH;q=0.8" is looked up as "de".
  for (const std::string& entry : SplitList(',', request.GetHeader("Accept-Language"))) {
    std::string_view range = Trim(std::string_view(entry).substr(0, entry.find(';')));
    int language = m_Resources.GetLanguageId(range.substr(0, range.find('-')));
    // Ids above 0 are known languages; if none is found, the default stays the original language.
    if (language > 0) {
      request.SetOriginalLanguageId(language);
      break;
    }
  }
  // Without auto-detection, the request keeps the default as its language and has the detected one
  // only as the original.
  if (autoDetect) {
    request.SetLanguageId(request.GetOriginalLanguageId());
  }
}

// A folder URL whose default page is a file or an action is redirected to it.
bool TWebServer::RedirectFolderUrl(const std::string& path, THttpResponse& response) const {
  // A path that is a context prefix takes that context's default page; any other folder takes the
  // server's.
  TWebApplicationContext* context = GetAppContext(path);
  const std::string& page = context != nullptr ? context->GetDefaultPage() : m_DefaultPage;
  // A page starting with "/" is absolute; any other is taken relative to the folder: "/docs/" with
  // "index.html" gives "/docs/index.html".
  std::string url = !page.empty() && page.front() == '/' ? page : path + page;
  url = m_ResourceHandler->ApplyAliases(std::string(Trim(url)));
  // With neither a file nor an action, the folder URL is dispatched as any other path.
  if (!m_ResourceHandler->MapToFile(url) && !m_ActionHandler->HasAction(url)) {
    return false;
  }
  // The path was decoded: a file name may hold a space, "?" or "%".
  response.Redirect(URLEncodePath(url));
  return true;
}

// Documents and the actions registered for it are served on the listener's
// I/O thread: a file from the page cache or a quick computation costs less
// than the hand-over to a worker. Whatever may wait goes to the workers, and
// so does every request with a body to parse.
bool TWebServer::RunsOnIoThread(const THttpListenerRequest& request) const {
  // Any body sends the request to a worker, which parses it.
  if (!request.m_Body.empty()) {
    return false;
  }
  std::optional<std::string> path = DocumentPathOfTarget(request.m_Target);
  // A target that gives no path, an empty path or a folder URL (which may redirect) goes to a
  // worker.
  if (!path || path->empty() || path->back() == '/') {
    return false;
  }
  // The I/O thread takes actions registered for it, plus paths that are neither ".do" nor a
  // registered action, that is, documents.
  return m_ActionHandler->RunsOnIoThread(*path) ||
         (!EndsWithDo(*path) && !m_ActionHandler->HasAction(*path));
}

void TWebServer::Dispatch(THttpRequest& request, THttpResponse& response) {
  const std::string& path = request.GetRequestURI();
  // A folder URL that redirects needs no further handling.
  if (path.back() == '/' && RedirectFolderUrl(path, response)) {
    return;
  }
  // Action when the path ends in ".do" or has an action registered by name or pattern; a ".do"
  // path without one still goes to the action handler.
  const bool action = EndsWithDo(path) || m_ActionHandler->HasAction(path);
  if (action) {
    m_ActionHandler->HandleRequest(request, response);
    // An action that answers later is finished by CompleteLaterAnswer, not here.
    if (response.GetLaterAnswer() != nullptr) {
      return;
    }
  } else {
    m_ResourceHandler->HandleRequest(request, response);
  }
  CompleteResponse(request, response, action);
}

void TWebServer::CompleteResponse(THttpRequest& request, THttpResponse& response, bool action) {
  // A result code set by a handler becomes the response status.
  if (response.GetResponseCode() > 0) {
    response.SetStatus(response.GetResponseCode());
  }
  // Only documents are templates: what an action writes itself may echo
  // request values, which must never become tags.
  const bool forwarded =
      action && !response.m_ForwardDocumentUrl.empty() && response.m_RedirectDocumentUrl.empty();
  if (!response.GetErrorRaised() && IsTemplateContentType(response.GetContentType()) &&
      (response.m_ForceTagHandler || forwarded)) {
    m_TagHandler->HandleRequest(request, response);
  }
  // Checked again after rendering, because a broken template sets the error result there.
  if (response.GetErrorRaised()) {
    m_ErrorHandler->HandleRequest(request, response);
  }
  bool processNext = true;
  // The out-filters run on every response completed here, error pages included.
  m_OutFilters->ExecuteFilters(request, response, processNext);
}

void TWebServer::CompleteLaterAnswer(TWebExchange& exchange, TWebApplicationContext& appContext,
                                     const std::function<void(TPageContext&)>& fill) {
  THttpRequest& request = exchange.m_Request;
  THttpResponse& response = exchange.m_Response;
  try {
    // RunAsAction runs the fill code and follows its redirect or forward. An exception there or
    // while completing becomes a logged 500 page.
    m_ActionHandler->RunAsAction(appContext, fill, request, response);
    CompleteResponse(request, response, true);
  } catch (const std::exception& e) {
    m_Logger->error("Error processing request [" + request.GetRequestURI() +
                    "]: " + DescribeException(e, " - "));
    SetInternalServerError(response);
    AnswerError(request, response);
  }
  // The answer is written on both paths, success and error.
  response.WriteContent();
}

void TWebServer::AnswerError(THttpRequest& request, THttpResponse& response) {
  m_ErrorHandler->HandleRequest(request, response);
}

// A request filter that stops the chain has answered: its result code is the status.
bool TWebServer::PassesRequestFilters(THttpRequest& request, THttpResponse& response) {
  // Session, language and charset are set before the in-filters, which may read them.
  AttachServerSession(request);
  DetectLanguage(request);
  response.SetCharset(m_DefaultCharset);
  bool processNext = true;
  m_InFilters->ExecuteFilters(request, response, processNext);
  // Only a result code not yet applied as the status is copied into it.
  if (!processNext && response.GetStatus() == 0 && response.GetResponseCode() > 0) {
    response.SetStatus(response.GetResponseCode());
  }
  return processNext;
}

// A request that the log-in check refuses is answered from its head, so that
// no client without a log-in makes the server hold a body. The filters run
// here on the I/O thread, so only where they cannot restore a persistent
// log-in (that writes its store): a request with the persistent cookie is
// judged with its body, as any other.
bool TWebServer::AnswersOnHead(THttpListenerRequest& head, THttpListenerResponse& answer) {
  // Without a required log-in, no head is answered alone.
  if (!m_AuthenticationRequired) {
    return false;
  }
  TWebExchange exchange(head, answer, m_Clock);
  THttpRequest& request = exchange.m_Request;
  THttpResponse& response = exchange.m_Response;
  try {
    // Returning false sends the request along the normal path, where its body is read.
    if (!request.GetCookie(GetSessionCookieName()).empty()) {
      return false;
    }
    // Only the head is prepared here; no body is parsed.
    request.PrepareHead();
    if (PassesRequestFilters(request, response)) {
      return false;
    }
  } catch (const std::exception&) {
    return false;  // answered with the body, as always
  }
  // Returning true after writing tells the listener the request is answered from its head.
  response.WriteContent();
  return true;
}

void TWebServer::ProcessRequest(THttpListenerRequest& platformRequest,
                                THttpListenerResponse& platformResponse) {
  // The exchange lives on the heap, so a later answer can own it after this call returns.
  auto exchange = std::make_unique<TWebExchange>(platformRequest, platformResponse, m_Clock);
  THttpRequest& request = exchange->m_Request;
  THttpResponse& response = exchange->m_Response;
  // The secure flag is set before anything can fail, so error answers carry it as well.
  response.SetSecure(request.IsSecure());
  try {
    request.Prepare(m_BodyOptions);
    if (PassesRequestFilters(request, response)) {
      Dispatch(request, response);
    }
  } catch (const EBadRequest& e) {
    // A malformed request is the client's fault: it gets 400 with the exception's text and no
    // server error line.
    response.SetErrorResult(400, "Bad Request", e.what(), "");
    AnswerError(request, response);
  } catch (const EMultipartError& e) {
    SetMultipartErrorResult(response, e);
    AnswerError(request, response);
  } catch (const std::exception& e) {
    // Any other failure is logged with the URI and answered with the 500 page, which hides the
    // exception's text.
    m_Logger->error("Error processing request [" + request.GetRequestURI() +
                    "]: " + DescribeException(e, " - "));
    SetInternalServerError(response);
    AnswerError(request, response);
  }
  // A later answer takes ownership of the exchange and writes the response when it completes.
  if (std::shared_ptr<TLaterAnswer> later = response.GetLaterAnswer()) {
    later->ActionReturned(std::move(exchange));
    return;
  }
  response.WriteContent();
}
