#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class TResourceManager;

// The tray icon: whether the service runs (picture and tooltip), a menu with
// "Open Nodrix" (also a double click) and "About...", and the welcome
// balloon. The icon appears whenever the desktop has a tray host.
class THelperTray : public QObject {
  Q_OBJECT

 public:
  THelperTray(const TResourceManager& resources, int language, std::function<void()> onOpen,
              std::function<void()> onAbout);

  void SetServiceRunning(bool running);
  void ShowWelcome();

  const QSystemTrayIcon& Icon() const { return m_Icon; }
  const QMenu& Menu() const { return m_Menu; }

 private:
  const TResourceManager& m_Resources;
  const int m_Language;
  QMenu m_Menu;
  QSystemTrayIcon m_Icon;
  int m_Running = -1;  // -1 before the first answer, so that it is always drawn
};
