// webserver-demo --port N --docroot DIR [--data-dir DIR]
// Serves the demo application (tests and load measurements only). Prints the
// port it listens on as the first line of standard output and runs until
// SIGINT or SIGTERM.
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/i18n/ResourceManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/CommandLine.h"
#include "webserver/WebServer.h"
#include "webserver/demo/DemoApplication.h"

namespace {

struct TDemoOptions {
  int m_Port = 0;
  std::string m_DocRoot;
  std::string m_DataDir;
};

// False (with the reason in error) for anything but the three options.
bool ParseOptions(const std::vector<std::string>& arguments, TDemoOptions& options,
                  std::string& error) {
  for (size_t i = 0; i < arguments.size() && error.empty(); ++i) {
    std::string value;
    if (TakeCommandLineOption(arguments, i, "--port", value, error)) {
      options.m_Port = error.empty() ? std::stoi(value) : 0;
    } else if (TakeCommandLineOption(arguments, i, "--docroot", value, error)) {
      options.m_DocRoot = value;
    } else if (TakeCommandLineOption(arguments, i, "--data-dir", value, error)) {
      options.m_DataDir = value;
    } else {
      error = "unknown argument " + arguments[i];
    }
  }
  if (error.empty() && options.m_DocRoot.empty()) {
    error = "--docroot is missing";
  }
  return error.empty();
}

}  // namespace

int main(int argc, char** argv) {
  TDemoOptions options;
  std::string error;
  try {
    ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error);
  } catch (const std::exception&) {
    error = "--port needs a number";
  }
  if (!error.empty()) {
    std::cerr << error << "\nusage: webserver-demo --port N --docroot DIR [--data-dir DIR]\n";
    return 2;
  }
  // A shell starts background jobs with SIGINT ignored, and an ignored signal
  // never reaches sigwait.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // threads started below inherit it

  // At the level a deployed server logs on: trace lines would only be built
  // to be dropped, as the demo has no log handler.
  TLogger::GetLogger("http", true)->SetLevel(TLevel::INFO());
  TWebServer server(TResourceManager::Instance());
  server.SetPort(options.m_Port);
  server.SetIp("127.0.0.1");
  server.SetDocumentsRootPath(options.m_DocRoot);
  TDemoApplication application(
      server, options.m_DataDir.empty() ? "" : options.m_DataDir + "/sessions.dat");
  if (!server.Start()) {
    std::cerr << "cannot listen on port " << options.m_Port << "\n";
    return 1;
  }
  std::cout << server.GetListeningPort() << std::endl;
  int signal = 0;
  sigwait(&stopSignals, &signal);
  application.ReleasePolls();
  server.Stop();
  return 0;
}
