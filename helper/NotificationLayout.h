#pragma once

#include <cstdint>

// Where the notification window and its parts sit, in pixels. Plain numbers,
// so that the placement is checked without a screen.
struct TRectangle {
  int m_Left = 0;
  int m_Top = 0;
  int m_Width = 0;
  int m_Height = 0;
};

struct TNotificationLayout {
  static constexpr int kWidth = 351;
  static constexpr int kHeightWithButton = 125;
  static constexpr int kHeightWithoutButton = 95;
  // Gap to the top of the screen's free area.
  static constexpr int kMargin = 5;
  // 235 of 255.
  static constexpr double kOpacity = 235.0 / 255.0;

  static constexpr TRectangle kIcon{8, 8, 32, 32};
  static constexpr TRectangle kTitle{50, 8, 283, 24};
  static constexpr TRectangle kSwitchName{50, 30, 287, 20};
  static constexpr TRectangle kSubTitle{50, 50, 287, 24};
  static constexpr TRectangle kButton{212, 84, 121, 25};
  // Left of Cancel, where the service allows a snooze.
  static constexpr TRectangle kSnoozeButton{84, 84, 121, 25};

  // Font pixel sizes of the window, the title and the subtitle (the switch's
  // name: the subtitle's, in bold).
  static constexpr int kWindowFontPixels = 11;
  static constexpr int kTitleFontPixels = 15;
  static constexpr int kSubTitleFontPixels = 13;

  // The window at the top centre of a screen's free area (without its
  // panels): away from the corners, where the desktops keep the tray.
  static TRectangle WindowFor(const TRectangle& freeArea, bool hasButton);
};

struct TRgb {
  uint8_t m_Red = 0;
  uint8_t m_Green = 0;
  uint8_t m_Blue = 0;
  bool operator==(const TRgb&) const = default;
};

// The background: a horizontal gradient from (240, 255, 255) at the left edge
// to white, one colour per column: each channel is start + ceil((end - start)
// * column / width).
TRgb GradientColumn(int column, int width);
