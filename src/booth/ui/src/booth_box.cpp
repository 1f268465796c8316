#include "lumora/booth/ui/booth_box.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "lumora/booth/x11/x11_platform.h"

namespace lumora::booth::ui {

namespace {

// How often the box asks for the keyboard grab: it fails until the window manager has mapped
// the box, and another client may take it meanwhile.
constexpr int kGrabRetryMs = 100;

// While the box runs and the lock is engaged, the keyboard grab is the box's (taken through
// Qt's own connection, so the box gets its keys); the lock's own grab comes back after it.
class KeyboardLoan {
 public:
  KeyboardLoan(QDialog& dialog, X11Platform* platform) : dialog_(&dialog), platform_(platform) {
    if (!platform_) return;
    platform_->LendKeyboard();
    QObject::connect(&retry_, &QTimer::timeout, &dialog, [this] { Follow(); });
    retry_.start(kGrabRetryMs);
  }
  ~KeyboardLoan() {
    if (!platform_) return;
    retry_.stop();
    if (grabbed_ && dialog_ && dialog_->windowHandle()) {
      dialog_->windowHandle()->setKeyboardGrabEnabled(false);
    }
    platform_->TakeKeyboardBack();
  }
  KeyboardLoan(const KeyboardLoan&) = delete;
  KeyboardLoan& operator=(const KeyboardLoan&) = delete;

 private:
  // Taken again at every retry while the lock is engaged (a grab taken again by its owner is
  // harmless); given up when the lock is released meanwhile.
  void Follow() {
    if (!dialog_) return;
    QWindow* window = dialog_->windowHandle();
    if (!window || !dialog_->isVisible()) return;
    if (platform_->InputLockEngaged()) {
      grabbed_ = window->setKeyboardGrabEnabled(true) || grabbed_;
    } else if (grabbed_) {
      window->setKeyboardGrabEnabled(false);
      grabbed_ = false;
    }
  }

  QPointer<QDialog> dialog_;
  X11Platform* platform_;
  QTimer retry_;
  bool grabbed_ = false;
};

// Above its parent and the active window, with the focus, once it shows.
void BringToFront(QDialog& dialog) {
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
  QTimer::singleShot(0, &dialog, [&dialog] {
    dialog.raise();
    dialog.activateWindow();
  });
}

}  // namespace

void OpenOnTop(QDialog* dialog, X11Platform* platform, std::function<void(int result)> closed) {
  BringToFront(*dialog);
  // The keyboard goes back to the lock as the dialog closes, before its answer is acted on.
  auto loan = std::make_shared<std::unique_ptr<KeyboardLoan>>(
      std::make_unique<KeyboardLoan>(*dialog, platform));
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [dialog, loan, closed = std::move(closed)](int result) {
                     if (!*loan) return;  // answered once
                     loan->reset();
                     dialog->deleteLater();
                     if (closed) closed(result);
                   });
  // Shown, not opened: open() would make it modal to its parent window only.
  dialog->show();
}

void OpenBoothBox(QWidget* host, QMessageBox::Icon icon, const QString& caption,
                  const QString& text, QMessageBox::StandardButtons buttons,
                  QMessageBox::StandardButton default_button, X11Platform* platform,
                  std::function<void(int button)> closed) {
  auto* box = new QMessageBox(icon, caption, text, buttons, host);
  if (default_button != QMessageBox::NoButton) box->setDefaultButton(default_button);
  OpenOnTop(box, platform, std::move(closed));
}

int RunOnTop(QDialog& dialog, X11Platform* platform) {
  BringToFront(dialog);
  KeyboardLoan loan(dialog, platform);
  return dialog.exec();
}

int ShowBoothBox(QWidget* host, QMessageBox::Icon icon, const QString& caption, const QString& text,
                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
                 X11Platform* platform) {
  QMessageBox box(icon, caption, text, buttons, host);
  if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
  return RunOnTop(box, platform);
}

}  // namespace lumora::booth::ui
