/*
 * Builds the countdown window and routes events to its TCountdown member. The constructor places
 * every child at TNotificationLayout's fixed rectangles, sets fonts and colours, and wires both
 * buttons and a one-second timer. ShowAction hands the activation to the countdown; when that
 * succeeds it sets which buttons show, places and sizes the window, refreshes the texts and starts
 * the timer. Tick, ServiceChecked, Cancel and Snooze ask the countdown and hide the window on its
 * answer. hideEvent stops the timer and cancels the countdown, so every way of hiding also ends
 * the count.
 */
#include "helper/NotificationWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "helper/NodrixIcon.h"
#include "helper/NotificationLayout.h"

namespace {

using TLayout = TNotificationLayout;

// TRectangle's field order (left, top, width, height) matches QRect's four-int constructor.
QRect ToQRect(const TRectangle& r) {
  return {r.m_Left, r.m_Top, r.m_Width, r.m_Height};
}

// The window's fonts, each followed by a Debian font of the same metrics
// (Liberation Sans for Arial) or, for Tahoma and Segoe UI, of a close look.
QFont PixelFont(const QStringList& families, int pixels) {
  QFont font;
  // With several families Qt falls back along the list when the first is not installed.
  font.setFamilies(families);
  font.setPixelSize(pixels);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// The colour Windows gives to hot-tracked (link) text.
const QColor kHotLight(0, 102, 204);

}  // namespace

// The children are members parented to this window; they are destroyed before the QWidget base,
// which unhooks them from their parent first.
TNotificationWindow::TNotificationWindow(const TResourceManager& resources, int language,
                                         std::function<void()> onCancel,
                                         std::function<void()> onSnooze)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_Countdown(resources, language),
      m_OnCancel(std::move(onCancel)),
      m_OnSnooze(std::move(onSnooze)),
      m_Icon(this),
      m_Title(this),
      m_SwitchName(this),
      m_SubTitle(this),
      m_Button(this),
      m_SnoozeButton(this) {
  // With language 1 the caption reads "Notification", as the test expects.
  setWindowTitle(QString::fromStdString(m_Countdown.Texts().m_Caption));
  setWindowOpacity(TLayout::kOpacity);
  setFont(PixelFont({"Tahoma", "DejaVu Sans"}, TLayout::kWindowFontPixels));

  m_Icon.setGeometry(ToQRect(TLayout::kIcon));
  // Always drawn in the running colour, taken from the icon at the 32 by 32 size of kIcon.
  m_Icon.setPixmap(NodrixIcon(true).pixmap(TLayout::kIcon.m_Width, TLayout::kIcon.m_Height));

  m_Title.setGeometry(ToQRect(TLayout::kTitle));
  m_Title.setFont(
      PixelFont({"Segoe UI", "Liberation Sans", "DejaVu Sans"}, TLayout::kTitleFontPixels));
  QPalette titleColours = m_Title.palette();
  titleColours.setColor(QPalette::WindowText, kHotLight);
  m_Title.setPalette(titleColours);

  m_SwitchName.setGeometry(ToQRect(TLayout::kSwitchName));
  QFont nameFont = PixelFont({"Arial", "Liberation Sans"}, TLayout::kSubTitleFontPixels);
  nameFont.setBold(true);
  m_SwitchName.setFont(nameFont);

  m_SubTitle.setGeometry(ToQRect(TLayout::kSubTitle));
  m_SubTitle.setFont(PixelFont({"Arial", "Liberation Sans"}, TLayout::kSubTitleFontPixels));

  m_Button.setGeometry(ToQRect(TLayout::kButton));
  connect(&m_Button, &QPushButton::clicked, this, &TNotificationWindow::Cancel);
  m_SnoozeButton.setGeometry(ToQRect(TLayout::kSnoozeButton));
  // Hidden from the start; only ShowAction makes it visible again.
  m_SnoozeButton.setVisible(false);
  connect(&m_SnoozeButton, &QPushButton::clicked, this, &TNotificationWindow::Snooze);

  m_Timer.setInterval(1000);
  connect(&m_Timer, &QTimer::timeout, this, &TNotificationWindow::Tick);

  // Fills the labels and buttons before any action, so they are never blank.
  ShowTexts();
}

// Example: a free area 1920 wide starting at x 0 gives left (1920 - 351) / 2 = 784 and top 0 + 5.
void TNotificationWindow::PlaceFor(bool withButton) {
  // Placed at each countdown: the screen may have changed since the start.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  const QRect place = ToQRect(
      TLayout::WindowFor({area.left(), area.top(), area.width(), area.height()}, withButton));
  // A fixed size keeps the window at the layout's height, 125 with the button and 95 without.
  setFixedSize(place.size());
  move(place.topLeft());
}

