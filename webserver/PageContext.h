#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "foundation/json/JSON.h"
#include "webserver/HttpSession.h"
#include "webserver/tags/TagContext.h"

class TAjaxValidator;
class TLaterAnswer;
class THttpRequest;
class THttpResponse;
class TUser;
class TWebApplicationContext;
class TWebServer;

// What an action (and a page being rendered) works with: the request, the
// response, the server, the action's application context, the session and
// its user. Lives for one action call or one rendering, on its thread.
class TPageContext : public ITagContext {
 public:
  // The session attribute that holds the logged-in user.
  static constexpr const char* kCurrentUserAttribute = "$current-user";

  TPageContext(TWebServer& server, THttpRequest& request, THttpResponse& response);
  ~TPageContext() override;

  THttpRequest& GetRequest() const { return m_Request; }
  THttpResponse& GetResponse() const { return m_Response; }
  TWebServer& GetServer() const { return m_Server; }
  // The context of the action being run (nullptr while rendering a page).
  TWebApplicationContext* GetAppContext() const { return m_AppContext; }
  void SetAppContext(TWebApplicationContext* context) { m_AppContext = context; }

  // A new session for the user; persistent keeps the log-in across visits.
  THttpSessionPtr StartSession(const std::string& userId, bool persistent);
  void EndSession();

  // The user stored in the request's session, or nullptr.
  std::shared_ptr<TUser> GetUser() const;
  // Stores a copy of the user in the request's session (none: nothing).
  void SetSessionUser(const TUser& user);

  // The language text in the request's language, or in the given one.
  std::string GetString(const std::string& resourceId) const override;
  std::string GetString(const std::string& resourceId, int language) const;

  // The body becomes the compact JSON text and json is freed; the content
  // type is "application/json" when the request accepts it ("*/*" counts),
  // else "text/plain".
  void SetJSONResponse(TJSONObjectPtr& json);

  // The action's answer comes later (a long poll): the action keeps the
  // object, returns, and the awaited event calls Answer; without it within
  // the time-out, onTimeout gives the answer. Once per request.
  std::shared_ptr<TLaterAnswer> AnswerLater(std::chrono::milliseconds timeout,
                                            std::function<void(TPageContext&)> onTimeout);

  // Created on first use; its answer is written when the action returns.
  TAjaxValidator& GetAjaxValidator();
  // Writes the validator's answer, if the action used one.
  void EndOfValidation();

  // The tags' view of the request.
  std::string GetParameter(const std::string& name) const override;
  bool GetContextParameterBoolean(const std::string& name) const override;
  TListBundle* GetListBundle(const std::string& name) const override;
  void AttachListBundleItem(const std::string& id, TListBundleItem& item) override;
  void RemoveListBundleItem(const std::string& id) override;
  std::string GetFormParameter(const std::string& name) const override;
  bool HasUser() const override { return GetUser() != nullptr; }
  bool UserIsAtLeast(int roleLevel) const override;
  std::string GetCharset() const override;
  TLogger& GetLogger() const override;

 private:
  TWebServer& m_Server;
  THttpRequest& m_Request;
  THttpResponse& m_Response;
  TWebApplicationContext* m_AppContext = nullptr;
  std::unique_ptr<TAjaxValidator> m_AjaxValidator;
};
