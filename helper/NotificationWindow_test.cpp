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

TEST(NotificationLayoutTest, TopRightCornerOfTheScreen) {
  struct TCase {
    int m_ScreenWidth;
    bool m_Button;
    TRectangle m_Expected;
  };
  for (const TCase& c :
       {TCase{1920, true, {1564, 5, 351, 105}}, TCase{1920, false, {1564, 5, 351, 75}},
        TCase{1024, true, {668, 5, 351, 105}}}) {
    const TRectangle r = TNotificationLayout::WindowFor(c.m_ScreenWidth, c.m_Button);
    EXPECT_EQ(r.m_Left, c.m_Expected.m_Left) << c.m_ScreenWidth;
    EXPECT_EQ(r.m_Top, c.m_Expected.m_Top);
    EXPECT_EQ(r.m_Width, c.m_Expected.m_Width);
    EXPECT_EQ(r.m_Height, c.m_Expected.m_Height) << c.m_Button;
  }
}

TEST(NotificationLayoutTest, GradientFromLightCyanToWhite) {
  EXPECT_EQ(GradientColumn(0, 351), (TRgb{240, 255, 255}));
  // ceil(15 * 1 / 351) = 1: the first step is taken at once.
  EXPECT_EQ(GradientColumn(1, 351), (TRgb{241, 255, 255}));
  EXPECT_EQ(GradientColumn(175, 351), (TRgb{248, 255, 255}));  // ceil(7.48)
  EXPECT_EQ(GradientColumn(350, 351), (TRgb{255, 255, 255}));  // ceil(14.96)
}

class NotificationWindowTest : public testing::Test {
 protected:
  QApplication& m_Application = TestApplication();  // before any widget
  int m_Cancels = 0;
  TNotificationWindow m_Window{TResourceManager::Instance(), 1, [this] { ++m_Cancels; }};
};

TEST_F(NotificationWindowTest, FramelessOnTopWindowWithTheCaption) {
  EXPECT_EQ(m_Window.windowTitle(), "Notification");
  EXPECT_TRUE(m_Window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(m_Window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_NEAR(m_Window.windowOpacity(), 235.0 / 255.0, 0.01);
  EXPECT_FALSE(m_Window.isVisible()) << "hidden until a switch fires";
}

TEST_F(NotificationWindowTest, PlacedByTheScreenAndSizedByTheAction) {
  const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
  m_Window.ShowAction(2);
  EXPECT_EQ(m_Window.geometry(), QRect(screenWidth - 351 - 5, 5, 351, 105));
  EXPECT_TRUE(m_Window.CancelButton().isVisible());
  EXPECT_EQ(m_Window.CancelButton().geometry(), QRect(212, 64, 121, 25));
  EXPECT_EQ(m_Window.CancelButton().text(), "Cancel Reboot");
  m_Window.hide();
  m_Window.ShowAction(0);
  EXPECT_EQ(m_Window.geometry(), QRect(screenWidth - 351 - 5, 5, 351, 75));
  EXPECT_FALSE(m_Window.CancelButton().isVisible());
}

TEST_F(NotificationWindowTest, LabelsShowTheCountdown) {
  m_Window.ShowAction(1);
  const QList<QLabel*> labels = m_Window.findChildren<QLabel*>();
  auto labelAt = [&](QPoint position) -> QString {
    for (const QLabel* label : labels) {
      if (label->geometry().topLeft() == position) {
        return label->text();
      }
    }
    return "(no label)";
  };
  EXPECT_EQ(labelAt({50, 8}), "Imminent Shutdown");
  EXPECT_EQ(labelAt({50, 30}), "The PC will be shut down in 60 seconds");
  m_Window.Tick();
  EXPECT_EQ(labelAt({50, 30}), "The PC will be shut down in 58 seconds");
}

TEST_F(NotificationWindowTest, CancelHidesAndSendsOnce) {
  m_Window.ShowAction(3);
  m_Window.Tick();
  m_Window.CancelButton().click();
  EXPECT_FALSE(m_Window.isVisible());
  EXPECT_EQ(m_Cancels, 1);
  m_Window.CancelButton().click();
  EXPECT_EQ(m_Cancels, 1) << "a hidden window sends no second cancel";
}

TEST_F(NotificationWindowTest, HidesAfterSixtyTicksWithoutACancel) {
  m_Window.ShowAction(2);
  for (int tick = 1; tick < 60; ++tick) {
    m_Window.Tick();
    ASSERT_TRUE(m_Window.isVisible()) << "tick " << tick;
  }
  m_Window.Tick();
  EXPECT_FALSE(m_Window.isVisible());
  EXPECT_EQ(m_Cancels, 0);
}

TEST_F(NotificationWindowTest, PaintsTheGradient) {
  m_Window.ShowAction(1);
  const QImage image = m_Window.grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 60), QColor(240, 255, 255));
  EXPECT_EQ(image.pixelColor(350, 60), QColor(255, 255, 255));
}

}  // namespace
