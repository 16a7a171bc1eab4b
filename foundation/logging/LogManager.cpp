/*
 * Turns log.properties into loggers and shared handlers, and keeps the process-wide manager. A
 * load stamps the file, parses it through TLogConfigFile, resolves each logger's level and
 * appender list, making each handler once per id, then switches all handler lists over and reports
 * problems after releasing the lock. OnConfigChanged, called by the folder monitor, reloads only
 * when the file's size or write time differs from the last stamp. Loggers use the console fallback
 * until a first readable file; m_ConfigFileCS is taken before m_LoggersLock.
 */
#include "foundation/logging/LogManager.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "foundation/logging/Properties.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/NoDestructor.h"
#include "foundation/runtime/Runtime.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLoggerPrefix = "log.logger.";
constexpr std::string_view kAppenderPrefix = "log.appender.";

// Read once, when the process manager is first created; later changes to these defaults do not
// reach an existing manager.
struct TProcessDefaults {
  TMutex m_Lock;
  std::string m_ConfigPath NODRIX_GUARDED_BY(m_Lock);
  TFolderMonitorFactory m_Monitors NODRIX_GUARDED_BY(m_Lock);
};

TProcessDefaults& ProcessDefaults() {
  static TNoDestructor<TProcessDefaults> defaults;
  return *defaults;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace

// The loggers and appenders that one read of "log.properties" describes, in
// file order. Values have passed through the environment's substitution.
class TLogConfigFile {
 public:
  struct TConfigLogger {
    std::string m_Id;
    std::string m_Level;
    std::string m_Appenders;
  };
  struct TConfigAppender {
    std::string m_Id;
    std::string m_Value;  // the appender type
    TProperties m_Properties;
  };

  explicit TLogConfigFile(const TProperties& properties) {
    for (int i = 0; i < properties.Count(); ++i) {
      Add(properties.GetKey(i), TEnvironment::Global().ApplyProperties(properties.GetItem(i)));
    }
  }

  const std::vector<TConfigLogger>& Loggers() const { return m_Loggers; }

  const TConfigAppender* FindAppender(const std::string& id) const {
    for (const auto& appender : m_Appenders) {
      if (SameText(appender.m_Id, id)) {
        return &appender;
      }
    }
    return nullptr;
  }

 private:
  // For log.appender.main.file = x the id is main and property file becomes x; log.appender.main
  // alone sets the type.
  void Add(const std::string& key, const std::string& value) {
    if (StartsWithText(key, kLoggerPrefix)) {
      AddLogger(key.substr(kLoggerPrefix.size()), value);
    } else if (StartsWithText(key, kAppenderPrefix)) {
      const std::string rest = key.substr(kAppenderPrefix.size());
      const auto dot = rest.find('.');
      TConfigAppender& appender = AppenderEntry(rest.substr(0, dot));
      if (dot == std::string::npos) {
        appender.m_Value = value;
      } else {
        appender.m_Properties.SetValue(rest.substr(dot + 1), value);
      }
    }
  }

  // "LEVEL, id1, id2": a value without an appender list is ignored.
  void AddLogger(const std::string& name, const std::string& value) {
    // INFO, main, file gives level INFO and the list " main, file"; INFO and INFO, are dropped
    // because no list follows the first comma.
    const auto comma = value.find(',');
    if (comma == std::string::npos || comma + 1 == value.size()) {
      return;
    }
    m_Loggers.push_back({name, value.substr(0, comma), value.substr(comma + 1)});
  }

  TConfigAppender& AppenderEntry(const std::string& id) {
    for (auto& appender : m_Appenders) {
      if (SameText(appender.m_Id, id)) {
        return appender;
      }
    }
    m_Appenders.push_back({id, "", {}});
    return m_Appenders.back();
  }

  std::vector<TConfigLogger> m_Loggers;
  std::vector<TConfigAppender> m_Appenders;
};

namespace {

// The defaults are copied and the monitor made under the lock, and the manager is built after the
// lock is released.
TLogManager& CreateProcessManager() {
  std::string path;
  std::unique_ptr<IFolderMonitor> monitor;
  {
    TProcessDefaults& defaults = ProcessDefaults();
    TMutexLock lock(defaults.m_Lock);
    path = defaults.m_ConfigPath;
    monitor = defaults.m_Monitors ? defaults.m_Monitors() : nullptr;
  }
  static TNoDestructor<TLogManager> manager(path, std::move(monitor));
  return *manager;
}

}  // namespace

TLogManager& TLogManager::Instance() {
  static TLogManager& manager = CreateProcessManager();
  return manager;
}

void TLogManager::SetDefaultConfigPath(const std::string& path) {
  TProcessDefaults& defaults = ProcessDefaults();
  TMutexLock lock(defaults.m_Lock);
  defaults.m_ConfigPath = path;
}

void TLogManager::SetFolderMonitorFactory(TFolderMonitorFactory factory) {
  TProcessDefaults& defaults = ProcessDefaults();
  TMutexLock lock(defaults.m_Lock);
  defaults.m_Monitors = std::move(factory);
}

TLogManager::TLogManager(std::string configPath, std::unique_ptr<IFolderMonitor> monitor)
    : m_ConfigPath(std::move(configPath)), m_ConfigMonitor(std::move(monitor)) {
  const std::string folder = GetConfigFolder();
  // Without a folder nothing is watched or read, and every logger keeps the fallback.
  if (folder.empty()) {
    return;
  }
  // Watched before the file is read, and also while there is none: a file
  // written later, or changed meanwhile, applies at once.
  WatchConfigFolder(folder);
  if (fs::exists(folder + kConfigFileName)) {
    LoadConfiguration(folder + kConfigFileName);
  }
}

TLogManager::~TLogManager() {
  // Stop change notifications before anything they touch goes away.
  m_ConfigMonitor.reset();
}

TLogger* TLogManager::getLogger(const std::string& name) const {
  TMutexLock lock(m_LoggersLock);
  auto it = m_Loggers.find(name);
  return it == m_Loggers.end() ? nullptr : it->second.get();
}

TLogger* TLogManager::GetLogger(const std::string& name, bool forceCreate) {
  TMutexLock lock(m_LoggersLock);
  auto it = m_Loggers.find(name);
  if (it != m_Loggers.end()) {
    return it->second.get();
  }
  // A name that trims to nothing is never created; a found logger is returned whatever forceCreate
  // says.
  if (!forceCreate || Trim(name).empty()) {
    return nullptr;
  }
  TLogger* logger = m_Loggers.emplace(name, std::make_unique<TLogger>(name)).first->second.get();
  // Read under the same lock EndFallback takes, so a logger created during a first load either
  // starts without the fallback or is stripped of it there.
  if (!m_Configured) {
    logger->setHandlers({&m_Fallback});
  }
  return logger;
}

std::string TLogManager::GetConfigPath() const {
  TMutexLock lock(m_ConfigPathLock);
  return m_ConfigPath;
}

std::string TLogManager::GetConfigFolder() const {
  const std::string path = GetConfigPath();
  // For /srv/data/app.conf the folder is /srv/data/; a path without a slash has no folder.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void TLogManager::SetConfigPath(const std::string& path) {
  // Taken before the change, so the new folder is watched only when it differs and is not empty.
  const std::string oldFolder = GetConfigFolder();
  {
    TMutexLock lock(m_ConfigPathLock);
    m_ConfigPath = path;
  }
  const std::string newFolder = GetConfigFolder();
  if (newFolder != oldFolder && !newFolder.empty()) {
    WatchConfigFolder(newFolder);
  }
}

void TLogManager::WatchConfigFolder(const std::string& folder) {
  if (m_ConfigMonitor) {
    m_ConfigMonitor->Watch(folder,
                           [this](const std::string& fileName) { OnConfigChanged(fileName); });
  }
}

TLogManager::TFileStamp TLogManager::StampOf(const std::string& file) {
  std::error_code ec;
  TFileStamp stamp;
  // A file that cannot be sized gets size -1 and time 0, so its stamp differs from any readable
  // file's.
  const auto size = fs::file_size(file, ec);
  if (ec) {
    return stamp;
  }
  stamp.m_Size = static_cast<int64_t>(size);
  stamp.m_LastModified = fs::last_write_time(file, ec).time_since_epoch().count();
  return stamp;
}

void TLogManager::OnConfigChanged(const std::string& fileName) {
  // Other files in the folder are ignored, and so is a deleted config file: the last applied
  // configuration stays.
  if (fileName != kConfigFileName) {
    return;
  }
  const std::string file = GetConfigFolder() + kConfigFileName;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    return;
  }
  {
    TMutexLock lock(m_ConfigFileCS);
    // Equal size and write time mean this content was already loaded, so repeated notifications
    // for one save load once.
    if (StampOf(file) == m_ConfigFileStamp) {
      return;
    }
  }
  // Waits without holding a lock so the writer can finish; LoadConfiguration stamps the file again
  // after the wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(m_ReloadDelayMs));
  LoadConfiguration(file);
}

