#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "config/Configuration.h"
#include "foundation/concurrent/TimeSpan.h"
#include "service/CommandLine.h"
#include "service/HelperTimeSettings.h"
#include "service/PortFile.h"

class IInhibitorLocks;
class IPowerBackend;
class TConditionEvaluators;
class TDateTimeSettings;
class TEventLog;
class TFileIOManager;
class ISystemInfo;
class TLogger;
class TMailService;
class TSettings;
class TSwitchEngine;
class TSwitchNotifier;
class TSwitchTexts;
class TSyncManager;
class TTwitterLink;
class TWebApplication;
class TWakeAlarmFile;
class TWakeUpSchedule;
class TWebServer;
struct TMachineProbes;

// The application core: holds every component of the service and creates,
// starts, stops and frees them in a fixed order. The constructor is the
// core's Create and the destructor its Destroy; Stop always runs before the
// destructor, also after a failed Start. All four run on the service thread.
class TWebActionsHandler {
 public:
  explicit TWebActionsHandler(const TServiceOptions& options);
  ~TWebActionsHandler();
  TWebActionsHandler(const TWebActionsHandler&) = delete;
  TWebActionsHandler& operator=(const TWebActionsHandler&) = delete;

  void Start();
  void Stop();

  TEventLog& EventLog() const { return *m_EventLog; }
  TSwitchEngine& SwitchEngine() const { return *m_SwitchEngine; }
  const TDateTimeSettings& TimeSettings() const { return *m_TimeSettings; }
  // The port of the web interface; 0 when it is not served.
  int WebPort() const;
  int HttpsPort() const;

  // Pause between attempts to open an event log file another process holds.
  static void SetEventLogRetryDelayForTesting(std::chrono::milliseconds delay);

 private:
  std::string DataFile(const char* name) const { return m_Options.m_DataDir + name; }
  void LoadConfigurationFile();
  void SetAsideUnreadableConfiguration(const std::string& path);
  void LoadTimeSettings();
  void UpdateVersionList();
  void InitEventLog();
  void LoadEventLogFile(const std::string& path, bool mainFile);
  void CreateMailService();
  void InitMail();
  // The address of the web interface that e-mails name.
  std::string WebAddress() const;
  void CreateSwitchEngine();
  void CreateSyncManager();
  void CreateWebServer();

  // The start-up time, then (from the end of Start) the running time.
  TStopWatch m_InitStopWatch;
  TStopWatch m_StopWatch;  // from Stop to the end of the destructor
  TLogger* m_Logger;       // "server", shared
  const TServiceOptions m_Options;
  TFileIOManager& m_Files;      // the process's data-file manager, keyed by the constructor
  TConfigurationFile m_Config;  // nodrix.cfg
  TSettings& m_Settings;        // the process's settings
  // The date and time notation a helper reported (helper.cfg), for the
  // e-mails; the pages write the notation of each request's language.
  std::unique_ptr<TDateTimeSettings> m_TimeSettings;
  std::unique_ptr<TEventLog> m_EventLog;
  std::unique_ptr<ISystemInfo> m_System;
  // Sends the notices of the switches that act: declared before the engine,
  // freed after it.
  std::unique_ptr<TMailService> m_MailService;
  std::unique_ptr<TSwitchTexts> m_MailSwitchTexts;
  std::unique_ptr<TSwitchNotifier> m_Notifier;
  // What the switch engine works with; declared before it, freed after it.
  // The wake-up schedule sets its alarm before every power off and sleep.
  std::unique_ptr<TWakeAlarmFile> m_WakeAlarm;
  std::unique_ptr<TWakeUpSchedule> m_WakeUp;
  std::unique_ptr<IPowerBackend> m_Power;
  std::unique_ptr<IInhibitorLocks> m_InhibitorLocks;  // programs' block locks on the actions
  std::unique_ptr<TMachineProbes> m_Probes;
  std::unique_ptr<TTwitterLink> m_Twitter;  // the API settings and the linked account
  std::unique_ptr<TConditionEvaluators> m_Evaluators;
  std::unique_ptr<TSwitchEngine> m_SwitchEngine;
  // Its events reach the web application: shut down before that goes.
  std::unique_ptr<TSyncManager> m_SyncManager;
  std::unique_ptr<TWebServer> m_WebServer;
  // Uses the engine, the event log and the power backend; freed before them.
  std::unique_ptr<TWebApplication> m_WebApplication;
  // The served port for the helpers, while the web interface runs.
  TPortFile m_PortFile;
  // helper.cfg, from the helpers' start reports.
  THelperTimeSettingsStore m_HelperTimeSettings;
};
