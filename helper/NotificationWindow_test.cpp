/*
 * Tests the layout arithmetic without a screen, then the real window on the shared test
 * application. The window tests cover caption and flags, placement on the primary screen, label
 * texts and eliding, hiding on service checks, the cancel and snooze callbacks, the sixty-tick
 * timeout and the painted gradient. The fixture counts callback calls in m_Cancels and m_Snoozes.
 */
#include "helper/NotificationWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "foundation/i18n/ResourceManager.h"
#include "helper/NotificationLayout.h"
#include "helper/QtTestApplication.h"

namespace {

// At the top centre of the free area, away from the corners where the
// desktops keep the tray.
TEST(NotificationLayoutTest, TopCentreOfTheFreeArea) {
  struct TCase {
    TRectangle m_FreeArea;
    bool m_Button;
    TRectangle m_Expected;
  };
  // Worked values: (1920 - 351) / 2 = 784. A panel at y 32 gives top 32 + 5 = 37. A second screen
  // at x 1920 gives 1920 + (1280 - 351) / 2 = 1920 + 464 = 2384.
  for (const TCase& c : {TCase{{0, 0, 1920, 1080}, true, {784, 5, 351, 125}},
                         TCase{{0, 0, 1920, 1080}, false, {784, 5, 351, 95}},
                         TCase{{0, 32, 1024, 736}, true, {336, 37, 351, 125}},
                         TCase{{1920, 0, 1280, 1024}, true, {2384, 5, 351, 125}}}) {
    const TRectangle r = TNotificationLayout::WindowFor(c.m_FreeArea, c.m_Button);
    EXPECT_EQ(r.m_Left, c.m_Expected.m_Left) << c.m_FreeArea.m_Left << " " << c.m_FreeArea.m_Width;
    EXPECT_EQ(r.m_Top, c.m_Expected.m_Top) << "below a top panel " << c.m_FreeArea.m_Top;
    EXPECT_EQ(r.m_Width, c.m_Expected.m_Width);
    EXPECT_EQ(r.m_Height, c.m_Expected.m_Height) << c.m_Button;
  }
}

TEST(NotificationLayoutTest, GradientFromLightCyanToWhite) {
  // Only red moves, 15 steps from 240 to 255. Green and blue start at 255 already.
  EXPECT_EQ(GradientColumn(0, 351), (TRgb{240, 255, 255}));
  // ceil(15 * 1 / 351) = 1: the first step is taken at once.
  EXPECT_EQ(GradientColumn(1, 351), (TRgb{241, 255, 255}));
  EXPECT_EQ(GradientColumn(175, 351), (TRgb{248, 255, 255}));  // ceil(7.48)
  EXPECT_EQ(GradientColumn(350, 351), (TRgb{255, 255, 255}));  // ceil(14.96)
}

// Members are built in declaration order, so the application and both counters exist before
// m_Window. The window gets language 1 and lambdas that count calls.
class NotificationWindowTest : public testing::Test {
 protected:
  QApplication& m_Application = TestApplication();  // before any widget
  int m_Cancels = 0;
  int m_Snoozes = 0;
  TNotificationWindow m_Window{TResourceManager::Instance(), 1, [this] { ++m_Cancels; },
                               [this] { ++m_Snoozes; }};
};

TEST_F(NotificationWindowTest, FramelessOnTopWindowWithTheCaption) {
  EXPECT_EQ(m_Window.windowTitle(), "Notification");
  EXPECT_TRUE(m_Window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(m_Window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_NEAR(m_Window.windowOpacity(), 235.0 / 255.0, 0.01);
  EXPECT_FALSE(m_Window.isVisible()) << "hidden until a switch fires";
}

TEST_F(NotificationWindowTest, PlacedByTheScreenAndSizedByTheAction) {
  // Expected values come from the same primary screen PlaceFor reads, so the test holds for any
  // screen size.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const int left = area.left() + (area.width() - 351) / 2;
  m_Window.ShowAction({2});
  EXPECT_EQ(m_Window.geometry(), QRect(left, area.top() + 5, 351, 125));
  EXPECT_TRUE(m_Window.CancelButton().isVisible());
  EXPECT_EQ(m_Window.CancelButton().geometry(), QRect(212, 84, 121, 25));
  EXPECT_EQ(m_Window.CancelButton().text(), "Cancel Reboot");
  // Hidden in between, so the second action starts a fresh countdown. Action {0} gives the
  // 95-pixel window without Cancel.
  m_Window.hide();
  m_Window.ShowAction({0});
  EXPECT_EQ(m_Window.geometry(), QRect(left, area.top() + 5, 351, 95));
  EXPECT_FALSE(m_Window.CancelButton().isVisible());
}

class NotificationWindowLabelsTest : public NotificationWindowTest {
 protected:
  // Labels are found by their top-left corner, taken from kTitle (50, 8), kSwitchName (50, 30) and
  // kSubTitle (50, 50). Returns nullptr when none sits there.
  const QLabel* LabelAt(QPoint position) const {
    for (const QLabel* label : m_Window.findChildren<QLabel*>()) {
      if (label->geometry().topLeft() == position) {
        return label;
      }
    }
    return nullptr;
  }
  QString TextAt(QPoint position) const {
    const QLabel* label = LabelAt(position);
    // A missing label fails the comparison with readable text instead of dereferencing null.
    return label != nullptr ? label->text() : "(no label)";
  }
};

TEST_F(NotificationWindowLabelsTest, LabelsNameTheSwitchAndShowTheCountdown) {
  m_Window.ShowAction({1, "Night"});
  EXPECT_EQ(TextAt({50, 8}), "Imminent Shutdown");
  EXPECT_EQ(TextAt({50, 30}), "Switch “Night”");
  EXPECT_EQ(TextAt({50, 50}), "The PC will be shut down in 60 seconds");
  m_Window.Tick();
  EXPECT_EQ(TextAt({50, 30}), "Switch “Night”");
  EXPECT_EQ(TextAt({50, 50}), "The PC will be shut down in 58 seconds");
}

TEST_F(NotificationWindowLabelsTest, ALongNameEndsInsideTheWindow) {
  // Two hundred W's are far wider than the 287-pixel label. The shown text must end in U+2026 and
  // still fit.
  m_Window.ShowAction({1, std::string(200, 'W')});
  const QLabel* name = LabelAt({50, 30});
  ASSERT_NE(name, nullptr);
  const QString shown = name->text();
  EXPECT_TRUE(shown.startsWith("Switch “WWW")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->width());
}

TEST_F(NotificationWindowTest, HidesWhenTheServicesPortStaysClosedWithoutACancel) {
  m_Window.ShowAction({1, "Night"});
  // Each check goes through TCountdown::ServiceChecked; the window only hides when that reports
  // true.
  m_Window.ServiceChecked(TServiceCheck::PortClosed);
  EXPECT_TRUE(m_Window.isVisible()) << "one closed port is not yet a stopped service";
  m_Window.ServiceChecked(TServiceCheck::Answered);
  m_Window.ServiceChecked(TServiceCheck::PortClosed);
  m_Window.ServiceChecked(TServiceCheck::NoAnswer);
  EXPECT_TRUE(m_Window.isVisible());
  m_Window.ServiceChecked(TServiceCheck::PortClosed);
  EXPECT_FALSE(m_Window.isVisible());
  EXPECT_FALSE(m_Window.Countdown().Running());
  // ServiceChecked hides without calling m_OnCancel.
  EXPECT_EQ(m_Cancels, 0) << "nobody to send a cancel to";
}

TEST_F(NotificationWindowTest, CancelHidesAndSendsOnce) {
  m_Window.ShowAction({3});
  m_Window.Tick();
  m_Window.CancelButton().click();
  EXPECT_FALSE(m_Window.isVisible());
  EXPECT_EQ(m_Cancels, 1);
  // click() still emits clicked on a hidden button, so this reaches Cancel. The hide already ended
  // the countdown, so no second callback follows.
  m_Window.CancelButton().click();
  EXPECT_EQ(m_Cancels, 1) << "a hidden window sends no second cancel";
}

// Snooze stands left of Cancel while the service allows one more; the next
// countdown of the snoozed switch comes as a new activation.
TEST_F(NotificationWindowTest, SnoozeHidesAndSendsOnceUntilNoneIsLeft) {
  m_Window.ShowAction({1, "Night", 3});
  EXPECT_TRUE(m_Window.SnoozeButton().isVisible());
  EXPECT_EQ(m_Window.SnoozeButton().geometry(), QRect(84, 84, 121, 25));
  EXPECT_EQ(m_Window.SnoozeButton().text(), "Snooze 10 min");
  // Snooze's right edge is 84 + 121 - 1 = 204, left of Cancel at 212.
  EXPECT_EQ(m_Window.SnoozeButton().geometry().right() < m_Window.CancelButton().geometry().left(),
            true)
      << "beside Cancel, not over it";
  // Each round is a fresh ShowAction with the third value counting down 3, 2, 1. Each snooze hides
  // the window.
  for (int left = 3; left >= 1; --left) {
    m_Window.ShowAction({1, "Night", left});
    m_Window.Tick();
    ASSERT_TRUE(m_Window.SnoozeButton().isVisible()) << left << " left";
    m_Window.SnoozeButton().click();
    EXPECT_FALSE(m_Window.isVisible());
  }
  EXPECT_EQ(m_Snoozes, 3);
  EXPECT_EQ(m_Cancels, 0) << "a snooze is no cancel";
  m_Window.ShowAction({1, "Night", 0});
  EXPECT_TRUE(m_Window.CancelButton().isVisible());
  EXPECT_FALSE(m_Window.SnoozeButton().isVisible()) << "none left: only Cancel";
  // Clicking the hidden Snooze button anyway must leave the count at 3.
  m_Window.SnoozeButton().click();
  EXPECT_EQ(m_Snoozes, 3);
}

TEST_F(NotificationWindowTest, HidesAfterSixtyTicksWithoutACancel) {
  m_Window.ShowAction({2});
  // Fifty-nine ticks keep the window up; the sixtieth hides it without a cancel.
  for (int tick = 1; tick < 60; ++tick) {
    m_Window.Tick();
    ASSERT_TRUE(m_Window.isVisible()) << "tick " << tick;
  }
  m_Window.Tick();
  EXPECT_FALSE(m_Window.isVisible());
  EXPECT_EQ(m_Cancels, 0);
}

TEST_F(NotificationWindowTest, PaintsTheGradient) {
  m_Window.ShowAction({1});
  // grab renders the widget into a pixmap even on the offscreen platform. Row 60 lies inside
  // either window height, and column 350 is the last of 351.
  const QImage image = m_Window.grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 60), QColor(240, 255, 255));
  EXPECT_EQ(image.pixelColor(350, 60), QColor(255, 255, 255));
}

}  // namespace
