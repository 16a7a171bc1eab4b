// Xlib's macros (None, Bool, Status) clash with Qt: this unit includes no Qt.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include "helper/DesktopIdleSources.h"
#include "helper/IdleSource.h"

namespace {

class TX11IdleSource : public IIdleSource {
 public:
  // The display stays open for the object's whole life. m_Info is allocated only when the display
  // opens and the screen saver extension answers, so a missing display or extension leaves it
  // null.
  TX11IdleSource() : m_Display(XOpenDisplay(nullptr)) {
    int eventBase = 0;
    int errorBase = 0;
    if (m_Display != nullptr && XScreenSaverQueryExtension(m_Display, &eventBase, &errorBase)) {
      m_Info = XScreenSaverAllocInfo();
    }
  }
  ~TX11IdleSource() override {
    if (m_Info != nullptr) {
      XFree(m_Info);
    }
    if (m_Display != nullptr) {
      XCloseDisplay(m_Display);
    }
  }
  // Copying is deleted because the destructor frees both pointers, and a copy would free them a
  // second time.
  TX11IdleSource(const TX11IdleSource&) = delete;
  TX11IdleSource& operator=(const TX11IdleSource&) = delete;

  std::string Name() const override { return "X11 screen saver extension"; }

  // A null m_Info, or a query that returns 0, gives no value rather than a guess. Otherwise each
  // call refreshes m_Info and passes its idle field through ClampIdleMillis.
  std::optional<uint32_t> IdleMillis() override {
    if (m_Info == nullptr ||
        XScreenSaverQueryInfo(m_Display, DefaultRootWindow(m_Display), m_Info) == 0) {
      return std::nullopt;
    }
    return ClampIdleMillis(m_Info->idle);
  }

 private:
  Display* m_Display;
  XScreenSaverInfo* m_Info = nullptr;
};

}  // namespace

std::unique_ptr<IIdleSource> CreateX11IdleSource() {
  return std::make_unique<TX11IdleSource>();
}
