#pragma once

#include <QApplication>
#include <cstdlib>

// One application for the whole test program, on Qt's screen-less platform
// unless the environment names another. Call before making any widget.
inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "helper_test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *application;
}
