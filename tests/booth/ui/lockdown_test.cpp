// The X11 lock-down against a real X server: a private Xvfb (started here unless DISPLAY is
// set), keys typed with xdotool (XTEST) into another client of that server, and the screen
// mode of a display that has no 800 × 600 mode.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "lumora/booth/x11/x11_platform.h"
#include "private_x_server.h"

// Xlib after Qt: its macros clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace lumora::booth::ui {
namespace {

using namespace std::chrono_literals;

// Another X client with the input focus that counts the key presses it receives.
class KeyWatcher {
 public:
  KeyWatcher() {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
    XMapRaised(display_, window_);
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~KeyWatcher() { XCloseDisplay(display_); }

  // Types one key with xdotool and returns the key presses that reached this client.
  int TypeAndCount() {
    Drain();
    EXPECT_EQ(std::system("xdotool key a"), 0);
    int presses = 0;
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < until) {
      XSync(display_, False);
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress) ++presses;
      }
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(20ms);
    }
    return presses;
  }

 private:
  void Drain() {
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  Display* display_;
  Window window_;
};

TEST(LockdownTest, KeyboardGrabSwallowsKeysUntilReleased) {
  KeyWatcher watcher;
  X11Platform platform(false);
  ASSERT_GT(watcher.TypeAndCount(), 0) << "keys do not reach the watcher at all";

  platform.EngageInputLock();
  EXPECT_TRUE(platform.InputLockEngaged());
  EXPECT_EQ(watcher.TypeAndCount(), 0);

  platform.ReleaseInputLock();
  EXPECT_FALSE(platform.InputLockEngaged());
  EXPECT_GT(watcher.TypeAndCount(), 0);

  // A second login engages it again; one release frees the keyboard.
  platform.EngageInputLock();
  platform.EngageInputLock();
  EXPECT_EQ(watcher.TypeAndCount(), 0);
  platform.ReleaseInputLock();
  EXPECT_GT(watcher.TypeAndCount(), 0);

  // Releasing a lock that is not engaged does nothing.
  platform.ReleaseInputLock();
  EXPECT_GT(watcher.TypeAndCount(), 0);
}

std::string self_path;

TEST(LockdownTest, AKilledProgramLeavesNoGrab) {
  KeyWatcher watcher;
  // This program again, holding the lock, killed while it holds it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    execl(self_path.c_str(), self_path.c_str(), "--hold-lock", fd.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(watcher.TypeAndCount(), 0);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_GT(watcher.TypeAndCount(), 0);
}

// The child of the test above: engages the lock, says so, and waits to be killed.
int HoldLock(int argc, char** argv) {
  QApplication app(argc, argv);
  X11Platform platform(false);
  platform.EngageInputLock();
  const char byte = 1;
  (void)!write(std::atoi(argv[2]), &byte, 1);
  return app.exec();
}

TEST(LockdownTest, ADisplayWithoutThe800x600ModeKeepsItsMode) {
  Display* display = XOpenDisplay(nullptr);
  const int width = DisplayWidth(display, DefaultScreen(display));
  X11Platform platform(false);
  platform.SwitchTo800x600();
  EXPECT_FALSE(platform.ModeChanged());
  XSync(display, False);
  EXPECT_EQ(DisplayWidth(display, DefaultScreen(display)), width);
  platform.RestoreScreenMode();
  XCloseDisplay(display);
}

}  // namespace
}  // namespace lumora::booth::ui

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  if (argc == 3 && std::string(argv[1]) == "--hold-lock") {
    return lumora::booth::ui::HoldLock(argc, argv);
  }
  lumora::booth::ui::self_path = "/proc/self/exe";
  pid_t xvfb = 0;
  if (!std::getenv("DISPLAY")) {
    xvfb = lumora::booth::ui::testing::StartPrivateX(
        "Xvfb", {"-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (xvfb < 0) {
      fprintf(stderr, "lockdown test: Xvfb did not start\n");
      return 1;
    }
  }
  int result;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  return result;
}
