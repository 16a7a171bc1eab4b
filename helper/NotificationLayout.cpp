#include "helper/NotificationLayout.h"

TRectangle TNotificationLayout::WindowFor(const TRectangle& freeArea, bool hasButton) {
  return {freeArea.m_Left + (freeArea.m_Width - kWidth) / 2, freeArea.m_Top + kMargin, kWidth,
          hasButton ? kHeightWithButton : kHeightWithoutButton};
}

namespace {

// start + ceil((end - start) * column / width) in integers; the channels only
// grow, so the quotient is never negative.
uint8_t Blend(int start, int end, int column, int width) {
  const int step = (end - start) * column;
  return static_cast<uint8_t>(start + (step + width - 1) / width);
}

}  // namespace

TRgb GradientColumn(int column, int width) {
  constexpr TRgb kStart{240, 255, 255};
  constexpr TRgb kEnd{255, 255, 255};
  return {Blend(kStart.m_Red, kEnd.m_Red, column, width),
          Blend(kStart.m_Green, kEnd.m_Green, column, width),
          Blend(kStart.m_Blue, kEnd.m_Blue, column, width)};
}
