#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Runtime.h"
#include "webserver/HttpListener.h"
#include "webserver/HttpMethod.h"
#include "webserver/HttpSession.h"
#include "webserver/parsing/BrowserInfo.h"
#include "webserver/parsing/FormDecoding.h"
#include "webserver/parsing/MultipartMIMEStream.h"

class THttpRequestMultipartMIME;

// A request the server refuses with 400 before any handler sees it: a target
// that is no path, an invalid percent-encoding, a path that climbs above the
// root. (A broken multipart body raises EMultipartError.)
class EBadRequest : public Exception {
 public:
  using Exception::Exception;
};

// How the server wants request bodies read (its LegacyMultipart,
// MultipartMaxFileSize, MultipartMaxFiles and OnCreateMultipartStream).
struct TRequestBodyOptions {
  bool m_LegacyMultipart = false;
  int64_t m_MultipartMaxFileSize = 0;
  // Every file part holds an open file until the request ends.
  int m_MultipartMaxFiles = 100;
  TCreateFileStreamEvent m_OnCreateFileStream;
};

// The document path of a request target: percent-decoded, with "." and ".."
// segments and repeated slashes resolved. nullopt for a target that does not
// start with "/", an invalid escape, a NUL or backslash, or a ".." above the
// root. A trailing "/" (a folder URL) is kept.
std::optional<std::string> DocumentPathOfTarget(std::string_view target);

// One request while it is processed: form parameters, request-scoped context
// parameters (texts with optional objects), headers, cookies, language,
// session and body. Belongs to the request's thread; not thread-safe.
class THttpRequest {
 public:
  explicit THttpRequest(THttpListenerRequest& request);
  ~THttpRequest();
  THttpRequest(const THttpRequest&) = delete;
  THttpRequest& operator=(const THttpRequest&) = delete;

  // Reads the target, the form parameters (query and urlencoded body) and,
  // without legacy multipart handling, a multipart body. Raises EBadRequest,
  // and EMultipartError for a broken multipart body (a file over the
  // maximum size is no error: GetMaxFileSizeReached tells the action).
  void Prepare(const TRequestBodyOptions& options);
  // What Prepare reads of the head alone: the target and the query's form
  // parameters. Raises EBadRequest.
  void PrepareHead();

  // Form parameters; names compare without case.
  std::string GetFormParameter(const std::string& id) const;
  bool FormParameterSent(const std::string& id) const;
  // False when absent; otherwise true unless the trimmed, lower-cased value
  // is "false".
  bool GetFormBoolean(const std::string& id) const;
  int GetFormParamCount() const { return static_cast<int>(m_FormParams.size()); }
  std::string GetFormParameterName(int index) const;
  std::string GetFormParameterValue(int index) const;
  // Adds or replaces; an empty value removes the parameter.
  void SetFormParameter(const std::string& id, const std::string& value);

  // Context parameters; names compare without case.
  void SetParameter(const std::string& id, const std::string& value);
  std::string GetParameter(const std::string& id) const;
  void SetContextParameter(const std::string& id, bool value);
  void SetContextParameter(const std::string& id, int value);
  // Appends an entry with the object attached; the request frees it.
  void SetContextParameter(const std::string& id, std::unique_ptr<TEntityObject> object);
  // Appends an entry that refers to an object someone else owns; remove it
  // before the object goes away.
  void AttachContextObject(const std::string& id, TEntityObject& object);
  bool GetContextParameterBoolean(const std::string& id) const;
  int GetContextParameterInteger(const std::string& id) const;
  // The object attached under id (the latest entry of that name), or nullptr.
  // "subList@itemId" names the sub-list subList of the list-bundle item
  // attached under itemId.
  TEntityObject* GetContextParameterObject(const std::string& id) const;
  // Removes the latest entry of that name and hands back the object it owned.
  std::unique_ptr<TEntityObject> RemoveContextParameter(const std::string& id);

  std::string GetHeader(const std::string& name) const { return m_Request.Header(name); }
  // The value of the cookie of that name; empty when absent.
  std::string GetCookie(const std::string& name) const;
  std::string GetUserAgent() const { return GetHeader("User-Agent"); }
  const TBrowserInfo& GetBrowser() const;
  const std::string& GetRemoteIP() const { return m_Request.m_RemoteAddress; }
  int GetRemotePort() const { return m_Request.m_RemotePort; }
  // This end of the connection: the address and port the client reached.
  const std::string& GetLocalIP() const { return m_Request.m_LocalAddress; }
  int GetLocalPort() const { return m_Request.m_LocalPort; }
  // The request came over TLS (the HTTPS listener).
  bool IsSecure() const { return m_Request.m_Secure; }
  // The document path (decoded).
  const std::string& GetRequestURI() const { return m_DocumentPath; }
  // The request target as sent, still encoded, with its query ("/a%20b?x=1").
  const std::string& GetRawTarget() const { return m_Request.m_Target; }
  const std::string& GetCommand() const { return m_Request.m_Method; }
  std::string GetContentType() const { return GetHeader("Content-Type"); }
  std::string GetAcceptEncoding() const { return GetHeader("Accept-Encoding"); }
  // The content type before ";" is "application/json".
  bool GetIsJSON() const;

