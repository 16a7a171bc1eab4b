#include "helper/QtTestApplication.h"

#include <QApplication>
#include <cstdlib>

#include "foundation/runtime/NoDestructor.h"

QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "helper_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's caches would be torn down in no particular order
  // with the other statics at exit.
  static TNoDestructor<QApplication> application = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return TNoDestructor<QApplication>(argc, argv);
  }();
  return *application;
}

// Read by the leak checker of sanitizer builds. fontconfig, under Qt's font
// database, keeps caches that it frees only when asked at exit, and Qt
// never asks; QtDBus frees its bus connections with the application, which
// these tests never destroy.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libQt6DBus.so\n";
}
