#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"
#include "webserver/HttpFilter.h"
#include "webserver/HttpListener.h"
#include "webserver/HttpMethod.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/HttpSession.h"
#include "webserver/PersistentSessionManager.h"
#include "webserver/UrlPattern.h"

class TActionHandler;
class TErrorHandler;
class TLaterAnswer;
class TLogger;
class TPageContext;
class TResourceHandler;
class TResourceManager;
class TTagHandler;
class TWebResourceManager;
class TWebServer;
struct TWebExchange;

// An action: called with the server and the page context of the request.
using TServerSideActionEvent = std::function<void(TWebServer& server, TPageContext& context)>;

// Where an action runs. Actions run on the worker threads, so that one that
// waits (for a mail server, a peer, a lock, the disk) never holds up other
// clients. An action that only computes from what is in memory, briefly, and
// never answers later may instead run on the I/O thread that read its
// request, which spares the hand-over to a worker and back; while it runs,
// the other connections of that thread wait. Requests with a body always go
// to a worker. The request filters run there too: such an action should be
// open without log-in, since restoring a persistent log-in writes its file.
enum class TActionThread { Worker, IoThread };

// "nodrix" -> "/nodrix/": trimmed, with a leading and a trailing "/".
std::string NormalizeUrlPrefix(std::string_view urlPrefix);

// A URL prefix under which actions are registered ("/nodrix/"), with the
// page served for its folder URL.
class TWebApplicationContext {
 public:
  TWebApplicationContext(TWebServer& server, std::string_view urlPrefix)
      : m_Server(server), m_UrlPrefix(NormalizeUrlPrefix(urlPrefix)) {}

  TWebServer& GetServer() const { return m_Server; }
  const std::string& GetUrlPrefix() const { return m_UrlPrefix; }
  const std::string& GetDefaultPage() const { return m_DefaultPage; }
  void SetDefaultPage(std::string page) { m_DefaultPage = std::move(page); }

 private:
  TWebServer& m_Server;
  const std::string m_UrlPrefix;
  std::string m_DefaultPage = "index.html";
};

// The embedded web application server: application contexts with actions by
// name ("/prefix/name.do") or by regular expression, static files of a
// documents folder with ETags, aliases, server-page tags on pages reached
// through actions, an error page (/internal/error.html), sessions with
// persistent log-in, request and response filters, and the language of each
// request from Accept-Language.
//
// Configure it (contexts, actions, aliases, filters, cookie name, session
// store, time-out), then Start. Tables are read without locks while it runs:
// they must not change after Start. Actions run on the listener's worker
// threads, any number at once; an action that waits for an event answers
// later (TPageContext::AnswerLater) instead of holding its thread. Documents
// and actions registered with TActionThread::IoThread are answered on the
// listener's I/O threads.
class TWebServer {
 public:
  static constexpr const char* kServerSoftware = "Wexmoor/3.0";
  // The cookie that carries the id of the short-lived session.
  static constexpr const char* kSessionIdCookie = "WXSESSIONID";
  static constexpr const char* kErrorPage = "/internal/error.html";

  // The resources give the languages a request may ask for and the texts of
  // pages and actions; the clock drives session time-outs, the ETag cache and
  // cookie dates. Both must outlive the server.
  explicit TWebServer(const TResourceManager& resources, const TClock& clock = TClock::System());
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // The failure (with a warning "Web Server could not be started on port N
  // . Cause: <reason>") when the port cannot be bound; the caller may change
  // Port and try again.
  TResult<void> Start();
  // Start on Port or, while the port is in use, on the next one, at most
  // `retries` ports further; onPortInUse hears of each port found in use.
  // Any other failure (no permission, an address not on this machine) ends
  // the search at once with its reason. Port is left at the last one tried.
  TResult<void> StartOnFreePort(int retries, const std::function<void(int port)>& onPortInUse);
  // After Start: HTTPS with tls on HttpsPort or, while it is in use, the
  // next one, at most `retries` ports further (HttpsPort is left at the last
  // one tried). A failure is logged; HTTP goes on.
  TResult<void> StartHttps(const THttpListenerTls& tls, int retries);
  // Closes the listeners; actions in progress finish first, while clients
  // still sending their request (or reading an answer) are cut off at once.
  void Stop();
  bool IsActive() const { return m_Active; }

