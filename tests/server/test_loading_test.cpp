/*
 * Checks how picked test packages become the server's loaded set. The tests make packages and key
 * files on the spot, hand the picked paths to Load through a callback in place of the file dialog,
 * and compare the set, the loaded flag, the messages and the copies in the FTP root afterwards.
 * The set and the flag are separate state: a load that is refused or cancelled can leave tests in
 * the set with the flag off. Tests that need real packages skip themselves when the build cannot
 * make them.
 */
#include <gtest/gtest.h>

#include "lumora/security/test_package.h"
#include "package_maker.h"
#include "server_fixture.h"

namespace lumora::server {
namespace {

using testing::MakePackage;
using testing::ServerHome;
using testing::TestKey;
using testing::WriteFile;
using testing::WriteKeyFile;
namespace fs = std::filesystem;

class TestLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override { core_ = home_.Start(); }

  // A package in the "pick" folder with its key in the server's key store.
  fs::path Package(const std::string& name, char seed) {
    const fs::path file = home_.path() / "pick" / name;
    // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a path.
    if (!MakePackage(file, TestKey(seed))) ADD_FAILURE() << "cannot make " << name;
    // The key file takes the package's name with the extension .key: a.zip goes with a.key.
    WriteKeyFile(core_->Paths().key_store / fs::path(name).replace_extension(".key"),
                 TestKey(seed));
    return file;
  }
  bool Load(std::vector<fs::path> shown) {
    const auto keys = core_->TestLoading().DefaultKeyStore();
    // The callback plays the file dialog and returns the paths in the order shown; an empty
    // optional would mean Cancel.
    return core_->TestLoading().Load([shown] { return std::optional(shown); }, *keys, prompts_);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const LoadedTest& test : *core_->Tests().Get()) names.push_back(test.file_name);
    return names;
  }

  // Members are destroyed in reverse order, so the core goes before the home whose files it uses.
  ServerHome home_;
  std::unique_ptr<ServerCore> core_;
  ScriptedPrompts prompts_;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test body.
#define REQUIRE_AUTHORITY() \
  if (!testing::CanMakePackages()) GTEST_SKIP() << "the build trusts no demo authority"

TEST_F(TestLoadingTest, LoadsFromTheBottomOfTheListUpwards) {
  REQUIRE_AUTHORITY();
  const fs::path a = Package("a.zip", 1), b = Package("b.zip", 2), c = Package("c.zip", 3);
  // Before any load the signing key is the default one from the settings.
  EXPECT_EQ(core_->Tests().SigningKey(), core_->Settings()->default_sign_key);
  ASSERT_TRUE(Load({a, b, c}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"c.zip", "b.zip", "a.zip"}));
  EXPECT_TRUE(core_->State().TestsLoaded());
  for (const LoadedTest& test : *core_->Tests().Get()) {
    // Compares the id in the set with the copy in the FTP root, not with the picked file.
    EXPECT_EQ(CheckTestPackageId(core_->Paths().ftp_root / test.file_name, test.test_id),
              kTestPackageIdOk);
    EXPECT_EQ(test.test_id.size(), 36u);
  }
  // c.zip was made with seed 3 and is loaded first, so key and file name stay together although
  // the order is reversed.
  EXPECT_EQ(core_->Tests().Get()->front().key, TestKey(3));
  EXPECT_EQ(core_->Tests().SigningKey(), TestKey(1));  // the last loaded: a.zip
  EXPECT_EQ(prompts_.Messages(),
            std::vector<std::string>{"提示信息: 试题装入成功，已装入试题列表如下：      "
                                     "\r\r1 : c.zip\r2 : b.zip\r3 : a.zip\r\r"});
}

TEST_F(TestLoadingTest, TestQuestionsCountIsEnforced) {
  home_.WriteIni("[Official]\nTestQuestions=2\n");
  // SetUp started its core before this INI file existed, so a new one is started to work with the
  // limit.
  core_ = home_.Start();
  // One byte is enough: the number of files is checked before any package is opened, so this test
  // needs no real packages.
  WriteFile(home_.path() / "x1.zip", "x");
  WriteFile(home_.path() / "x2.zip", "x");
  WriteFile(home_.path() / "x3.zip", "x");
  EXPECT_FALSE(Load({home_.path() / "x1.zip", home_.path() / "x2.zip", home_.path() / "x3.zip"}));
  EXPECT_EQ(prompts_.Messages(),
            std::vector<std::string>{"提示信息: 本次考试要求每次装入 2 套试题!!!"});
  EXPECT_TRUE(Names().empty());
  EXPECT_FALSE(core_->State().TestsLoaded());
  EXPECT_FALSE(fs::exists(core_->Paths().ftp_root / "x1.zip"));
}

