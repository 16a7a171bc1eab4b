#pragma once

#include <string>

#include "peers/RemoteActions.h"

class TEventLog;
class TLogger;
class TManualPowerActions;
class TResourceManager;
class TSettings;
class TSyncManager;
class TWebApplicationContext;
class TWebServer;

// What the power actions between computers work with; every member must
// outlive them.
struct TPeerActionsLinks {
  TSyncManager& m_Sync;
  TManualPowerActions& m_PowerActions;
  TSettings& m_Settings;  // "allow.remote.actions"
  TEventLog& m_EventLog;
  const TResourceManager& m_Resources;
  TLogger& m_Logger;
};

// Power actions on the other computers of the peer network and from them.
// Another computer's request ("_action") is carried out only while
// "allow.remote.actions" is on, through the manual power actions, as a
// dashboard button would be (origin "Peer <name>": the event, the helpers'
// countdown and Cancel); it leaves "log-event.remote.action" or
// "log-event.remote.refused" naming the sender. "peerAction" (POST, fields
// "peer" and "switch") asks a known peer and answers {"ok", "result", "msg",
// "due"} with a text for the page in its language.
//
// Threading: any request thread.
class TPeerActions {
 public:
  explicit TPeerActions(TPeerActionsLinks links);

  void Register(TWebServer& server, TWebApplicationContext& application);
  // What another computer asked for, decided here.
  TRemoteActionAnswer CarryOut(const TRemoteActionRequest& request);

 private:
  TPeerActionsLinks m_Links;
  TRemoteActions m_Remote;
};
