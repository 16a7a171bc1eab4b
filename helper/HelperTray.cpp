/*
 * Builds the tray icon and its menu once, with texts from the resource manager in one language.
 * After that it only redraws the icon and tooltip when the service's state changes, or shows the
 * welcome balloon.
 */
#include "helper/HelperTray.h"

#include "foundation/i18n/ResourceManager.h"
#include "helper/NodrixIcon.h"

namespace {

constexpr int kBalloonMs = 15000;

}  // namespace

THelperTray::THelperTray(const TResourceManager& resources, int language,
                         std::function<void()> onOpen, std::function<void()> onAbout)
    : m_Resources(resources), m_Language(language) {
  // Used only while the constructor runs, so capturing by reference is enough.
  auto text = [&](const char* id) {
    return QString::fromStdString(resources.GetString(id, language));
  };
  QAction* open = m_Menu.addAction(text("form.helper.menu.open"), onOpen);
  m_Menu.setDefaultAction(open);
  m_Menu.addSeparator();
  m_Menu.addAction(text("form.helper.menu.about"), onAbout);
  m_Icon.setContextMenu(&m_Menu);
  // Only a double click calls onOpen; a single click or any other reason does nothing here.
  connect(&m_Icon, &QSystemTrayIcon::activated, this,
          [onOpen](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) {
              onOpen();
            }
          });
  // m_Running starts at -1, so this first call always sets the picture and the "not running"
  // tooltip.
  SetServiceRunning(false);
  m_Icon.show();
}

void THelperTray::SetServiceRunning(bool running) {
  // -1 never equals 0 or 1; after the first call, repeated reports of the same state change
  // nothing.
  if (m_Running == static_cast<int>(running)) {
    return;
  }
  m_Running = running;
  m_Icon.setIcon(NodrixIcon(running));
  m_Icon.setToolTip(QString::fromStdString(
      m_Resources.GetString(running ? "err.service.on" : "err.service.off", m_Language)));
}

void THelperTray::ShowWelcome() {
  m_Icon.showMessage(
      QString::fromStdString(m_Resources.GetString("form.helper.balloon.title", m_Language)),
      QString::fromStdString(m_Resources.GetString("form.helper.balloon.text", m_Language)),
      QSystemTrayIcon::Information, kBalloonMs);
}