void TLogManager::LoadConfiguration(const std::string& file) {
  std::vector<TConfigProblem> problems;
  {
    TMutexLock lock(m_ConfigFileCS);
    // Stamped before reading, so a save made during the read leaves a different stamp and its
    // notification reloads.
    m_ConfigFileStamp = StampOf(file);
    TProperties properties;
    bool read = true;
    try {
      properties.LoadFile(file);
    } catch (const std::exception& e) {
      // The unread file is reported and parsed as empty; read stays false, so the fallback is not
      // ended.
      read = false;
      problems.push_back({nullptr, std::string("cannot read ") + file + ": " + e.what()});
    }
    const TLogConfigFile config(properties);

    // Resolve everything first, then switch every logger over in one pass.
    std::vector<std::pair<TLogger*, std::vector<TLogHandler*>>> plan;
    std::vector<std::pair<TLogger*, const TLevel*>> levels;
    for (const auto& entry : config.Loggers()) {
      TLogger* logger = GetLogger(entry.m_Id, true);
      if (logger == nullptr) {  // the name is blank
        problems.push_back({nullptr, "entry " + Quoted(std::string(kLoggerPrefix) + entry.m_Id) +
                                         " names no logger; it is skipped"});
        continue;
      }
      const TLevel* level = TLevel::Parse(entry.m_Level);
      // An unknown level skips only the level: the logger still gets its appenders.
      if (level == nullptr) {
        problems.push_back({logger, "unknown level " + Quoted(entry.m_Level) + " for logger " +
                                        Quoted(entry.m_Id) + "; it keeps level " +
                                        logger->GetLevel().Name()});
      }
      levels.emplace_back(logger, level);
      // Appenders are resolved, and new handlers made, before any logger is switched, so no logger
      // runs on a half-applied file.
      plan.emplace_back(logger, ResolveAppenders(config, entry.m_Appenders, *logger, problems));
    }

    std::set<TLogger*> configured;
    // setHandlers replaces the list; when two entries name one logger, differing only in case, the
    // later entry's list wins.
    for (auto& [logger, handlers] : plan) {
      configured.insert(logger);
      logger->setHandlers(std::move(handlers));
    }
    for (const auto& [logger, level] : levels) {
      if (level != nullptr) {
        logger->SetLevel(*level);
      }
    }
    // Loggers named by the previous load but not by this one lose all their appenders.
    for (TLogger* logger : m_ConfiguredLoggers) {
      if (!configured.count(logger)) {
        logger->setHandlers({});
      }
    }
    if (read) {
      EndFallback(configured);
    }
    m_ConfiguredLoggers = std::move(configured);
  }
  // Reported once m_ConfigFileCS is released; a warning is written through the affected logger's
  // handlers.
  Report(problems);
}

