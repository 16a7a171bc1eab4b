/*
 * Sets up a demo web application on a TWebServer. The constructor adds two users and configures
 * the session cookie, an optional encrypted file session store, authentication with a list of open
 * URLs, a redirect and caching, and then RegisterActions binds each demo action to a handler. Poll
 * parks requests as TLaterAnswer objects in m_Polls under m_PollLock. ReleasePolls answers all
 * parked polls when called from the release action or the destructor, and WaitingPolls counts the
 * ones still open.
 */
#include "webserver/demo/DemoApplication.h"

#include <algorithm>
#include <chrono>

#include "foundation/io/FileIOManager.h"
#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"
#include "users/PasswordHash.h"
#include "webserver/HttpFilters.h"
#include "webserver/LaterAnswer.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"
#include "webserver/parsing/HttpRequestMultipartMIME.h"
#include "webserver/tags/ListBundle.h"

namespace {

// Upper bound on a poll's wait, also used when its ms parameter does not parse.
constexpr int kMaxPollMilliseconds = 50000;

// Username and display name are the same. The password is stored only through
// SetAndHashUserPassword, and Login later compares PasswordHash of the entered password with the
// stored hash.
TUserPtr DemoUser(const std::string& name, const std::string& password, int roleLevel) {
  auto user = std::make_unique<TUser>();
  user->SetUsername(name);
  user->SetName(name);
  user->GetRoles().AddRole(roleLevel);
  SetAndHashUserPassword(*user, password);
  return user;
}

// Each group is one list item holding a "name" value and a "members" sub-list with one item per
// member; an empty initializer list, as for Green, gives an empty sub-list.
void AddGroup(TListBundle& groups, const std::string& name,
              std::initializer_list<const char*> members) {
  TListBundleItem& group = groups.Add();
  group.SetValue("name", name);
  TListBundle& list = group.AddSubList("members");
  for (const char* member : members) {
    list.Add().SetValue("name", member);
  }
}

}  // namespace

void AddDemoGroups(TListBundle& groups) {
  AddGroup(groups, "Red", {"Ann", "Bob"});
  AddGroup(groups, "Green", {});
  AddGroup(groups, "Blue", {"Cid"});
}

TDemoApplication::TDemoApplication(TWebServer& server, const std::string& sessionsFile) {
  m_Users.Add(DemoUser("demo", "demo-password", 64));
  m_Users.Add(DemoUser("admin", "admin-password", 192));

  server.SetSessionCookieName("DemoSID");
  if (!sessionsFile.empty()) {
    // The file is marked encrypted in the shared file manager before the session store that uses
    // it is created.
    TFileIOManager::Instance().GetFile(sessionsFile).SetEncrypted(true);
    server.SetSessionDAO(std::make_unique<TFileSessionDAO>(sessionsFile, TFileIOManager::Instance(),
                                                           server.GetLogger()));
  }
  server.AddApplicationContext("demo").SetDefaultPage("page.do");
  server.SetAuthenticationRequired(true);
  server.SetAuthenticationPage("/demo/login.do");
  // Everything else (private.do, /private/...) needs a log-in.
  for (const char* open :
       {"/", "/index.html", "/static/*", "/demo/", "/demo/status.do", "/demo/page.do",
        "/demo/workerStatus.do", "/demo/workerPage.do", "/demo/poll.do", "/demo/release.do",
        "/demo/broken.do", "/demo/fail.do", "/demo/getonly.do", "/demo/items/*", "/demo/upload.do",
        "/demo/echo.do"}) {
    server.AllowNoAuthentication().Add(open);
  }
  // A request for "/demo" is redirected to the default page.
  server.RequestFilters()
      .GetFilterAs<TGlobalRedirectHttpFilter>("Redirect")
      ->AddRedirect("/demo", "/demo/page.do");
  // A log-in restored from the persistent cookie gets its user object again.
  auto* authentication =
      server.RequestFilters().GetFilterAs<TAuthenticationHttpFilter>("Authentication");
  // With this set, a session restored from the persistent cookie gets its user through the lookup
  // below. The lookup returns a clone of the stored user, or nullptr for an unknown name.
  authentication->SetFetchAndSetUserOnSessionCreation(true);
  authentication->SetUserLookup([this](const std::string& userName) -> TUserPtr {
    TUser* user = m_Users.GetUserByUsername(userName);
    return user != nullptr ? CloneAs(*user) : nullptr;
  });
  // Responses the caching filter handles get a max age of 86400 seconds, one day.
  server.ResponseFilters().GetFilterAs<TCachingHttpFilter>("Caching")->SetMaxAgeInSeconds(86400);
  RegisterActions(server);
}

