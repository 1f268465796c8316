#pragma once
// The booth's message boxes and dialogs over its full-screen windows. Those windows stay on
// top of all others, so a box parented to the login window opens behind them under a window
// manager: the candidate sees a frozen screen while the box takes the keys unseen. Every box
// is therefore transient for the window the candidate sees, modal, kept on top, raised and
// given the focus; while the lock-down is engaged it holds the keyboard grab itself.

#include <QMessageBox>

namespace lumora::booth::ui {

class X11Platform;

// Runs `dialog` modally above its parent window (see the header note) and returns its result.
// `platform` may be null (no lock-down to lend the keyboard).
int RunOnTop(QDialog& dialog, X11Platform* platform);

// A message box made to run with RunOnTop: `host` is the window the candidate sees.
int ShowBoothBox(QWidget* host, QMessageBox::Icon icon, const QString& caption, const QString& text,
                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
                 X11Platform* platform);

}  // namespace lumora::booth::ui
