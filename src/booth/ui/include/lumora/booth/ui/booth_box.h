#pragma once
// The booth's message boxes and dialogs over its full-screen windows. Those windows stay on
// top of all others, so a box parented to the login window opens behind them under a window
// manager: the candidate sees a frozen screen while the box takes the keys unseen. Every box
// is therefore transient for the window the candidate sees, modal, kept on top, raised and
// given the focus; while the lock-down is engaged it holds the keyboard grab itself.

#include <QMessageBox>
#include <functional>

namespace lumora::booth::ui {

class X11Platform;

// Shows `dialog` (made with new) above its parent window (see the header note) and returns at
// once; when it closes, `closed` gets its result and the dialog is deleted later. `platform`
// may be null (no lock-down to lend the keyboard).
void OpenOnTop(QDialog* dialog, X11Platform* platform, std::function<void(int result)> closed);

// A message box shown with OpenOnTop: `host` is the window the candidate sees; `closed` gets
// the button pressed.
void OpenBoothBox(QWidget* host, QMessageBox::Icon icon, const QString& caption,
                  const QString& text, QMessageBox::StandardButtons buttons,
                  QMessageBox::StandardButton default_button, X11Platform* platform,
                  std::function<void(int button)> closed);

// Runs `dialog` modally above its parent window (see the header note) and returns its result.
// `platform` may be null (no lock-down to lend the keyboard).
int RunOnTop(QDialog& dialog, X11Platform* platform);

// A message box made to run with RunOnTop: `host` is the window the candidate sees.
int ShowBoothBox(QWidget* host, QMessageBox::Icon icon, const QString& caption, const QString& text,
                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
                 X11Platform* platform);

}  // namespace lumora::booth::ui