TDemoApplication::~TDemoApplication() {
  // Answers every poll still parked, so no request is left waiting when the application ends.
  ReleasePolls();
}

void TDemoApplication::RegisterActions(TWebServer& server) {
  TWebApplicationContext& demo = *server.GetAppContext("demo");
  // bind adapts a member function to the server's handler signature by capturing this, so the
  // application must outlive the server's use of these handlers.
  auto bind = [this](void (TDemoApplication::*method)(TPageContext&)) {
    return [this, method](TWebServer&, TPageContext& context) { (this->*method)(context); };
  };
  // Both only compute from memory: they run on the I/O thread. Their twins
  // on a worker show what the hand-over costs (bench/web-load.sh).
  server.RegisterActionEvent(demo, "status", bind(&TDemoApplication::Status),
                             TActionThread::IoThread);
  server.RegisterActionEvent(demo, "page", bind(&TDemoApplication::Page), TActionThread::IoThread);
  server.RegisterActionEvent(demo, "workerStatus", bind(&TDemoApplication::Status));
  server.RegisterActionEvent(demo, "workerPage", bind(&TDemoApplication::Page));
  server.RegisterActionEvent(demo, "login", bind(&TDemoApplication::Login));
  server.RegisterActionEvent(demo, "poll", bind(&TDemoApplication::Poll));
  server.RegisterActionEvent(demo, "logoff", [](TWebServer&, TPageContext& context) {
    context.EndSession();
    context.GetResponse().m_RedirectDocumentUrl = "login.do";
  });
  server.RegisterActionEvent(demo, "private", [](TWebServer&, TPageContext& context) {
    context.GetResponse().m_ForwardDocumentUrl = "private.html";
  });
  server.RegisterActionEvent(demo, "release", [this](TWebServer&, TPageContext& context) {
    TJSONObjectPtr json = TJSONObject::CreateObject();
    // Reports how many parked polls this call answered.
    json->SetValueNumber("released", ReleasePolls());
    context.SetJSONResponse(json);
  });
  server.RegisterActionEvent(demo, "broken", [](TWebServer&, TPageContext& context) {
    context.GetResponse().m_ForwardDocumentUrl = "broken.html";
  });
  server.RegisterActionEvent(demo, "fail", [](TWebServer&, TPageContext&) {
    // Always throws, giving tests an action that fails.
    throw EInvalidOperation("Demo failure <b>");
  });
  server.RegisterActionEvent(demo, "getonly", {THttpMethod::hmGET},
                             [](TWebServer&, TPageContext& context) {
                               context.GetResponse().SetContentText("get only");
                               context.GetResponse().SetContentType("text/plain");
                             });
  // Matched by regular expression instead of event name: "/demo/items/42" gives path parameter 0 =
  // "42", and ids with non-digits do not match.
  server.RegisterActionPath("^/demo/items/([0-9]+)$", {THttpMethod::hmGET},
                            [](TWebServer&, TPageContext& context) {
                              TJSONObjectPtr json = TJSONObject::CreateObject();
                              json->SetValueString("item", context.GetRequest().GetPathParam(0));
                              context.SetJSONResponse(json);
                            });
  server.RegisterActionEvent(
      demo, "upload", {THttpMethod::hmPOST}, [](TWebServer&, TPageContext& context) {
        TJSONObjectPtr json = TJSONObject::CreateObject();
        THttpRequest& request = context.GetRequest();
        // A multipart stream maps each file name to its size and each field name to its value, and
        // reports whether the size limit was reached. Otherwise the parsed multipart body maps
        // each file name to its content type.
        if (request.GetIsMultiPart()) {
          TMultipartMIMEStream& body = request.GetMultiPartStream();
          for (int i = 0; i < body.GetFileCount(); ++i) {
            json->SetValueNumber(body.GetFile(i).GetFilename(), body.GetFile(i).GetSize());
          }
          for (const TFormParameter& field : body.GetFields()) {
            json->SetValueString(field.Name, field.Value);
          }
          json->SetValueBoolean("maxFileSizeReached", body.GetMaxFileSizeReached());
        } else {
          THttpRequestMultipartMIME& files = request.GetMultipartMIME();
          for (int i = 0; i < files.GetFileCount(); ++i) {
            json->SetValueString(files.GetFileName(i), files.GetContentType(i));
          }
        }
        context.SetJSONResponse(json);
      });
  server.RegisterActionEvent(demo, "echo", [](TWebServer&, TPageContext& context) {
    THttpRequest& request = context.GetRequest();
    TJSONObjectPtr json = TJSONObject::CreateObject();
    // Returns a JSON object of every form parameter name and value, in index order.
    for (int i = 0; i < request.GetFormParamCount(); ++i) {
      json->SetValueString(request.GetFormParameterName(i), request.GetFormParameterValue(i));
    }
    context.SetJSONResponse(json);
  });
}

