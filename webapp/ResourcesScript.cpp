/*
 * Answers resources.js for one page. After the log-in check, it asks the action object of the
 * named page for that page's labels and data, then adds the fields every page shares. Rendering is
 * left to the template: both objects are stored as JSON texts in request parameters. The action
 * objects are held by reference, so they must outlive this object.
 */
#include "webapp/ResourcesScript.h"

#include "foundation/json/JSON.h"
#include "webapp/DashboardActions.h"
#include "webapp/EditorActions.h"
#include "webapp/LogActions.h"
#include "webapp/PagePreparation.h"
#include "webapp/SettingsActions.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"
#include "webserver/parsing/BrowserInfo.h"

TResourcesScript::TResourcesScript(const TPagePreparation& pages,
                                   const TDashboardActions& dashboard, TLogActions& log,
                                   const TEditorActions& editor, const TSettingsActions& settings,
                                   std::function<TJSONObjectPtr(int language)> syncStatus)
    : m_Pages(pages),
      m_Dashboard(dashboard),
      m_Log(log),
      m_Editor(editor),
      m_Settings(settings),
      m_SyncStatus(std::move(syncStatus)) {}

void TResourcesScript::Serve(TPageContext& context) const {
  THttpRequest& request = context.GetRequest();
  THttpResponse& response = context.GetResponse();
  const std::string page = request.GetFormParameter("p");
  // The script needs no log-in, so that the login and offline pages have
  // theirs; the data of the other pages is for the logged-in user only.
  const THttpSessionPtr& session = request.GetSession();
  // A session that exists but is not authenticated counts as logged out.
  const bool loggedIn = session != nullptr && session->GetAuthenticated();
  // When the server requires no authentication, every page passes this check.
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
    m_Log.AddScriptData(language, *labels, *data);
  } else if (page == "edit") {
    // The editor takes the whole request rather than the language.
    m_Editor.AddScriptData(request, *labels, *data);
  } else if (page == "settings") {
    m_Settings.AddScriptData(language, *labels, *data);
  } else if (page != "login" && page != "offline") {
    response.SetErrorResult(400, "Bad Request");
    return;
  }
  if (page == "log" || page == "edit" || page == "settings") {
    data->SetValue("syncStatus", m_SyncStatus(language));
  }
  data->SetValueString("page", page);
  data->SetValueString("powerMode", PowerModeName(m_Pages.PowerMode()));
  // The key is set only for an iPhone; other browsers get no key at all rather than false.
  if (request.GetBrowser().IsIphone()) {
    data->SetValueBoolean("isiphone", true);
  }
  request.SetParameter("msg.values", labels->Serialize());
  request.SetParameter("current.page", data->Serialize());
  response.SetContentType("application/javascript");
  response.m_ForwardDocumentUrl = "js/nodrix.resources.js";
}