TEST_F(TestLoadingTest, RefusedPackagesStopTheLoad) {
  REQUIRE_AUTHORITY();
  const fs::path good = Package("good.zip", 4);
  const fs::path no_key = home_.path() / "pick" / "nokey.zip";
  ASSERT_TRUE(MakePackage(no_key, TestKey(5)));
  const fs::path wrong_key = Package("wrong.zip", 6);
  // Replaces the matching key that Package stored with a different one.
  WriteKeyFile(core_->Paths().key_store / "wrong.key", TestKey(7));
  const fs::path tampered = Package("tampered.zip", 8);
  {
    // Opening for both input and output keeps the content, so just the byte at offset 10 changes.
    // The block closes the stream, which puts the change on disk before the package is loaded.
    std::fstream f(tampered, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(10);
    f.put('\x55');
  }
  const fs::path bad_key_file = Package("badkey.zip", 9);
  // The key file exists but cannot be read as a key, and gives the same reason as a missing one.
  WriteFile(core_->Paths().key_store / "badkey.key", "not a key\r\n");

  const std::pair<fs::path, std::string> rows[] = {
      {no_key, "没有找到这套试题的密钥"},
      {wrong_key, "密钥不对"},
      {tampered, "签名不对，试题包可能已被改动"},
      {bad_key_file, "没有找到这套试题的密钥"},
  };
  for (const auto& [refused, why] : rows) {
    SCOPED_TRACE(refused.filename().string());
    // Each round must show exactly one message. No reload question comes in between, because the
    // refused load before it left the loaded flag off.
    prompts_.ClearHistory();
    // Shown order [refused, good]: good is checked first and stays in the set.
    EXPECT_FALSE(Load({refused, good}));
    EXPECT_EQ(Names(), std::vector<std::string>{"good.zip"});
    EXPECT_FALSE(core_->State().TestsLoaded());
    EXPECT_FALSE(fs::exists(core_->Paths().ftp_root / refused.filename()));
    const auto messages = prompts_.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "错误信息: 试题 " + refused.filename().string() +
                               " 没有通过验证，不能装入！\r\n原因：" + why);
    const std::string log = testing::ReadFile(core_->Paths().diagnostic_log);
    EXPECT_NE(log.find("[core] a test was refused: "), std::string::npos) << log;
    // The log grows over all rounds, so the path is what ties an entry to this package.
    EXPECT_NE(log.find(refused.string()), std::string::npos) << log;
  }
}

TEST_F(TestLoadingTest, KeyBesideThePackageIsFound) {
  REQUIRE_AUTHORITY();
  const fs::path package = home_.path() / "usb" / "t.zip";
  ASSERT_TRUE(MakePackage(package, TestKey(11)));
  // The key lies only next to the package and not in the server's key store, so the default store
  // has to look in both places.
  WriteKeyFile(home_.path() / "usb" / "t.key", TestKey(11));
  EXPECT_TRUE(Load({package}));
  EXPECT_EQ(Names(), std::vector<std::string>{"t.zip"});
}

TEST_F(TestLoadingTest, SameTestIdIsNotCopiedAgain) {
  REQUIRE_AUTHORITY();
  const fs::path a = Package("a.zip", 1);
  ASSERT_TRUE(Load({a}));
  const fs::path target = core_->Paths().ftp_root / "a.zip";
  // An age of a day makes any new copy visible through its time stamp.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(target, old_time);
  fs::permissions(target, fs::perms::owner_read, fs::perm_options::replace);

  prompts_.QueueAnswer(true);  // reload
  ASSERT_TRUE(Load({a}));
  EXPECT_EQ(fs::last_write_time(target), old_time);
  // Attributes are cleared on the target either way.
  EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);

  // Another package under the same name (another test id) replaces the copy.
  const fs::path again = Package("a.zip", 2);
  prompts_.QueueAnswer(true);
  ASSERT_TRUE(Load({again}));
  EXPECT_NE(fs::last_write_time(target), old_time);
  EXPECT_EQ(CheckTestPackageId(target, core_->Tests().Get()->front().test_id), kTestPackageIdOk);
}

TEST_F(TestLoadingTest, ReloadQuestionAndCancel) {
  REQUIRE_AUTHORITY();
  const fs::path a = Package("a.zip", 1), b = Package("b.zip", 2);
  ASSERT_TRUE(Load({a}));
  prompts_.ClearHistory();

  // No keeps the set and the flag.
  EXPECT_FALSE(Load({b}));
  EXPECT_EQ(Names(), std::vector<std::string>{"a.zip"});
  EXPECT_TRUE(core_->State().TestsLoaded());
  const auto history = prompts_.History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].caption, "警告信息");
  EXPECT_EQ(history[0].text,
            "试题已经装入！确定重新装入试题？已装入试题列表：      \r\r1 : a.zip\r\r");

  // Yes, then Cancel in the dialog: the flag is cleared, the set stays.
  prompts_.QueueAnswer(true);
  const auto keys = core_->TestLoading().DefaultKeyStore();
  // Calls Load directly because the fixture's helper cannot return an empty optional. Unlike No,
  // which changes nothing, Yes clears the flag before the dialog opens, and Cancel does not set it
  // again.
  EXPECT_FALSE(core_->TestLoading().Load([] { return std::optional<std::vector<fs::path>>(); },
                                         *keys, prompts_));
  EXPECT_FALSE(core_->State().TestsLoaded());
  EXPECT_EQ(Names(), std::vector<std::string>{"a.zip"});
}

TEST(LoadedTestListTextTest, Form) {
  // The text is two \r, then each entry followed by \r, then a last \r. With no entries three
  // remain; one entry has two on either side.
  EXPECT_EQ(LoadedTestListText({}), "\r\r\r");
  EXPECT_EQ(LoadedTestListText({{"x.zip", "id", "k"}}), "\r\r1 : x.zip\r\r");
}

}  // namespace
}  // namespace lumora::server