void TDemoApplication::Status(TPageContext& context) {
  THttpRequest& request = context.GetRequest();
  std::shared_ptr<TUser> user = context.GetUser();
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("server", context.GetServer().GetServerDescription());
  json->SetValueNumber("language", request.GetLanguageId());
  json->SetValueBoolean("session", request.GetSession() != nullptr);
  json->SetValueString("user", user != nullptr ? user->GetUsername() : "");
  context.SetJSONResponse(json);
}

void TDemoApplication::Page(TPageContext& context) {
  THttpRequest& request = context.GetRequest();
  // Fills the parameters page.html reads. The visitor comes from the "name" form parameter, and
  // groups are shown unless a "hide" parameter was sent, whatever its value.
  request.SetParameter("title", "Groups");
  request.SetParameter("visitor", request.GetFormParameter("name"));
  request.SetContextParameter("show.groups", !request.FormParameterSent("hide"));
  auto groups = std::make_unique<TListBundle>();
  AddDemoGroups(*groups);
  request.SetContextParameter("groups", std::move(groups));
  context.GetResponse().m_ForwardDocumentUrl = "page.html";
}

void TDemoApplication::Login(TPageContext& context) {
  THttpRequest& request = context.GetRequest();
  THttpResponse& response = context.GetResponse();
  // A GET only shows the form. A POST with a known user and a matching hash starts a session,
  // passing on the rememberme flag, and redirects to private.do; any other POST shows the form
  // again with an error.
  if (request.IsPOST()) {
    TUser* user = m_Users.GetUserByUsername(request.GetFormParameter("username"));
    if (user != nullptr && PasswordHash(request.GetFormParameter("password"), user->GetSalt()) ==
                               user->GetPassHash()) {
      context.StartSession(user->GetUsername(), request.GetFormBoolean("rememberme"));
      context.SetSessionUser(*user);
      response.m_RedirectDocumentUrl = "private.do";
      return;
    }
    request.SetParameter("login.error", "Unknown user or wrong password");
  }
  response.m_ForwardDocumentUrl = "login.html";
}

void TDemoApplication::Poll(TPageContext& context) {
  int wait = 0;
  // A missing or non-numeric "ms" makes stoi throw, and an out-of-range one throws too; both fall
  // back to the maximum. Parsed values are clamped, so "-5" waits 0 ms and "90000" waits 50000 ms.
  try {
    wait =
        std::clamp(std::stoi(context.GetRequest().GetFormParameter("ms")), 0, kMaxPollMilliseconds);
  } catch (const std::exception&) {
    wait = kMaxPollMilliseconds;
  }
  // When nothing answers within the wait, the timeout callback answers 204 No Content.
  std::shared_ptr<TLaterAnswer> later = context.AnswerLater(
      std::chrono::milliseconds(wait),
      [](TPageContext& timedOut) { timedOut.GetResponse().SetResult(204, "No Content"); });
  TMutexLock lock(m_PollLock);
  // Polls already answered, by timeout or release, are pruned here so m_Polls does not grow across
  // requests.
  std::erase_if(m_Polls, [](const auto& poll) { return poll->Answered(); });
  m_Polls.push_back(std::move(later));
}

int TDemoApplication::ReleasePolls() {
  std::vector<std::shared_ptr<TLaterAnswer>> polls;
  {
    TMutexLock lock(m_PollLock);
    // Swapping the list out under the lock and answering outside it keeps the lock short; a poll
    // parked after the swap waits for the next release.
    polls.swap(m_Polls);
  }
  int released = 0;
  for (const auto& poll : polls) {
    // Adds what Answer returns for each poll, so polls that had already timed out need not count.
    released += poll->Answer([](TPageContext& context) {
      TJSONObjectPtr json = TJSONObject::CreateObject();
      json->SetValueBoolean("released", true);
      context.SetJSONResponse(json);
    });
  }
  return released;
}

int TDemoApplication::WaitingPolls() {
  TMutexLock lock(m_PollLock);
  // Answered polls may still sit in m_Polls until the next Poll prunes them, so only the
  // unanswered ones are counted.
  return static_cast<int>(std::count_if(m_Polls.begin(), m_Polls.end(),
                                        [](const auto& poll) { return !poll->Answered(); }));
}
