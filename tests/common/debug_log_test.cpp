#include "lumora/common/debug_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_test_util.h"
#include "lumora/common/drive_map.h"
#include "lumora/common/text_codec.h"
#include "test_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

class DebugLogTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(c_root);
    fs::create_directories(d_root);
    drives.Map("c:", c_root);
    drives.Map("d:", d_root);
  }
  ClientDebugLog MakeLog() {
    return ClientDebugLog(drives, [this](std::string_view text, std::string_view caption) {
      notices.push_back(std::string(caption) + "|" + std::string(text));
    });
  }
  TestFolder dir;
  fs::path c_root = dir.path() / "c";
  fs::path d_root = dir.path() / "d";
  DriveMap drives;
  std::vector<std::string> notices;
};

TEST_F(DebugLogTest, LinesInCallOrderInGbkWithCrLf) {
  ClientDebugLog log = MakeLog();
  log.SetDebugFlag("TRUE");
  log.DebugLog("-----0101 登陆系统-----");
  log.DebugLog("答案打包完毕!");
  log.DebugLog("");
  EXPECT_EQ(ReadFile(c_root / "ZUKLog" / "debug.txt"),
            Utf8ToGbk("-----0101 登陆系统-----\r\n答案打包完毕!\r\n\r\n"));
  EXPECT_EQ(log.LogFolder(), "c:\\ZUKLog\\");
  EXPECT_TRUE(notices.empty());
  // A text GBK cannot hold is an error, not a silently changed line.
  EXPECT_THROW(log.DebugLog("emoji 😀"), CodecError);
}

TEST_F(DebugLogTest, WritesOnlyWhileTheDebugFlagIsTrue) {
  const struct {
    const char* flag;
    bool on;
  } cases[] = {{"true", true}, {"True", true}, {"false", false},
               {"1", false},   {"", false},    {" true", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    EXPECT_EQ(DebugFlagOn(c.flag), c.on);
  }
  ClientDebugLog log = MakeLog();
  log.DebugLog("before any flag");
  log.SetDebugFlag("false");
  log.DebugLog("line");
  EXPECT_FALSE(fs::exists(c_root / "ZUKLog"));  // no folder either
  log.SetDebugFlag("true");
  log.DebugLog("line");
  log.SetDebugFlag("yes");
  log.DebugLog("lost");
  EXPECT_EQ(ReadFile(c_root / "ZUKLog" / "debug.txt"), "line\r\n");
}

TEST_F(DebugLogTest, FallsBackToTheWorkDiskForTheRestOfTheRun) {
  WriteFile(c_root / "ZUKLog", "a file where the folder should be");
  ClientDebugLog log = MakeLog();
  log.SetDebugFlag("true");
  log.SetWorkDisk("d:");
  log.DebugLog("one");
  fs::remove(c_root / "ZUKLog");  // c: would work again, but the log stays on d:
  log.DebugLog("two");
  EXPECT_EQ(log.LogFolder(), "d:\\ZUKLog\\");
  EXPECT_EQ(ReadFile(d_root / "ZUKLog" / "debug.txt"), "one\r\ntwo\r\n");
  EXPECT_FALSE(fs::exists(c_root / "ZUKLog"));
  EXPECT_TRUE(notices.empty());
}

TEST_F(DebugLogTest, NoticeWhenNoFolderCanBeMade) {
  DriveMap only_e;  // neither c: nor the work disk d: exists
  only_e.Map("e:", dir.path());
  ClientDebugLog log(only_e, [this](std::string_view text, std::string_view caption) {
    notices.push_back(std::string(caption) + "|" + std::string(text));
  });
  log.SetDebugFlag("true");
  log.SetWorkDisk("d:");
  log.DebugLog("lost line");
  EXPECT_THAT(notices, testing::ElementsAre("提示信息|建立日志目录失败：d:\\ZUKLog\\\n\r"
                                            "请赋予系统用户足够的权限!"));
}

TEST_F(DebugLogTest, TrimDeletesOnlyAboveTheCap) {
  ClientDebugLog log = MakeLog();
  const fs::path file = c_root / "ZUKLog" / "debug.txt";
  const struct {
    size_t size;
    bool kept;
  } cases[] = {{400000, true}, {400001, false}, {10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    WriteFile(file, std::string(c.size, 'x'));
    log.TrimDebugLog();
    EXPECT_EQ(fs::exists(file), c.kept);
  }
  fs::remove(file);
  log.TrimDebugLog();  // nothing there: nothing happens
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace lumora