  // The body as received, while the action runs: the listener frees it once
  // the action has returned, so an answer given later finds none.
  const std::string& GetPostBody() const;
  // The action has returned: from now on the body, also as a stream, is
  // empty. What was read from it (form parameters, multipart parts) stays.
  void EndBody();
  // Leaves the answer open when the handler returns (see THttpListenerLater);
  // raises std::logic_error for a request that no listener read.
  std::shared_ptr<THttpListenerLater> AnswerLater(std::chrono::milliseconds timeout,
                                                  std::function<void()> onTimeout);
  // The body as a stream, positioned at its start.
  std::istream& GetPostStream();
  // A multipart body parsed while it was read (LegacyMultipart off).
  bool GetIsMultiPart() const { return m_MultipartStream != nullptr; }
  // Raises EInvalidOperation "Not a Multipart request" without one.
  TMultipartMIMEStream& GetMultiPartStream() const;
  // The files of a multipart body, parsed on first use. Raises
  // EMultipartError for a broken body or too many files.
  THttpRequestMultipartMIME& GetMultipartMIME();

  // Capture groups of a path-pattern action.
  void AddPathParam(std::string value) { m_PathParams.push_back(std::move(value)); }
  // Empty when out of range.
  std::string GetPathParam(int index) const;
  int GetPathParamCount() const { return static_cast<int>(m_PathParams.size()); }

  int GetLanguageId() const { return m_LanguageId; }
  void SetLanguageId(int languageId) { m_LanguageId = languageId; }
  // The language found in Accept-Language.
  int GetOriginalLanguageId() const { return m_OriginalLanguageId; }
  void SetOriginalLanguageId(int languageId) { m_OriginalLanguageId = languageId; }

  THttpMethod GetHttpMethod() const { return m_HttpMethod; }
  bool IsGET() const { return m_HttpMethod == THttpMethod::hmGET; }
  bool IsPOST() const { return m_HttpMethod == THttpMethod::hmPOST; }

  // The session of this request (not owned by it), or nullptr.
  const THttpSessionPtr& GetSession() const { return m_Session; }
  void SetSession(THttpSessionPtr session) { m_Session = std::move(session); }
  // The id of the live server session named by the request's session
  // cookie; empty when there is none.
  const std::string& GetServerSessionId() const { return m_ServerSessionId; }
  void SetServerSessionId(std::string sessionId) { m_ServerSessionId = std::move(sessionId); }

  // Pretty JSON with "Method", "Url", "Accept" and "Params".
  std::string ToString() const;

 private:
  struct TContextParameter {
    std::string m_Name;
    std::string m_Value;
    std::unique_ptr<TEntityObject> m_Owned;
    TEntityObject* m_Object = nullptr;  // m_Owned or an object owned elsewhere
  };

  TFormParameter* FindForm(const std::string& id);
  const TFormParameter* FindForm(const std::string& id) const;
  TContextParameter* FindLatest(const std::string& id);
  const TContextParameter* FindFirst(const std::string& id) const;
  TEntityObject* FindObject(const std::string& id) const;
  void ReadMultipartBody(const TRequestBodyOptions& options);

  THttpListenerRequest& m_Request;
  std::string m_DocumentPath;
  TFormParameters m_FormParams;
  std::vector<TContextParameter> m_ContextParams;
  THttpSessionPtr m_Session;
  std::string m_ServerSessionId;
  int m_LanguageId = 1;
  int m_OriginalLanguageId = 1;
  mutable std::unique_ptr<TBrowserInfo> m_BrowserInfo;
  std::unique_ptr<THttpRequestMultipartMIME> m_MultipartMIME;
  std::unique_ptr<TMultipartMIMEStream> m_MultipartStream;
  THttpMethod m_HttpMethod;
  std::vector<std::string> m_PathParams;
  std::unique_ptr<std::istringstream> m_PostStream;
  int m_MultipartMaxFiles = 0;  // from the body options
  bool m_BodyEnded = false;
};
