#include "helper/NodrixIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap DrawIcon(int size, const QColor& face) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 32-unit square, as the web interface's picture.
  painter.scale(size / 32.0, size / 32.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(face);
  painter.drawRoundedRect(QRectF(0, 0, 32, 32), 6.4, 6.4);
  QPen stroke(Qt::white, 4.2);
  stroke.setCapStyle(Qt::FlatCap);
  painter.setPen(stroke);
  painter.setBrush(Qt::NoBrush);
  // The ring open at the top, from 40 degrees right of the top round to 40 left.
  painter.drawArc(QRectF(7.4, 7.4, 17.2, 17.2), 50 * 16, -280 * 16);
  painter.drawLine(QPointF(16, 4.8), QPointF(16, 16.6));
  return pixmap;
}

}  // namespace

QIcon NodrixIcon(bool serviceRunning) {
  const QColor face = serviceRunning ? QColor(0x1d, 0x5f, 0xd1) : QColor(0x8a, 0x8f, 0x98);
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    icon.addPixmap(DrawIcon(size, face));
  }
  return icon;
}
