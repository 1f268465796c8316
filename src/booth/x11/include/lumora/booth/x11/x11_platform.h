#pragma once
// The machine lock-down on X11, in the safe, reversible form: the input lock is a keyboard
// grab on the root window held by a connection of our own (the X server drops it when the
// program ends in any way, a crash included), taken again every half second while engaged in
// case another client took it; the screen mode goes to 800 × 600 through XRandR for this
// session only and back at close. Nothing is stored and no other program is touched.

#include <QTimer>
#include <ctime>

#include "lumora/booth/booth_ui.h"

typedef struct _XDisplay Display;

namespace lumora::booth::ui {

class X11Platform : public BoothPlatform {
 public:
  // `set_clock`: the server's time is applied to the local clock (needs the privilege).
  explicit X11Platform(bool set_clock);
  ~X11Platform() override;
  X11Platform(const X11Platform&) = delete;
  X11Platform& operator=(const X11Platform&) = delete;

  void EngageInputLock() override;
  void ReleaseInputLock() override;
  bool InputLockEngaged() const override { return engaged_; }
  void SetLocalClock(const std::tm& local) override;

  // A message box shown while the lock is engaged needs its keys (Return answers it), which
  // the grab of our own connection would swallow: the lock lends the keyboard for the box's
  // time, and the box takes a grab of its own through Qt's connection, so that its keys reach
  // it and no other window. Loans nest; the last one given back takes the grab again.
  void LendKeyboard();
  void TakeKeyboardBack();
  bool KeyboardLent() const { return lent_ > 0; }

  // Switch to 800 × 600 (at login-window creation) and back (at close).
  void SwitchTo800x600();
  void RestoreScreenMode();
  bool ModeChanged() const { return mode_changed_; }

 private:
  void Grab();

  Display* display_ = nullptr;  // our own connection: the grab lives and dies with it
  bool set_clock_;
  bool engaged_ = false;
  int lent_ = 0;  // message boxes holding the keyboard
  QTimer regrab_;
  bool mode_changed_ = false;
  int saved_size_ = -1;
  unsigned short saved_rotation_ = 1;
  short saved_rate_ = 0;
};

}  // namespace lumora::booth::ui
