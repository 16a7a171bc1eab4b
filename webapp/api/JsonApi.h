#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "webapp/SyncActions.h"
#include "webapp/WakeOnLanActions.h"

class IPowerBackend;
class TApiTokens;
class TLogActions;
class TLogger;
class TLoginThrottle;
class TManualPowerActions;
class TPageContext;
class TProgrammedSwitch;
class TResourceManager;
class TSettings;
class TSwitchChanges;
class TSwitchEngine;
class TSwitchTexts;
class TWakeScheduleActions;
class TWebServer;
struct TApiCall;
struct TNextDue;

// What the API works with; every member must outlive it.
struct TJsonApiLinks {
  TSwitchEngine& m_Engine;
  TSwitchChanges& m_Changes;  // the pages' saves and deletes
  TManualPowerActions& m_PowerActions;
  const TSettings& m_Settings;  // sleep hibernates? countdown? new switches synchronised?
  TLogActions& m_Log;           // the texts of the event log
  const TSwitchTexts& m_Texts;  // the dashboard's next due texts
  TApiTokens& m_Tokens;
  // Failed authentications count with the failed log-ins of the pages.
  TLoginThrottle& m_Throttle;
  const IPowerBackend& m_Power;
  const TResourceManager& m_Resources;
  TLogger& m_Logger;
  std::string m_Version;
  std::string m_HostName;
  std::function<std::chrono::milliseconds()> m_Uptime;
  // The other computers of the peer network.
  std::function<std::vector<TKnownComputer>()> m_Computers;
  // Wake-on-LAN of a peer, a listed device or a MAC address.
  std::function<TWakeOutcome(const std::string& target, const std::string& origin)> m_WakeOnLan;
  TWakeScheduleActions& m_WakeSchedule;  // the wake-up schedule
  const TClock& m_Clock = TClock::System();
};

// The JSON API under /nodrix/api/v1/ (the routes of ApiRoutes.h): the
// status, the switches, the power actions, the event log, the other
// computers of the peer network and the tokens, for scripts and other
// programs. Requests carry "Authorization: Bearer <token>" and nothing else
// (no cookie, so no other site can make a browser send one); bodies are
// JSON objects of at most 64 KiB. Every answer is JSON with "Cache-Control:
// no-store"; every failure is {"error": {"code", "message"[, "field"]}}
// with its status.
//
// Threading: requests run on any request thread; the state they change
// guards itself.
class TJsonApi {
 public:
  static constexpr size_t kMaxBodyBytes = 64 * 1024;
  static constexpr int kMaxEvents = 1000;
  static constexpr int kDefaultEvents = 50;

  explicit TJsonApi(TJsonApiLinks links);

  // Registers every route; the paths need no log-in of the pages.
  void Register(TWebServer& server);

 private:
  void Handle(TPageContext& context);
  // The name of the token's owner; throws TApiError 401 or 429.
  std::string Authenticate(TPageContext& context);

  TJSONObjectPtr GetStatus(TApiCall& call);
  TJSONObjectPtr ListSwitches(TApiCall& call);
  TJSONObjectPtr CreateSwitch(TApiCall& call);
  TJSONObjectPtr GetSwitch(TApiCall& call);
  TJSONObjectPtr ReplaceSwitch(TApiCall& call);
  TJSONObjectPtr DeleteSwitch(TApiCall& call);
  TJSONObjectPtr StartAction(TApiCall& call);
  TJSONObjectPtr CancelAction(TApiCall& call);
  TJSONObjectPtr ListEvents(TApiCall& call);
  TJSONObjectPtr ListPeers(TApiCall& call);
  TJSONObjectPtr WakeOnLan(TApiCall& call);
  TJSONObjectPtr ListTokens(TApiCall& call);
  TJSONObjectPtr CreateToken(TApiCall& call);
  TJSONObjectPtr DeleteToken(TApiCall& call);
  TJSONObjectPtr GetWake(TApiCall& call);
  TJSONObjectPtr ReplaceWake(TApiCall& call);

  // The switch as answers show it, with "nextDue".
  TJSONObjectPtr SwitchJson(const TProgrammedSwitch& programmedSwitch,
                            const std::map<int64_t, TNextDue>& nextDue) const;
  // Stores a switch read from the body (id -1: a new one) as the editor does.
  TJSONObjectPtr Save(TApiCall& call, int64_t id);
  int64_t SwitchId(const TApiCall& call) const;
  bool SleepHibernates() const;

  TJsonApiLinks m_Links;
};
