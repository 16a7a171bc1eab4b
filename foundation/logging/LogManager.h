#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/logging/FolderMonitor.h"
#include "foundation/logging/LogHandler.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/TextCase.h"

// Owns the loggers and the handlers ("appenders") made from "log.properties",
// and applies that file again whenever it changes on disk.
//
// After every load each configured logger writes each record exactly once to
// each appender its line names: the handler lists are replaced, never added
// to, and a logger that the new file no longer names loses its appenders.
// A bad file never raises: blank logger names, unknown levels, missing
// appenders and unwritable files are reported through the affected logger
// (or on standard error when that logger would not write a warning anywhere)
// and the rest of the file is applied.
//
// Until a "log.properties" has been read, every logger writes its warnings
// and worse to standard error (the journal of a service), so that a run
// without one still shows what went wrong; from the first file on, the file
// alone decides.
class TLogConfigFile;

class TLogManager {
 public:
  static constexpr const char* kConfigFileName = "log.properties";

  // The process's manager, created on first use.
  static TLogManager& Instance();
  // Before the first logger is requested: the path whose folder holds
  // "log.properties" (the service passes its data folder with a trailing
  // "/"), and where folder monitors come from. Without a path no
  // configuration is read; without a factory changes are not followed.
  static void SetDefaultConfigPath(const std::string& path);
  static void SetFolderMonitorFactory(TFolderMonitorFactory factory);

  TLogManager(std::string configPath, std::unique_ptr<IFolderMonitor> monitor);
  ~TLogManager();
  TLogManager(const TLogManager&) = delete;
  TLogManager& operator=(const TLogManager&) = delete;

  TLogger* getLogger(const std::string& name) const;
  TLogger* GetLogger(const std::string& name, bool forceCreate);

  std::string GetConfigPath() const;
  // Follows changes in the new folder; does not read the file again.
  void SetConfigPath(const std::string& path);
  // The folder of the config path with a trailing "/", or empty.
  std::string GetConfigFolder() const;

  // Called by the folder monitor; reloads when "log.properties" changed.
  void OnConfigChanged(const std::string& fileName);
  // Reads the file and applies it.
  void LoadConfiguration(const std::string& file);

  // How long a change settles before it is read (editors write in steps).
  void SetReloadDelayMsForTesting(int milliseconds) { m_ReloadDelayMs = milliseconds; }

 private:
  struct TFileStamp {
    int64_t m_Size = -1;
    int64_t m_LastModified = 0;
    bool operator==(const TFileStamp&) const = default;
  };
  struct TConfigProblem {
    TLogger* m_Logger;
    std::string m_Text;
  };

  static TFileStamp StampOf(const std::string& file);
  void WatchConfigFolder(const std::string& folder);
  std::vector<TLogHandler*> ResolveAppenders(const TLogConfigFile& config,
                                             const std::string& appenderList, TLogger& logger,
                                             std::vector<TConfigProblem>& problems)
      NODRIX_REQUIRES(m_ConfigFileCS);
  TLogHandler* CreateAppender(const std::string& id, const std::string& type,
                              const std::string& file, TLogger& logger,
                              std::vector<TConfigProblem>& problems)
      NODRIX_REQUIRES(m_ConfigFileCS);
  std::string ResolveLogFile(const std::string& file) const;
  static void Report(const std::vector<TConfigProblem>& problems);
  // After the first file that could be read: loggers it does not name lose
  // the fallback, and new loggers start without it.
  void EndFallback(const std::set<TLogger*>& configured);

  // Declared before the loggers, which point at it.
  TLogConsoleHandler m_Fallback{TLevel::WARNING()};

  mutable TMutex m_LoggersLock;
  std::map<std::string, std::unique_ptr<TLogger>, TCaseInsensitiveLess> m_Loggers
      NODRIX_GUARDED_BY(m_LoggersLock);
  bool m_Configured NODRIX_GUARDED_BY(m_LoggersLock) = false;  // a file has been read

  // Held while a configuration is applied; reloads never overlap.
  TMutex m_ConfigFileCS;
  std::map<std::string, std::unique_ptr<TLogHandler>, TCaseInsensitiveLess> m_Appenders
      NODRIX_GUARDED_BY(m_ConfigFileCS);
  std::set<TLogger*> m_ConfiguredLoggers NODRIX_GUARDED_BY(m_ConfigFileCS);
  TFileStamp m_ConfigFileStamp NODRIX_GUARDED_BY(m_ConfigFileCS);

  mutable TMutex m_ConfigPathLock;
  std::string m_ConfigPath NODRIX_GUARDED_BY(m_ConfigPathLock);
  std::atomic<int> m_ReloadDelayMs{500};  // read on the monitor thread

  // Declared last: destroyed first, so no change is delivered to a manager
  // that is being torn down.
  std::unique_ptr<IFolderMonitor> m_ConfigMonitor;
};
