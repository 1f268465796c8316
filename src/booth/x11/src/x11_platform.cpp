#include "lumora/booth/x11/x11_platform.h"

// Qt first: Xlib's macros (CursorShape, None, ...) break Qt's headers.
#include <QCursor>
#include <ctime>

// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

namespace lumora::booth::ui {

namespace {
constexpr int kRegrabMs = 500;
constexpr int kLockedPointerX = 1200, kLockedPointerY = 800;
constexpr int kFreePointerX = 400, kFreePointerY = 300;
}  // namespace

X11Platform::X11Platform(bool set_clock) : set_clock_(set_clock) {
  display_ = XOpenDisplay(nullptr);  // nullptr without X: the lock then does nothing
  regrab_.setInterval(kRegrabMs);
  QObject::connect(&regrab_, &QTimer::timeout, [this] { Grab(); });
}

X11Platform::~X11Platform() {
  ReleaseInputLock();
  RestoreScreenMode();
  if (display_) XCloseDisplay(display_);
}

void X11Platform::Grab() {
  if (!display_ || !engaged_ || lent_ > 0) return;
  XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync,
                CurrentTime);
  XFlush(display_);
}

void X11Platform::EngageInputLock() {
  QCursor::setPos(kLockedPointerX, kLockedPointerY);
  if (engaged_) return;  // one grab, however often the lock is engaged
  engaged_ = true;
  if (lent_ > 0) return;  // a box holds the keyboard; the grab follows when it is given back
  Grab();
  regrab_.start();
}

void X11Platform::ReleaseInputLock() {
  if (!engaged_) return;
  engaged_ = false;
  regrab_.stop();
  if (display_) {
    XUngrabKeyboard(display_, CurrentTime);
    XFlush(display_);
  }
  QCursor::setPos(kFreePointerX, kFreePointerY);
}

void X11Platform::LendKeyboard() {
  if (lent_++ > 0 || !engaged_ || !display_) return;
  regrab_.stop();
  XUngrabKeyboard(display_, CurrentTime);
  XFlush(display_);
}

void X11Platform::TakeKeyboardBack() {
  if (lent_ == 0 || --lent_ > 0 || !engaged_) return;
  Grab();
  regrab_.start();
}

void X11Platform::SetLocalClock(const std::tm& local) {
  if (!set_clock_) return;
  std::tm copy = local;
  const std::time_t when = std::mktime(&copy);
  if (when == static_cast<std::time_t>(-1)) return;
  timespec now{when, 0};
  clock_settime(CLOCK_REALTIME, &now);  // the result is not examined
}

void X11Platform::SwitchTo800x600() {
  mode_changed_ = false;
  if (!display_) return;
  const Window root = DefaultRootWindow(display_);
  XRRScreenConfiguration* config = XRRGetScreenInfo(display_, root);
  if (!config) return;
  Rotation rotation = 0;
  const SizeID current = XRRConfigCurrentConfiguration(config, &rotation);
  const short rate = XRRConfigCurrentRate(config);
  int count = 0;
  XRRScreenSize* sizes = XRRConfigSizes(config, &count);
  if (current < count && sizes[current].width != 800) {
    for (int i = 0; i < count; ++i) {
      if (sizes[i].width == 800 && sizes[i].height == 600) {
        saved_size_ = current;
        saved_rotation_ = rotation;
        saved_rate_ = rate;
        // A refresh rate the mode lacks is refused; then the mode's own rate is used.
        if (XRRSetScreenConfigAndRate(display_, config, root, i, rotation, rate, CurrentTime) !=
            0) {
          XRRSetScreenConfig(display_, config, root, i, rotation, CurrentTime);
        }
        mode_changed_ = true;
        break;
      }
    }
  }
  XRRFreeScreenConfigInfo(config);
  XFlush(display_);
}

void X11Platform::RestoreScreenMode() {
  if (!mode_changed_ || !display_) return;
  mode_changed_ = false;
  const Window root = DefaultRootWindow(display_);
  XRRScreenConfiguration* config = XRRGetScreenInfo(display_, root);
  if (!config) return;
  if (XRRSetScreenConfigAndRate(display_, config, root, saved_size_, saved_rotation_, saved_rate_,
                                CurrentTime) != 0) {
    XRRSetScreenConfig(display_, config, root, saved_size_, saved_rotation_, CurrentTime);
  }
  XRRFreeScreenConfigInfo(config);
  XFlush(display_);
}

}  // namespace lumora::booth::ui
