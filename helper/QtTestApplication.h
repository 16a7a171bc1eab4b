#pragma once

class QApplication;

// One application for the whole test program, on Qt's screen-less platform
// unless the environment names another. Call before making any widget.
QApplication& TestApplication();
