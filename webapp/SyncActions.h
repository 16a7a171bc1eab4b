#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "webapp/ComputerState.h"

class TConfiguration;
class TEventLog;
class TLogActions;
class TPageContext;
class TProgrammedSwitchList;
class TResourceManager;
class TSettings;
class TSwitchEngine;
class TSwitchTexts;
class TSyncManager;
struct TSyncPeer;
class TWebApplicationContext;
class TWebServer;

// What the pages hand on to the peer network.
class ISyncLink {
 public:
  virtual ~ISyncLink() = default;
  // The switch list changed here.
  virtual void SwitchesChanged() = 0;
  // The settings were saved here; the synchronisation flags follow them.
  virtual void SettingsSaved(const TSettings& settings) = 0;
  // A strong pass phrase is stored.
  virtual bool HasPassPhrase() const = 0;
  // Stored in the configuration and used at once; the caller checked its
  // strength.
  virtual void SetPassPhrase(const std::string& passPhrase) = 0;
};

// A computer of the peer network as the dashboard and the API list it.
struct TKnownComputer {
  std::string m_Id;
  std::string m_Name;
  std::string m_Address;                    // the host of its preferred end point
  bool m_Online = false;                    // its last check answered
  TDateTime m_LastSeen = 0;                 // 0 = never
  TComputerState m_State;                   // as it last told; empty while offline
  std::vector<std::string> m_MacAddresses;  // as it advertised them, to wake it
};

// What the synchronisation's page side works with; every member must
// outlive it.
struct TSyncActionsLinks {
  TSyncManager& m_Sync;
  TSettings& m_Settings;
  TSwitchEngine& m_Engine;
  TEventLog& m_EventLog;
  TConfiguration& m_Config;  // nodrix.cfg: the pass phrase
  std::string m_ConfigPath;
  const TResourceManager& m_Resources;
  const TLogActions& m_Log;  // the time stamp texts of the tables
  const TSwitchTexts& m_Texts;
  std::string m_Version;  // the running program's version
  const TClock& m_Clock = TClock::System();
};

// The synchronisation as the pages see it: "syncStatus", "getDiagnostics"
// (the peer table), "resetSync", "loadTestSync"; what arrives from peers
// (switches, a newly found peer); and what a local change of the switches
// hands on to the peers.
//
// Threading: any request or synchronisation thread; the manager, the
// engine and the settings guard themselves.
class TSyncActions : public ISyncLink {
 public:
  static constexpr int kMinTestPeers = 100;
  // Kept out of the synchronised settings: each computer is given it.
  static constexpr const char* kPassPhraseKey = "sync.passphrase";

  explicit TSyncActions(TSyncActionsLinks links);

  // Registers the four actions, and "_sync" and "_peer" of the manager.
  void Register(TWebServer& server, TWebApplicationContext& application);
  // Hands the manager the pass phrase, the settings and the switch list and
  // starts it on the server, which serves by now.
  void StartSync(TWebServer& server);

  // {"syncEnabled": false}, or with "status" ("synced", "syncing", "error")
  // and "msg".
  TJSONObjectPtr SyncStatus(int language) const;
  // {"n": count, "l": [peers, oldest contact first]}.
  TJSONObjectPtr PeerTable(int language) const;
  // Every peer of the registry, by name.
  std::vector<TKnownComputer> Computers() const;
  // The dashboard's "computers": [{"id", "name", "address", "online",
  // "wake" (offline, and it told its MAC addresses), "lastSeen" (as the
  // log's tables write it), and texts "pending" and "next" when it told of
  // them}].
  TJSONObjectPtr ComputerList(int language) const;
  // At least kMinTestPeers made-up peers.
  void LoadTestPeers(int64_t count);

  // Pushed to the peers when switches are synchronised.
  void SwitchesChanged() override;
  void SettingsSaved(const TSettings& settings) override;
  bool HasPassPhrase() const override;
  void SetPassPhrase(const std::string& passPhrase) override;
  void SwitchesReceived(const TProgrammedSwitchList& switches, const TSyncPeer& from);
  void PeerFound(const TSyncPeer& peer);

 private:
  // The text of resourceId ({1} action, {2} due time, {3} switch).
  std::string ComingActionText(const char* resourceId, const TComingAction& coming,
                               int language) const;

  TSyncActionsLinks m_Links;
};
