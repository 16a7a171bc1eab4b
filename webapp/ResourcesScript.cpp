#include "webapp/ResourcesScript.h"

#include "foundation/i18n/ResourceManager.h"
#include "foundation/json/JSON.h"
#include "webapp/DashboardActions.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"
#include "webserver/parsing/BrowserInfo.h"

TResourcesScript::TResourcesScript(const TResourceManager& resources,
                                   const TDashboardActions& dashboard)
    : m_Resources(resources), m_Dashboard(dashboard) {}

void TResourcesScript::Serve(TPageContext& context) const {
  THttpRequest& request = context.GetRequest();
  THttpResponse& response = context.GetResponse();
  const std::string page = request.GetFormParameter("p");
  // The script needs no log-in, so that the login and offline pages have
  // theirs; the data of the other pages is for the logged-in user only.
  const THttpSessionPtr& session = request.GetSession();
  const bool loggedIn = session != nullptr && session->GetAuthenticated();
  if (context.GetServer().GetAuthenticationRequired() && !loggedIn && page != "login" &&
      page != "offline") {
    response.SetErrorResult(403, "Forbidden");
    return;
  }
  const int language = request.GetLanguageId();
  TJSONObjectPtr labels = TJSONObject::CreateObject();
  TJSONObjectPtr data = TJSONObject::CreateObject();
  if (page == "dashboard") {
    m_Dashboard.AddScriptData(language, *labels, *data);
  } else if (page == "log") {
    labels->SetValueString("lbl_prev", m_Resources.GetString("w.prev", language));
    labels->SetValueString("lbl_next", m_Resources.GetString("w.next", language));
  } else if (page != "login" && page != "offline" && page != "settings" && page != "edit") {
    response.SetErrorResult(400, "Bad Request");
    return;
  }
  data->SetValueString("page", page);
  if (request.GetBrowser().IsIphone()) {
    data->SetValueBoolean("isiphone", true);
  }
  request.SetParameter("msg.values", labels->Serialize());
  request.SetParameter("current.page", data->Serialize());
  response.SetContentType("application/javascript");
  response.m_ForwardDocumentUrl = "js/nodrix.resources.js";
}