void TLogManager::EndFallback(const std::set<TLogger*>& configured) {
  TMutexLock lock(m_LoggersLock);
  // Runs once per manager; later loads only replace the lists of the loggers they name.
  if (m_Configured) {
    return;
  }
  m_Configured = true;
  for (const auto& [name, logger] : m_Loggers) {
    if (!configured.count(logger.get())) {
      logger->setHandlers({});
    }
  }
}

std::vector<TLogHandler*> TLogManager::ResolveAppenders(const TLogConfigFile& config,
                                                        const std::string& appenderList,
                                                        TLogger& logger,
                                                        std::vector<TConfigProblem>& problems) {
  std::vector<TLogHandler*> handlers;
  std::set<std::string, TCaseInsensitiveLess> seen;
  size_t start = 0;
  // For a,,b, the pieces are a, empty, b and empty; start passes the end only after the last
  // piece, so a final empty piece is also looked at.
  while (start <= appenderList.size()) {
    const auto comma = appenderList.find(',', start);
    const std::string id(Trim(std::string_view(appenderList).substr(start, comma - start)));
    start = comma == std::string::npos ? appenderList.size() + 1 : comma + 1;
    // Empty ids and repeats, compared without case, are skipped, so a logger never gets one
    // handler twice.
    if (id.empty() || !seen.insert(id).second) {
      continue;
    }
    const TLogConfigFile::TConfigAppender* appender = config.FindAppender(id);
    if (appender == nullptr || appender->m_Value.empty()) {
      problems.push_back({&logger, "logger " + Quoted(logger.GetName()) + " names appender " +
                                       Quoted(id) + ", which is not defined"});
      continue;
    }
    // A handler already made for this id is reused as it stands; its type and file are not read
    // again.
    if (auto it = m_Appenders.find(id); it != m_Appenders.end()) {
      handlers.push_back(it->second.get());
    } else if (TLogHandler* handler =
                   CreateAppender(id, appender->m_Value, appender->m_Properties.GetValue("file"),
                                  logger, problems)) {
      handlers.push_back(handler);
    }
  }
  return handlers;
}

