#pragma once
// The booth's artwork, drawn at run time: window backgrounds, logos, the record button, the
// built-in candidate picture. Nothing is loaded from files, so every window has its pictures.

#include <QPixmap>
#include <QString>

class QWidget;

namespace lumora::booth::ui {

inline constexpr int kPanelWidth = 1024;
inline constexpr int kPanelHeight = 768;

// A 1024 × 768 background with a title band.
QPixmap PanelBackground(const QString& title);
// The display's logos (75 × 137): the normal one, and the one shown while recording.
QPixmap Logo(bool recording);
// The record button and the play image (43 × 43).
QPixmap RecordButtonPicture();
// The built-in candidate picture, used when the photo cannot be read.
QPixmap DefaultPhoto(int width, int height);
// The candidate photo file, or the built-in picture when it is missing, empty or unreadable.
QPixmap CandidatePhoto(const QString& file, int width, int height);
// A picture button (OK / cancel) of the confirmation window.
QPixmap ButtonPicture(const QString& text, bool ok);

// Moves `panel` to the middle of `window` (offset = half the size difference, toward zero).
void CenterPanel(QWidget* window, QWidget* panel);

// A Delphi TColor number (0x00BBGGRR) as a Qt colour.
QColor DelphiColor(int value);

}  // namespace lumora::booth::ui
