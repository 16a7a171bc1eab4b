#pragma once

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/runtime/TextCase.h"
#include "webserver/DocumentCache.h"
#include "webserver/HttpMethod.h"
#include "webserver/WebServer.h"

class EMultipartError;
class THttpRequest;
class THttpResponse;

// The standard 500 answer of a failed action or page: "Internal Server
// Error" with the long description and "More information about this error
// may be available in the server error log." What failed is for the log
// (the caller writes it): an exception's text may tell a client about the
// inside of the server.
void SetInternalServerError(THttpResponse& response);
// The client's multipart body, not the action, is at fault: 413 for too many
// files, else 400.
void SetMultipartErrorResult(THttpResponse& response, const EMultipartError& error);

// The content type of a document by its extension (the text after the last
// "." of the last path segment, or the whole segment without ".");
// "application/octet-stream" for unknown types.
std::string ContentTypeOfPath(std::string_view path);

// One stage of request processing.
class TRequestHandler {
 public:
  explicit TRequestHandler(TWebServer& server) : m_Server(server) {}
  virtual ~TRequestHandler() = default;
  TRequestHandler(const TRequestHandler&) = delete;
  TRequestHandler& operator=(const TRequestHandler&) = delete;

  void HandleRequest(THttpRequest& request, THttpResponse& response) {
    ProcessRequest(request, response);
  }

 protected:
  virtual void ProcessRequest(THttpRequest& request, THttpResponse& response) = 0;

  TWebServer& m_Server;
};

// Serves files of the documents folder: the request's document path, or the
// document an action forwards to. Only files inside the folder are served;
// paths that lead outside (through "..", absolute names or links) are not
// found.
class TResourceHandler : public TRequestHandler {
 public:
  using TRequestHandler::TRequestHandler;

  // Adds or replaces the alias of matchUrlPrefix, unless both are equal.
  void AddAlias(const std::string& matchUrlPrefix, const std::string& replaceUrlPrefix);
  void ClearAlias() { m_AliasPath.clear(); }
  // Every alias whose prefix begins the URL applies in turn, in insertion order.
  std::string ApplyAliases(std::string url) const;
  // The file of a URL inside the documents folder, or nullopt. status, when
  // given, receives the file's status.
  std::optional<std::string> MapToFile(const std::string& url, TFileStatus* status = nullptr) const;
  // The bytes of a file MapToFile gave (with the status it gave, if any);
  // EFOpenError when it cannot be read.
  std::shared_ptr<const std::string> ReadFile(const std::string& file,
                                              const TFileStatus* status = nullptr) {
    return m_Documents.Read(file, status);
  }

 protected:
  void ProcessRequest(THttpRequest& request, THttpResponse& response) override;

 private:
  bool LinkTargetAllowed(const std::string& file, const std::string& url,
                         const THttpRequest& request) const;
  std::optional<std::string> ResolveThroughLinks(const std::string& url, TFileStatus* status) const;

  std::vector<std::pair<std::string, std::string>> m_AliasPath;
  TDocumentCache m_Documents;
};

// Runs the actions registered by name (".do" URLs) or by path pattern, then
// follows their redirect or forward.
class TActionHandler : public TRequestHandler {
 public:
  using TRequestHandler::TRequestHandler;

  void RegisterAction(const std::string& url, TWebApplicationContext& appContext,
                      THttpMethods methods, TServerSideActionEvent event, TActionThread thread);
  void RegisterPathPattern(const std::string& pattern, TWebApplicationContext& appContext,
                           THttpMethods methods, TServerSideActionEvent event);
  // An action is registered for the path, by name or pattern.
  bool HasAction(const std::string& path) const;
  // The path names an action registered to run on the I/O thread.
  bool RunsOnIoThread(const std::string& path) const;
  // Runs code as an action of the context (an exception is the 500 page and
  // an error line naming the request's path), then follows its redirect or
  // forward unless it answers later. Also used for answers given later.
  void RunAsAction(TWebApplicationContext& appContext,
                   const std::function<void(TPageContext&)>& code, THttpRequest& request,
                   THttpResponse& response);

 protected:
  void ProcessRequest(THttpRequest& request, THttpResponse& response) override;

 private:
  struct TServerSideActionEventWrapper {
    TServerSideActionEvent m_EventMethod;
    TWebApplicationContext* m_AppContext;
    THttpMethods m_MethodsSupported;
    TActionThread m_Thread = TActionThread::Worker;
  };
  struct TServerSidePathPatternEventWrapper : TServerSideActionEventWrapper {
    std::regex m_Pattern;
    std::string m_LiteralPrefix;  // what every match begins with
  };

  // The action for the path; a pattern action's capture groups go to the
  // request's path parameters.
  const TServerSideActionEventWrapper* FindAction(THttpRequest& request) const;
  void FollowAction(TWebApplicationContext& appContext, THttpRequest& request,
                    THttpResponse& response);

  std::unordered_map<std::string, TServerSideActionEventWrapper, TCaseInsensitiveHash,
                     TCaseInsensitiveEqual>
      m_ActionTable;
  std::vector<TServerSidePathPatternEventWrapper> m_PathPatternTable;
};

// Builds the error page: the request parameters error_code, error_text,
// error_long_desc, error_additional and server_description shown by the
// template /internal/error.html (the tags escape them); without the
// template, the escaped message.
class TErrorHandler : public TRequestHandler {
 public:
  using TRequestHandler::TRequestHandler;

 protected:
  void ProcessRequest(THttpRequest& request, THttpResponse& response) override;
};