// Handlers are made once per id and kept for the life of the process. One
// that cannot open its file is not kept, so a later reload tries again.
TLogHandler* TLogManager::CreateAppender(const std::string& id, const std::string& type,
                                         const std::string& file, TLogger& logger,
                                         std::vector<TConfigProblem>& problems) {
  std::unique_ptr<TLogHandler> handler;
  if (SameText(type, "console")) {
    handler = std::make_unique<TLogConsoleHandler>();
  } else if (!SameText(type, "file")) {
    problems.push_back({&logger, "appender " + Quoted(id) + " has unknown type " + Quoted(type)});
    return nullptr;
  } else if (file.empty()) {
    problems.push_back({&logger, "appender " + Quoted(id) + " names no file"});
    return nullptr;
  } else {
    // Opened for appending with the default size limit and copy count, at the path ResolveLogFile
    // gives.
    auto fileHandler = std::make_unique<TLogFileHandler>(ResolveLogFile(file), true);
    if (!fileHandler->HasStream()) {
      problems.push_back({&logger, "cannot open log file " + Quoted(fileHandler->GetFileName()) +
                                       " of appender " + Quoted(id) + ": " +
                                       std::strerror(fileHandler->LastOpenError())});
      return nullptr;
    }
    handler = std::move(fileHandler);
  }
  return m_Appenders.emplace(id, std::move(handler)).first->second.get();
}

std::string TLogManager::ResolveLogFile(const std::string& file) const {
  // The caller has already rejected an empty name, which front needs; app.log under /srv/data/
  // becomes /srv/data/app.log.
  return file.front() == '/' ? file : GetConfigFolder() + file;
}

// Through the affected logger when it would write the warning somewhere;
// otherwise on standard error, so that no problem goes unseen.
void TLogManager::Report(const std::vector<TConfigProblem>& problems) {
  for (const auto& problem : problems) {
    const std::string text = std::string(kConfigFileName) + ": " + problem.m_Text;
    TLogger* logger = problem.m_Logger;
    // A problem without a logger, or whose logger has warnings off or no handlers, goes to
    // standard error.
    if (logger != nullptr && logger->IsWarnEnabled() && !logger->getHandlers().empty()) {
      logger->warn(text);
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
  }
}