  // Properties (set before Start).
  int GetPort() const { return m_Port; }
  void SetPort(int port) { m_Port = port; }
  // The port bound by Start (Port 0 binds any free port).
  int GetListeningPort() const;
  int GetHttpsPort() const { return m_HttpsPort; }
  void SetHttpsPort(int port) { m_HttpsPort = port; }
  // The port bound by StartHttps; 0 without HTTPS.
  int GetHttpsListeningPort() const;
  const std::string& GetDocumentsRootPath() const { return m_DocRootPath; }
  // A trailing "/" is removed.
  void SetDocumentsRootPath(std::string path);
  const std::string& GetBaseUrl() const { return m_BaseUrl; }
  void SetBaseUrl(std::string url);
  const std::string& GetIp() const { return m_Ip; }
  void SetIp(std::string ip) { m_Ip = std::move(ip); }
  // "Wexmoor 3.0 at <host> Port <port>", set by Start.
  const std::string& GetServerDescription() const { return m_ServerDescription; }
  const std::string& GetDefaultPage() const { return m_DefaultPage; }
  void SetDefaultPage(std::string page) { m_DefaultPage = std::move(page); }
  const std::string& GetAuthenticationPage() const { return m_AuthenticationPage; }
  void SetAuthenticationPage(std::string page) { m_AuthenticationPage = std::move(page); }
  bool GetAuthenticationRequired() const { return m_AuthenticationRequired; }
  void SetAuthenticationRequired(bool required) { m_AuthenticationRequired = required; }
  bool GetAccessLogEnabled() const { return m_AccessLogEnabled; }
  void SetAccessLogEnabled(bool enabled) { m_AccessLogEnabled = enabled; }
  int GetSessionTimeoutSeconds() const { return m_SessionTimeOutInSeconds; }
  void SetSessionTimeoutSeconds(int seconds);
  // The language of each request: with auto-detection the first language of
  // its Accept-Language that the resources know, else the default language.
  // Both may change while the server runs, together through SetLanguage, so
  // that no request sees one without the other.
  int GetDefaultLanguage() const;
  bool GetAutoDetectLanguage() const;
  void SetLanguage(int defaultLanguage, bool autoDetect);
  const std::string& GetDefaultCharset() const { return m_DefaultCharset; }
  void SetDefaultCharset(std::string charset) { m_DefaultCharset = std::move(charset); }
  bool GetLegacyMultipart() const { return m_BodyOptions.m_LegacyMultipart; }
  void SetLegacyMultipart(bool legacy) { m_BodyOptions.m_LegacyMultipart = legacy; }
  int64_t GetMultipartMaxFileSize() const { return m_BodyOptions.m_MultipartMaxFileSize; }
  void SetMultipartMaxFileSize(int64_t bytes) { m_BodyOptions.m_MultipartMaxFileSize = bytes; }
  // File parts taken from one multipart body [100; 0 = no limit]; a body
  // with more is answered 413.
  int GetMultipartMaxFiles() const { return m_BodyOptions.m_MultipartMaxFiles; }
  void SetMultipartMaxFiles(int count) { m_BodyOptions.m_MultipartMaxFiles = count; }
  void SetOnCreateMultipartStream(TCreateFileStreamEvent event);
  // Body sizes, head size, time-outs, connection limits and threads of the listener.
  THttpListenerLimits& ListenerLimits() { return m_ListenerLimits; }

