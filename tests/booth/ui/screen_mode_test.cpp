// The lock-down's screen mode on a display that offers 800 × 600: a private Xorg with the
// dummy video driver (started here with a configuration of its own, 1024 × 768 and 800 × 600
// among its modes), the mode switched by X11Platform and seen from outside with xrandr.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "lumora/booth/x11/x11_platform.h"
#include "private_x_server.h"

namespace lumora::booth::ui {
namespace {

namespace fs = std::filesystem;

// The screen's mode as xrandr, another client of the server, reports it.
struct ScreenMode {
  int width = 0;
  int height = 0;
  std::string rate;  // of the current mode, as xrandr prints it ("75.03")

  bool operator==(const ScreenMode&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ScreenMode& mode) {
  return out << mode.width << "x" << mode.height << "@" << mode.rate;
}

std::string Run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  while (const size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
    output.append(buffer.data(), n);
  pclose(pipe);
  return output;
}

ScreenMode Query() {
  const std::string text = Run("xrandr --query");
  ScreenMode mode;
  std::smatch match;
  if (std::regex_search(text, match, std::regex(R"(current (\d+) x (\d+))"))) {
    mode.width = std::stoi(match[1]);
    mode.height = std::stoi(match[2]);
  }
  // The current mode's rate carries a "*" in the mode list.
  if (std::regex_search(text, match, std::regex(R"(([0-9.]+)\*)"))) mode.rate = match[1];
  return mode;
}

void SetSize(const std::string& size) {
  ASSERT_EQ(std::system(("xrandr -s " + size).c_str()), 0) << size;
}

class ScreenModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSize("1024x768");
    start_ = Query();
    ASSERT_EQ(start_.width, 1024);
    ASSERT_FALSE(start_.rate.empty());
  }
  void TearDown() override { SetSize("1024x768"); }

  ScreenMode start_;
};

TEST_F(ScreenModeTest, SwitchesTo800x600ForTheSessionAndRestoresAtClose) {
  {
    X11Platform platform(false);
    platform.SwitchTo800x600();
    EXPECT_TRUE(platform.ModeChanged());
    const ScreenMode switched = Query();
    EXPECT_EQ(switched.width, 800);
    EXPECT_EQ(switched.height, 600);
  }  // closing the program restores
  EXPECT_EQ(Query(), start_);

  // The restore the booth makes at close, then the platform's own end: one restore only.
  X11Platform platform(false);
  platform.SwitchTo800x600();
  EXPECT_EQ(Query().width, 800);
  platform.RestoreScreenMode();
  EXPECT_FALSE(platform.ModeChanged());
  EXPECT_EQ(Query(), start_);
  SetSize("640x480");  // a change made after the restore is left alone
  platform.RestoreScreenMode();
  EXPECT_EQ(Query().width, 640);
}

TEST_F(ScreenModeTest, ADisplayAlready800x600IsNeitherSwitchedNorRestored) {
  SetSize("800x600");
  const ScreenMode before = Query();
  ASSERT_EQ(before.width, 800);
  {
    X11Platform platform(false);
    platform.SwitchTo800x600();
    EXPECT_FALSE(platform.ModeChanged());
    EXPECT_EQ(Query(), before);
    // Whatever happens to the mode meanwhile, the close does not put anything back.
    SetSize("1024x768");
  }
  EXPECT_EQ(Query(), start_);
}

// The private Xorg: its configuration and log in `dir`. Returns its process id, or -1.
pid_t StartXorg(const fs::path& dir) {
  std::ofstream(dir / "xorg.conf") << R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 16384
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 28.0-80.0
  VertRefresh 48.0-75.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1024x768" "800x600" "640x480"
  EndSubSection
EndSection
)";
  return testing::StartPrivateX(
      LUMORA_XORG, {"-config", (dir / "xorg.conf").string(), "-noreset", "-nolisten", "tcp",
                    "-logfile", (dir / "xorg.log").string()});
}

}  // namespace
}  // namespace lumora::booth::ui

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/lumora-xorg.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  const pid_t xorg = lumora::booth::ui::StartXorg(dir);
  if (xorg < 0) {
    std::ifstream log(dir / "xorg.log");
    fprintf(stderr, "screen mode test: Xorg with the dummy driver did not start (%s); its log:\n%s",
            LUMORA_XORG, std::string(std::istreambuf_iterator<char>(log), {}).c_str());
    fs::remove_all(dir);
    return 1;
  }
  int result;
  {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  kill(xorg, SIGTERM);
  waitpid(xorg, nullptr, 0);
  fs::remove_all(dir);
  return result;
}
