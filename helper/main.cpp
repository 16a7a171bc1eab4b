#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "foundation/logging/LogManager.h"
#include "helper/HelperApp.h"
#include "helper/HelperOptions.h"
#include "helper/HelperPaths.h"

int main(int argc, char* argv[]) {
  // Answered before Qt looks for a display.
  if (std::optional<std::string> text = HelperInfoText({argv + 1, argv + argc})) {
    std::cout << *text;
    return 0;
  }
  // The helper has no data folder of its own: its "log.properties" (and the
  // log files it names) live in the user's configuration folder. Set before
  // anything asks for a logger: the first request creates the log manager.
  TLogManager::SetDefaultConfigPath(
      UserConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")).string() + "/");
  QApplication application(argc, argv);  // takes Qt's own arguments out
  application.setQuitOnLastWindowClosed(false);
  std::vector<std::string> args;
  for (const QString& arg : application.arguments().mid(1)) {
    args.push_back(arg.toStdString());
  }
  THelperOptions options;
  std::string error;
  if (!ParseHelperOptions(args, options, error)) {
    std::cerr << "NodrixHelper: " << error << "\n" << HelperUsageText();
    return 2;
  }
  const std::string programFolder = QCoreApplication::applicationDirPath().toStdString();
  if (options.m_Open) {
    return OpenWebInterface(DiscoverServicePort(options), programFolder) ? 0 : 1;
  }
  THelperApp helper(options, programFolder);
  return application.exec();
}
