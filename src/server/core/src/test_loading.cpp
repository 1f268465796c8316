// "装入试题": checking the chosen test packages and placing them in the FTP root.
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "lumora/security/test_package.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/server_core.h"

namespace lumora::server {
namespace {

constexpr std::string_view kCopyError = "Error! Can not copy file. ";
constexpr char kNoKeyText[] = "没有找到这套试题的密钥";

void ClearAttributes(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::add, ignored);
}

// Places the package at `target` unless the target already holds the same test. Returns false
// when the copy failed.
bool PlacePackage(const std::filesystem::path& package, const std::filesystem::path& target,
                  const std::string& test_id) {
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) {
    ClearAttributes(target);
    if (CheckTestPackageId(target, test_id) == kTestPackageIdOk) return true;
  }
  std::filesystem::create_directories(target.parent_path(), ec);
  ec.clear();
  std::filesystem::copy_file(package, target, std::filesystem::copy_options::overwrite_existing,
                             ec);
  return !ec;
}

// The package's entry of the test set when its key is known and it verifies with it; else
// `why` (when given) names what the proctor needs to fetch: the key, another copy, or the
// right package.
std::optional<LoadedTest> CheckTest(const std::filesystem::path& package, const KeyStore& keys,
                                    std::string* why = nullptr) {
  const std::optional<std::string> key = keys.KeyFor(package);
  if (!key) {
    if (why) *why = kNoKeyText;
    return std::nullopt;
  }
  std::string test_id;
  PackageFault fault = PackageFault::kNone;
  if (VerifyTestPackage(package, *key, &test_id, BuiltInCertificates(), &fault) !=
      kTestPackageOk) {
    if (why) *why = std::string(PackageFaultMessage(fault));
    return std::nullopt;
  }
  return LoadedTest{package.filename().string(), test_id, *key};
}

}  // namespace

bool ServerCore::RestoreTests(const std::vector<std::filesystem::path>& files, const KeyStore& keys,
                              std::string& error) {
  tests_.Clear();
  state_.SetTestsLoaded(false);
  for (const std::filesystem::path& package : files) {
    const std::filesystem::path placed = paths_.ftp_root / package.filename();
    std::optional<LoadedTest> test = CheckTest(package, keys);
    std::error_code ec;
    if (!test && std::filesystem::is_regular_file(placed, ec)) test = CheckTest(placed, keys);
    if (!test) {
      tests_.Clear();
      error = "试题 " + package.filename().string() + " 没有通过验证，不能装入！";
      return false;
    }
    // The booths fetch the copy in the "Ftp" folder: it must be the verified test.
    if (!PlacePackage(std::filesystem::is_regular_file(package, ec) ? package : placed, placed,
                      test->test_id)) {
      tests_.Clear();
      error = std::string(kCopyError) + placed.string();
      return false;
    }
    ClearAttributes(placed);
    tests_.Append(std::move(*test));
  }
  test_files_ = files;
  state_.SetTestsLoaded(true);
  return true;
}

std::unique_ptr<KeyStore> ServerCore::DefaultKeyStore() const {
  return std::make_unique<FolderKeyStore>(paths_.key_store);
}

bool ServerCore::LoadTests(const LoadDialog& dialog, const KeyStore& keys, Prompts& prompts) {
  if (state_.TestsLoaded()) {
    const std::string question = "试题已经装入！确定重新装入试题？已装入试题列表：      " +
                                 LoadedTestListText(*tests_.Get());
    if (!prompts.Ask(kCaptionWarning, question, true)) return false;
    state_.SetTestsLoaded(false);
  }
  auto shown = dialog ? dialog() : std::nullopt;
  if (!shown || shown->empty()) {
    state_.SetTestsLoaded(false);
    return false;
  }
  // The dialog hands over its selection from the bottom of the file list upwards.
  std::vector<std::filesystem::path> chosen(shown->rbegin(), shown->rend());

  tests_.Clear();
  const int required = settings_.Get()->test_questions;
  if (required != 0 && static_cast<int>(chosen.size()) != required) {
    char text[128];
    std::snprintf(text, sizeof text, "本次考试要求每次装入 %d 套试题!!!", required);
    prompts.Message(kCaptionInfo, text);
    return false;
  }

  for (const std::filesystem::path& package : chosen) {
    const std::string name = package.filename().string();
    std::string why;
    const auto test = CheckTest(package, keys, &why);
    if (!test) {
      prompts.Message(kCaptionError, "试题 " + name + " 没有通过验证，不能装入！\r\n原因：" + why);
      return false;
    }
    const std::filesystem::path target = paths_.ftp_root / name;
    if (!PlacePackage(package, target, test->test_id)) {
      prompts.Message(kCaptionError, kCopyError);
      return false;
    }
    ClearAttributes(target);
    tests_.Append(*test);
  }

  test_files_.clear();
  for (const std::filesystem::path& package : chosen) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(package, ec);
    test_files_.push_back(ec ? package : absolute);
  }
  state_.SetTestsLoaded(true);
  prompts.Message(kCaptionInfo,
                  "试题装入成功，已装入试题列表如下：      " + LoadedTestListText(*tests_.Get()));
  return true;
}

}  // namespace lumora::server
