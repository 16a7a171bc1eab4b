#pragma once

#include <QIcon>

// The product's picture, a power symbol on a rounded square: blue while the
// service runs, grey while it does not.
QIcon NodrixIcon(bool serviceRunning);
