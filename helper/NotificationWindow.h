#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "helper/Countdown.h"

// The small always-on-top window at the top centre of the screen that names
// the switch, counts down the seconds before it acts and offers Cancel (and
// Snooze while the service allows it). Hidden until the helper shows it for
// an action; hides itself on Cancel or Snooze,
// when the count runs out or when the service went away. User-interface
// thread only.
class TNotificationWindow : public QWidget {
  Q_OBJECT

 public:
  // onCancel runs once per countdown that the user cancels, onSnooze once per
  // countdown the user snoozes.
  TNotificationWindow(const TResourceManager& resources, int language,
                      std::function<void()> onCancel, std::function<void()> onSnooze = nullptr);

  // Shows the countdown for an action of the named switch (see TCountdown::Show).
  void ShowAction(const TSwitchActivation& activation);
  // One second of the countdown; the window's timer calls it.
  void Tick();
  // Each result of the service's status check (see TCountdown::ServiceChecked).
  void ServiceChecked(TServiceCheck check);

  const TCountdown& Countdown() const { return m_Countdown; }
  QPushButton& CancelButton() { return m_Button; }
  QPushButton& SnoozeButton() { return m_SnoozeButton; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Cancel();
  void Snooze();
  void ShowTexts();
  // At the top centre of the primary screen, sized with or without the button.
  void PlaceFor(bool withButton);

  TCountdown m_Countdown;
  const std::function<void()> m_OnCancel;
  const std::function<void()> m_OnSnooze;
  QTimer m_Timer;
  QLabel m_Icon;
  QLabel m_Title;
  QLabel m_SwitchName;
  QLabel m_SubTitle;
  QPushButton m_Button;
  QPushButton m_SnoozeButton;
};
