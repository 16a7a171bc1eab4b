#include "service/Program.h"

#include <cstdio>
#include <cstdlib>

#include "config/DataFiles.h"
#include "config/DataFolderLock.h"
#include "desktop/Actors.h"
#include "foundation/io/PassPhrase.h"
#include "foundation/logging/LogManager.h"
#include "foundation/misc/Diagnostics.h"
#include "platform/PlatformFolderMonitor.h"
#include "platform/PlatformServiceHost.h"
#include "service/NodrixService.h"
#include "service/ServiceInstallation.h"
#include "service/StopDeadline.h"

namespace {

TServiceInstallation Installation(const TServiceOptions& options) {
  const std::string program = ExecutablePath();
  return NodrixInstallation(options, program, DefaultHelperPath(program));
}

// The unit lets the service write only its own folders, so a data folder
// outside its state folder must exist before the first start.
std::string Install(const TServiceOptions& options) {
  const TServiceInstallation installation = Installation(options);
  if (!installation.m_WritablePaths.empty()) {
    PrepareDataFolder(options.m_DataDir);
  }
  return InstallService(installation);
}

// One line on standard output once the service runs, for whoever started it
// by hand (the journal keeps it too).
void AnnounceRunning(const TServiceOptions& options, int webPort, int httpsPort) {
  std::string web = "no web interface (see the log)";
  if (webPort > 0) {
    web = "web interface http://127.0.0.1:" + std::to_string(webPort) + "/nodrix";
  }
  if (httpsPort > 0) {
    web += " and https://127.0.0.1:" + std::to_string(httpsPort) + "/nodrix";
  }
  std::printf(
      "nodrix is running: data folder %s, power actions %s, %s; stop it with Ctrl+C or "
      "SIGTERM\n",
      options.m_DataDir.c_str(), PowerModeName(options.m_PowerMode), web.c_str());
  std::fflush(stdout);
}

// The process's log manager is created by the first request for a logger
// and takes the settings made by then: so these come before anything that
// logs. It reads "log.properties" from the data folder and follows its
// changes through the platform's folder monitor.
void SetUpLogging(const TServiceOptions& options) {
  TLogManager::SetDefaultConfigPath(options.m_DataDir);
  TLogManager::SetFolderMonitorFactory(CreateFolderMonitor);
}

int RunService(TServiceOptions options) {
  if (options.m_WebDir.empty()) {
    options.m_WebDir = DefaultWebDir(ExecutablePath());
  }
  // The host first: it takes the stop signals before any thread exists.
  std::unique_ptr<IServiceHost> host = CreateServiceHost();
  try {
    PrepareDataFolder(options.m_DataDir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nodrix: cannot create the data folder %s: %s\n",
                 options.m_DataDir.c_str(), e.what());
    return 1;
  }
  // One service per data folder; nodrixctl does not write while it is held.
  TDataFolderLock folderLock(options.m_DataDir);
  if (!folderLock.TryAcquire()) {
    if (folderLock.InUse()) {
      std::fprintf(stderr, "nodrix: the data folder %s is in use by another nodrix (%s)\n",
                   options.m_DataDir.c_str(), folderLock.Path().c_str());
    } else {
      std::fprintf(stderr, "nodrix: cannot use the data folder %s: %s: %s\n",
                   options.m_DataDir.c_str(), folderLock.Path().c_str(),
                   folderLock.Error().c_str());
    }
    return 1;
  }
  SetUpLogging(options);
  TNodrixService service(options);
  service.ServiceCreate();
  TStopDeadline deadline(TStopDeadline::kStopBudget, [&service] {
    const std::string text = "Stop took longer than " +
                             std::to_string(TStopDeadline::kStopBudget.count()) +
                             " s; ending the process";
    service.Logger().fatal(text);
    std::fprintf(stderr, "nodrix: %s\n", text.c_str());
    std::_Exit(1);
  });
  auto start = [&] {
    const bool started = service.ServiceStart();
    if (started) {
      AnnounceRunning(options, service.WebPort(), service.HttpsPort());
    }
    return started;
  };
  const int code = host->Run({start,
                              [&] {
                                deadline.Arm();
                                service.ServiceStop();
                              },
                              [&] {
                                deadline.Arm();
                                service.ServiceShutdown();
                              }},
                             service.Logger());
  // Without a log.properties the reason would otherwise be seen nowhere.
  if (!service.StartError().empty()) {
    std::fprintf(stderr, "nodrix: Unable to start service: %s\n", service.StartError().c_str());
  }
  service.ServiceDestroy();
  // The actor threads serve the whole process; they end with it.
  TActors::Instance().Shutdown();
  return code;
}

}  // namespace

int RunNodrix(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  const TServiceEnvironment environment{variable("NODRIX_POWER"), variable(kKeyFileEnvironment),
                                        variable("RUNTIME_DIRECTORY"), DefaultDataDir()};
  TServiceOptions options;
  std::string error;
  if (!ParseCommandLine(arguments, environment, options, error)) {
    std::fprintf(stderr, "nodrix: %s\n\n%s", error.c_str(), UsageText());
    return 2;
  }
  try {
    switch (options.m_Command) {
      case TServiceCommand::scHelp:
        std::fputs(UsageText(), stdout);
        return 0;
      case TServiceCommand::scVersion:
        std::printf("nodrix %s\n", TDiagnostics::GetBuildVersion().c_str());
        return 0;
      case TServiceCommand::scInstall:
        std::puts(Install(options).c_str());
        return 0;
      case TServiceCommand::scUninstall:
        std::puts(UninstallService(Installation(options)).c_str());
        return 0;
      case TServiceCommand::scRun:
        break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nodrix: %s\n", e.what());
    return 1;
  }
  return RunService(options);
}