  TUrlPatternList& AllowNoAuthentication() { return m_AllowNoAuthList; }
  THttpFilterCollection& RequestFilters() { return *m_InFilters; }
  THttpFilterCollection& ResponseFilters() { return *m_OutFilters; }

  // Application contexts.
  // The existing context of the normalised prefix, or a new one.
  TWebApplicationContext& AddApplicationContext(std::string_view urlPrefix);
  // Compared without case; nullptr when there is none.
  TWebApplicationContext* GetAppContext(std::string_view urlPrefix) const;
  TWebApplicationContext& AppContextByIndex(int index) const;
  int AppContextCount() const { return static_cast<int>(m_AppContextList.size()); }
  // The context "/".
  TWebApplicationContext& DefaultApplicationContext() const { return *m_AppContextList.front(); }

  // Actions: the URL is the context's prefix + pageId + ".do". Without
  // methods: GET and POST; without context: "/".
  void RegisterActionEvent(TWebApplicationContext& appContext, const std::string& pageId,
                           THttpMethods methods, TServerSideActionEvent onActionMethod,
                           TActionThread thread = TActionThread::Worker);
  void RegisterActionEvent(const std::string& pageId, THttpMethods methods,
                           TServerSideActionEvent onActionMethod);
  void RegisterActionEvent(TWebApplicationContext& appContext, const std::string& pageId,
                           TServerSideActionEvent onActionMethod,
                           TActionThread thread = TActionThread::Worker);
  void RegisterActionEvent(const std::string& pageId, TServerSideActionEvent onActionMethod);
  // A regular expression over the document path; its capture groups become
  // the request's path parameters.
  void RegisterActionPath(const std::string& pathPattern, THttpMethods methods,
                          TServerSideActionEvent onActionMethod);

  // URL prefix replacements for documents; an alias mapping a prefix onto
  // itself is not added.
  void AddAlias(const std::string& matchUrlPrefix, const std::string& replaceUrlPrefix);
  void ClearAlias();

  // Sessions.
  // A new session for the user (the previous one of the request ends), made
  // the request's session; persistent also stores a persistent log-in.
  THttpSessionPtr StartSession(THttpRequest& request, THttpResponse& response,
                               const std::string& userId, bool persistent);
  // Ends the persistent log-in (cookie removed in any case) and the
  // request's session.
  void EndSession(THttpRequest& request, THttpResponse& response);
  // Ends every session but keptSessionId (empty: every one) and every
  // persistent log-in, so that after a new password nobody stays logged in
  // on the old one.
  void EndSessionsExcept(const std::string& keptSessionId);
  THttpSessionList& Sessions() { return m_SessionList; }
  TSessionTable& SessionTable() { return m_SessionTable; }
  TPersistentSessionManager& PersistentSessions() { return m_PersistSessMan; }
  const std::string& GetSessionCookieName() const { return m_PersistSessMan.GetCookieName(); }
  void SetSessionCookieName(std::string name) { m_PersistSessMan.SetCookieName(std::move(name)); }
  void SetSessionDAO(std::unique_ptr<TSessionDAO> dao) { m_PersistSessMan.SetDAO(std::move(dao)); }
  void TerminatePersistentSessions() { m_PersistSessMan.TerminatePersistentSessions(); }
  void TerminatePersistentSessions(const std::string& userId) {
    m_PersistSessMan.TerminatePersistentSessions(userId);
  }

  TLogger& GetLogger() const { return *m_Logger; }
  const TClock& GetClock() const { return m_Clock; }
  const TResourceManager& Resources() const { return m_Resources; }
  TResourceHandler& ResourceHandler() const { return *m_ResourceHandler; }
  TTagHandler& TagHandler() const { return *m_TagHandler; }
  // Created by Start.
  TWebResourceManager& WebResourceManager() const { return *m_WebResourceManager; }
  // The documents folder with every link resolved, set by Start.
  const std::string& CanonicalDocumentsRoot() const { return m_DocRootCanonical; }

