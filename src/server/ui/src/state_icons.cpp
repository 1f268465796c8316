#include "state_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

namespace lumora::server::ui {
namespace {

struct Look {
  QColor screen;
  QColor mark;
};

// Screen colours chosen to stay apart for colour-blind proctors as well: grey, blue, amber,
// green, dark green with a tick, red.
Look LookOf(int index) {
  switch (index) {
    case 1:
      return {QColor(64, 120, 220), Qt::white};
    case 2:
      return {QColor(240, 176, 32), QColor(90, 60, 0)};
    case 3:
      return {QColor(48, 176, 72), Qt::white};
    case 4:
      return {QColor(20, 100, 40), Qt::white};
    case 5:
      return {QColor(210, 40, 40), Qt::white};
    default:
      return {QColor(150, 150, 150), QColor(220, 220, 220)};
  }
}

}  // namespace

QPixmap StatePixmap(int index, int size) {
  if (index < 0 || index >= kStateIconCount) index = 0;
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  const Look look = LookOf(index);
  // The monitor: a frame with the screen, a neck and a foot.
  const QRectF frame(0.5, 0.5, s - 1, s * 0.72);
  p.setPen(QPen(QColor(40, 40, 40), s / 16.0));
  p.setBrush(QColor(70, 70, 70));
  p.drawRoundedRect(frame, s / 10, s / 10);
  const QRectF screen = frame.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1);
  p.setPen(Qt::NoPen);
  p.setBrush(look.screen);
  p.drawRect(screen);
  p.setBrush(QColor(70, 70, 70));
  p.drawRect(QRectF(s * 0.42, frame.bottom(), s * 0.16, s * 0.12));
  p.drawRect(QRectF(s * 0.22, s * 0.86, s * 0.56, s * 0.12));

  QPen mark(look.mark, std::max(1.5, s / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(mark);
  p.setBrush(Qt::NoBrush);
  const QPointF c = screen.center();
  const qreal r = screen.height() * 0.32;
  switch (index) {
    case 1: {  // a person: head and shoulders
      p.setBrush(look.mark);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(c.x(), c.y() - r * 0.45), r * 0.45, r * 0.45);
      p.drawChord(QRectF(c.x() - r, c.y() + r * 0.1, 2 * r, 1.6 * r), 0, 180 * 16);
      break;
    }
    case 2: {  // a downward arrow: the test is coming
      p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
      p.drawLine(QPointF(c.x() - r * 0.7, c.y() + r * 0.2), QPointF(c.x(), c.y() + r));
      p.drawLine(QPointF(c.x() + r * 0.7, c.y() + r * 0.2), QPointF(c.x(), c.y() + r));
      break;
    }
    case 3: {  // a sound wave: answering
      QPainterPath wave;
      wave.moveTo(c.x() - 1.4 * r, c.y());
      wave.cubicTo(c.x() - 0.9 * r, c.y() - 1.4 * r, c.x() - 0.4 * r, c.y() - 1.4 * r, c.x(),
                   c.y());
      wave.cubicTo(c.x() + 0.4 * r, c.y() + 1.4 * r, c.x() + 0.9 * r, c.y() + 1.4 * r,
                   c.x() + 1.4 * r, c.y());
      p.drawPath(wave);
      break;
    }
    case 4: {  // a tick: finished
      p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() - r * 0.2, c.y() + r * 0.8));
      p.drawLine(QPointF(c.x() - r * 0.2, c.y() + r * 0.8), QPointF(c.x() + r * 1.1, c.y() - r));
      break;
    }
    case 5: {  // an exclamation mark
      p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r * 0.3));
      p.drawPoint(QPointF(c.x(), c.y() + r * 0.95));
      break;
    }
    default:  // a dark, switched-off screen: a short dash
      p.drawLine(QPointF(c.x() - r * 0.6, c.y()), QPointF(c.x() + r * 0.6, c.y()));
      break;
  }
  return pixmap;
}

const QIcon& StateIcon(int index) {
  static const std::array<QIcon, kStateIconCount> icons = [] {
    std::array<QIcon, kStateIconCount> made;
    for (int i = 0; i < kStateIconCount; ++i) {
      made[static_cast<std::size_t>(i)].addPixmap(StatePixmap(i, kSmallIconSize));
      made[static_cast<std::size_t>(i)].addPixmap(StatePixmap(i, kLargeIconSize));
    }
    return made;
  }();
  if (index < 0 || index >= kStateIconCount) index = 0;
  return icons[static_cast<std::size_t>(index)];
}

}  // namespace lumora::server::ui
