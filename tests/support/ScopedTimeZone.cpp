/*
 * Remembers any existing TZ, sets the given one and calls tzset so the C library rereads it. The
 * destructor restores the old TZ, or removes it, the same way.
 */
#include "tests/support/ScopedTimeZone.h"

#include <cstdlib>
#include <ctime>

TScopedTimeZone::TScopedTimeZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) {
    m_HadZone = true;
    m_OldZone = old;
  }
  setenv("TZ", zone, 1);
  tzset();
}

TScopedTimeZone::~TScopedTimeZone() {
  if (m_HadZone) {
    setenv("TZ", m_OldZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