 private:
  friend class TLaterAnswer;

  std::unique_ptr<THttpListener> NewListener(std::optional<THttpListenerTls> tls);
  // start on port, then, while the port is in use, on the next one, at most
  // retries ports further; onPortInUse (may be empty) hears of each port in use.
  static TResult<void> OnFreePort(int& port, int retries,
                                  const std::function<TResult<void>()>& start,
                                  const std::function<void(int port)>& onPortInUse = {});
  // Binds and starts listener on port, calling onBound in between; a
  // failure is logged ("what" names the listener in the line: "" or "HTTPS ").
  TResult<void> Listen(THttpListener& listener, int port, const char* what,
                       const std::function<void()>& onBound = {});
  void ProcessRequest(THttpListenerRequest& platformRequest,
                      THttpListenerResponse& platformResponse);
  // Runs on the listener's I/O thread for a request that declares a body.
  bool AnswersOnHead(THttpListenerRequest& head, THttpListenerResponse& answer);
  bool PassesRequestFilters(THttpRequest& request, THttpResponse& response);
  void AttachServerSession(THttpRequest& request);
  void DetectLanguage(THttpRequest& request) const;
  bool RunsOnIoThread(const THttpListenerRequest& request) const;
  void Dispatch(THttpRequest& request, THttpResponse& response);
  // After the action or the document: the status, the tags of a forwarded
  // page, the error page and the response filters.
  void CompleteResponse(THttpRequest& request, THttpResponse& response, bool action);
  void CompleteLaterAnswer(TWebExchange& exchange, TWebApplicationContext& appContext,
                           const std::function<void(TPageContext&)>& fill);
  bool RedirectFolderUrl(const std::string& path, THttpResponse& response) const;
  void AnswerError(THttpRequest& request, THttpResponse& response);

  const TResourceManager& m_Resources;
  const TClock& m_Clock;
  TLogger* m_Logger;  // "http"
  int m_Port = 80;
  int m_HttpsPort = 443;
  std::string m_DocRootPath;
  std::string m_DocRootCanonical;
  std::string m_BaseUrl = "/";
  std::string m_Ip = THttpListener::kAnyAddress;
  std::string m_ServerDescription;
  std::string m_DefaultPage = "index.html";
  std::string m_AuthenticationPage;
  std::atomic<bool> m_AuthenticationRequired{false};
  std::atomic<bool> m_AccessLogEnabled{true};
  std::atomic<bool> m_Active{false};
  int m_SessionTimeOutInSeconds = 60;
  mutable TMutex m_LanguageLock;
  int m_DefaultLanguage NODRIX_GUARDED_BY(m_LanguageLock) = 1;
  bool m_AutoDetectLanguage NODRIX_GUARDED_BY(m_LanguageLock) = true;
  std::string m_DefaultCharset = "utf-8";
  TRequestBodyOptions m_BodyOptions;
  THttpListenerLimits m_ListenerLimits;

  TSessionTable m_SessionTable;
  THttpSessionList m_SessionList;
  TPersistentSessionManager m_PersistSessMan;
  TUrlPatternList m_AllowNoAuthList;
  std::vector<std::unique_ptr<TWebApplicationContext>> m_AppContextList;  // "/" first
  std::unique_ptr<THttpFilterCollection> m_InFilters;
  std::unique_ptr<THttpFilterCollection> m_OutFilters;
  std::unique_ptr<TErrorHandler> m_ErrorHandler;
  std::unique_ptr<TResourceHandler> m_ResourceHandler;
  std::unique_ptr<TActionHandler> m_ActionHandler;
  std::unique_ptr<TTagHandler> m_TagHandler;
  std::unique_ptr<TWebResourceManager> m_WebResourceManager;
  std::unique_ptr<THttpListener> m_Listener;
  std::unique_ptr<THttpListener> m_HttpsListener;
};