void TNotificationWindow::ShowTexts() {
  const TCountdown::TTexts& texts = m_Countdown.Texts();
  m_Title.setText(QString::fromStdString(texts.m_Title));
  // A long name ends in "..." rather than running out of the window.
  m_SwitchName.setText(m_SwitchName.fontMetrics().elidedText(
      QString::fromStdString(texts.m_SwitchName), Qt::ElideRight, m_SwitchName.width()));
  m_SubTitle.setText(QString::fromStdString(texts.m_SubTitle));
  m_Button.setText(QString::fromStdString(texts.m_Button));
  m_SnoozeButton.setText(QString::fromStdString(texts.m_SnoozeButton));
}

void TNotificationWindow::ShowAction(const TSwitchActivation& activation) {
  // Only when Show succeeds are the buttons, place, texts and timer updated. Either way the window
  // is shown and raised.
  if (m_Countdown.Show(activation)) {
    const bool withButton = m_Countdown.HasButton();
    m_Button.setVisible(withButton);
    // Needs both the countdown's permission and a callback; the default nullptr callback tests
    // false.
    m_SnoozeButton.setVisible(m_Countdown.HasSnoozeButton() && m_OnSnooze);
    PlaceFor(withButton);
    ShowTexts();
    m_Timer.start();
  }
  show();
  raise();
  activateWindow();
}

// When the countdown is over, hiding also stops the timer through hideEvent, and no cancel is
// sent.
void TNotificationWindow::Tick() {
  if (m_Countdown.Tick()) {
    ShowTexts();
  } else {
    hide();
  }
}

// Hides without m_OnCancel, so a stopped service gets no cancel.
void TNotificationWindow::ServiceChecked(TServiceCheck check) {
  if (m_Countdown.ServiceChecked(check)) {
    hide();
  }
}

void TNotificationWindow::Cancel() {
  // Asked before hiding: hiding ends the countdown too.
  const bool wasRunning = m_Countdown.Cancel();
  hide();
  // The callback runs after hiding. A later click on the hidden button finds the countdown no
  // longer running and sends nothing.
  if (wasRunning) {
    m_OnCancel();
  }
}

void TNotificationWindow::Snooze() {
  const bool snoozed = m_Countdown.Snooze();
  hide();
  // The countdown must accept the snooze and a callback must exist.
  if (snoozed && m_OnSnooze) {
    m_OnSnooze();
  }
}

// One vertical line per column, colour from GradientColumn. Example: width 351, column 175 gives
// (248, 255, 255).
void TNotificationWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w = width();
  for (int column = 0; column < w; ++column) {
    const TRgb colour = GradientColumn(column, w);
    painter.setPen(QColor(colour.m_Red, colour.m_Green, colour.m_Blue));
    painter.drawLine(column, 0, column, height() - 1);
  }
}

void TNotificationWindow::hideEvent(QHideEvent* event) {
  // Hidden for any reason (also by the window manager): the count stops.
  m_Timer.stop();
  // Only the countdown's own cancel runs here, not m_OnCancel, so hiding by timeout, service check
  // or window manager sends nothing to the service.
  m_Countdown.Cancel();
  QWidget::hideEvent(event);
}
