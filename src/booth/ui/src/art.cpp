/*
 * Paints the booth's pictures in code: panel background, logos, buttons and candidate photo. The
 * pixmap functions build a new QPixmap on each call and share no state, and like QPixmap itself
 * they need a running GUI application. CandidatePhoto falls back to DefaultPhoto, so its caller
 * gets a picture of the requested size either way.
 */
#include "lumora/booth/ui/art.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace lumora::booth::ui {

// Red sits in the lowest byte and blue in the third, the reverse of the usual RRGGBB: 32768 is
// 0x008000 and gives green 128, while 204 gives red 204.
QColor DelphiColor(int value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QPixmap PanelBackground(const QString& title) {
  QPixmap picture(kPanelWidth, kPanelHeight);
  QPainter painter(&picture);
  QLinearGradient sky(0, 0, 0, kPanelHeight);
  sky.setColorAt(0, QColor(222, 236, 248));
  sky.setColorAt(1, QColor(250, 252, 255));
  painter.fillRect(picture.rect(), sky);
  QLinearGradient band(0, 0, kPanelWidth, 0);
  band.setColorAt(0, QColor(22, 78, 140));
  band.setColorAt(1, QColor(58, 130, 196));
  painter.fillRect(0, 0, kPanelWidth, 48, band);
  // The gradient runs only from left to right, so the same brush fits the 48-pixel title band and
  // this 24-pixel foot band.
  painter.fillRect(0, kPanelHeight - 24, kPanelWidth, 24, band);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPointSize(18);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(24, 0, kPanelWidth - 48, 48), Qt::AlignVCenter | Qt::AlignLeft, title);
  return picture;
}

QPixmap Logo(bool recording) {
  QPixmap picture(75, 137);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colour = recording ? QColor(200, 30, 30) : QColor(30, 90, 160);
  painter.setPen(QPen(colour, 4));
  painter.setBrush(colour.lighter(170));
  // A microphone while recording, headphones otherwise.
  if (recording) {
    painter.drawRoundedRect(22, 10, 31, 62, 15, 15);
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. Starting
    // at 180 degrees and spanning 180 draws the lower half, whose lowest point at y = 90 meets the
    // stem drawn next.
    painter.drawArc(12, 40, 51, 50, 180 * 16, 180 * 16);
    painter.drawLine(37, 90, 37, 118);
    painter.drawLine(20, 120, 55, 120);
  } else {
    painter.setBrush(Qt::NoBrush);
    // Starting at 0 draws the upper half of the ellipse, the headband. The brush is set again
    // afterwards for the ear pads.
    painter.drawArc(8, 20, 59, 80, 0, 180 * 16);
    painter.setBrush(colour.lighter(170));
    painter.drawRoundedRect(4, 58, 16, 36, 5, 5);
    painter.drawRoundedRect(55, 58, 16, 36, 5, 5);
  }
  return picture;
}

QPixmap RecordButtonPicture() {
  QPixmap picture(43, 43);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(240, 240, 240));
  painter.setPen(QPen(QColor(120, 120, 120), 2));
  painter.drawEllipse(2, 2, 39, 39);
  painter.setBrush(QColor(210, 20, 20));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(12, 12, 19, 19);
  return picture;
}

QPixmap DefaultPhoto(int width, int height) {
  QPixmap picture(width, height);
  picture.fill(QColor(214, 222, 232));
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(150, 166, 186));
  painter.drawEllipse(QPointF(width / 2.0, height * 0.36), width * 0.2, width * 0.2);
  // The upper half of an ellipse forms the shoulders. For a height of 135 it starts at about y =
  // 84 and its flat edge lies at about y = 131.
  painter.drawChord(QRectF(width * 0.15, height * 0.62, width * 0.7, height * 0.7), 0, 180 * 16);
  return picture;
}

QPixmap CandidatePhoto(const QString& file, int width, int height) {
  QPixmap photo;
  // An empty name, a missing or zero-length file and an unreadable image all lead to the built-in
  // picture.
  if (!file.isEmpty() && QFile(file).size() > 0 && photo.load(file) && !photo.isNull()) {
    // The photo is stretched to the exact size, so one with other proportions comes out distorted
    // rather than cropped.
    return photo.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return DefaultPhoto(width, height);
}

QPixmap ButtonPicture(const QString& text, bool ok) {
  QPixmap picture(120, 44);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(ok ? QColor(36, 128, 64) : QColor(150, 54, 40));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(picture.rect().adjusted(1, 1, -1, -1), 10, 10);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPointSize(14);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(picture.rect(), Qt::AlignCenter, text);
  return picture;
}

// move() counts from the panel's parent, so the panel should be a child of window. An 800x600
// panel in a 1920x1080 window goes to (560, 240).
void CenterPanel(QWidget* window, QWidget* panel) {
  panel->move((window->width() - panel->width()) / 2, (window->height() - panel->height()) / 2);
}

}  // namespace lumora::booth::ui
