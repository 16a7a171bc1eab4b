#pragma once

#include <functional>

#include "foundation/json/JSON.h"

class TDashboardActions;
class TEditorActions;
class TLogActions;
class TPageContext;
class TPagePreparation;
class TSettingsActions;

// "resources.js?p=PAGE": the labels and the data of a page as a script,
// rendered from the template js/nodrix.resources.js with the two JSON texts
// "msg.values" and "current.page". JSON output escapes every non-ASCII
// character, so the texts are safe inside the script. Every page's data
// carries "powerMode" ("dry-run" or "system").
class TResourcesScript {
 public:
  // syncStatus: the synchronisation status in a language, for the editor,
  // settings and log pages.
  TResourcesScript(const TPagePreparation& pages, const TDashboardActions& dashboard,
                   TLogActions& log, const TEditorActions& editor, const TSettingsActions& settings,
                   std::function<TJSONObjectPtr(int language)> syncStatus);

  // An unknown page answers 400.
  void Serve(TPageContext& context) const;

 private:
  const TPagePreparation& m_Pages;
  const TDashboardActions& m_Dashboard;
  TLogActions& m_Log;
  const TEditorActions& m_Editor;
  const TSettingsActions& m_Settings;
  std::function<TJSONObjectPtr(int language)> m_SyncStatus;
};
