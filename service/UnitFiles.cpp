// Writes the unit and the tray helper's autostart entry of the installed
// programs into a folder, for the packages: the text "nodrix install" writes.
//   nodrix_unit_files FOLDER SERVICE-PROGRAM HELPER-PROGRAM
#include <cstdio>
#include <exception>

#include "config/DataFiles.h"
#include "service/ServiceInstallation.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: nodrix_unit_files FOLDER SERVICE-PROGRAM HELPER-PROGRAM\n", stderr);
    return 2;
  }
  TServiceOptions options;
  options.m_DataDir = kDefaultDataDir;
  options.m_UnitDir = argv[1];
  try {
    InstallService(NodrixInstallation(options, argv[2], argv[3]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nodrix_unit_files: %s\n", e.what());
    return 1;
  }
  return 0;
}
