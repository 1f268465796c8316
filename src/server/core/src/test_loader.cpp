// "装入试题": checking the chosen test packages and placing them in the FTP root.
#include "lumora/server/core/test_loader.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include "lumora/common/diagnostic_log.h"
#include "lumora/security/test_package.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/core/sitting_state.h"

namespace lumora::server {
namespace {

constexpr std::string_view kCopyError = "Error! Can not copy file. ";
constexpr char kNoKeyText[] = "没有找到这套试题的密钥";

// Each refusal of the package check and the code the core names it by.
constexpr std::pair<PackageFault, CoreErrc> kRefusals[] = {
    {PackageFault::kBadKey, CoreErrc::kTestBadKey},
    {PackageFault::kCannotOpen, CoreErrc::kTestUnreadable},
    {PackageFault::kTooShort, CoreErrc::kTestTooShort},
    {PackageFault::kDamagedTrailer, CoreErrc::kTestDamaged},
    {PackageFault::kIncomplete, CoreErrc::kTestIncomplete},
    {PackageFault::kOutputFailed, CoreErrc::kTestOutputFailed},
    {PackageFault::kWrongKey, CoreErrc::kTestWrongKey},
    {PackageFault::kUnknownIssuer, CoreErrc::kTestUnknownIssuer},
    {PackageFault::kBadSignature, CoreErrc::kTestBadSignature},
    {PackageFault::kOtherTestId, CoreErrc::kTestOtherTest},
};

CoreErrc RefusalCode(PackageFault fault) {
  for (const auto& [known, code] : kRefusals) {
    if (known == fault) return code;
  }
  return CoreErrc::kTestUnreadable;  // a check that failed without naming why
}

// The reason the proctor is told after "原因：": what to fetch (the key, another copy, the
// right package).
std::string_view RefusalReason(CoreErrc code) {
  if (code == CoreErrc::kTestKeyMissing) return kNoKeyText;
  for (const auto& [fault, known] : kRefusals) {
    if (known == code) return PackageFaultMessage(fault);
  }
  return ErrcText(code);
}

void ClearAttributes(const std::filesystem::path& file) {
  // Only a help for what follows: a file that stays read-only makes its replacement fail, which
  // is reported there.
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
  // A folder that cannot be made fails the copy below, which is checked.
  std::filesystem::create_directories(target.parent_path(), ec);
  ec.clear();
  std::filesystem::copy_file(package, target, std::filesystem::copy_options::overwrite_existing,
                             ec);
  return !ec;
}

// The package's entry of the test set when its key is known and it verifies with it; else
// why not, with the package and the check's words as the cause.
Result<LoadedTest, CoreErrc> CheckTest(const std::filesystem::path& package, const KeyStore& keys) {
  const std::optional<std::string> key = keys.KeyFor(package);
  if (!key) return Fail(CoreErrc::kTestKeyMissing, package.string());
  std::string test_id;
  PackageFault fault = PackageFault::kNone;
  if (VerifyTestPackage(package, *key, &test_id, BuiltInCertificates(), &fault) != kTestPackageOk) {
    return Fail(RefusalCode(fault), package.string() + ": " + std::string(PackageFaultText(fault)));
  }
  return LoadedTest{package.filename().string(), test_id, *key};
}

}  // namespace

TestLoader::TestLoader(TestLoaderParts parts) : parts_(parts) {}

Status<CoreErrc> TestLoader::Restore(const std::vector<std::filesystem::path>& files,
                                     const KeyStore& keys) {
  parts_.tests.Clear();
  parts_.state.SetTestsLoaded(false);
  for (const std::filesystem::path& package : files) {
    const std::filesystem::path placed = parts_.paths.ftp_root / package.filename();
    Result<LoadedTest, CoreErrc> test = CheckTest(package, keys);
    std::error_code ec;
    if (!test && std::filesystem::is_regular_file(placed, ec)) {
      Result<LoadedTest, CoreErrc> copy = CheckTest(placed, keys);
      if (copy) test = std::move(copy);
    }
    if (!test) {
      parts_.tests.Clear();
      return test.failure();
    }
    // The booths fetch the copy in the "Ftp" folder: it must be the verified test.
    if (!PlacePackage(std::filesystem::is_regular_file(package, ec) ? package : placed, placed,
                      test->test_id)) {
      parts_.tests.Clear();
      return Fail(CoreErrc::kTestNotPlaced, placed.string());
    }
    ClearAttributes(placed);
    parts_.tests.Append(std::move(*test));
  }
  files_ = files;
  parts_.state.SetTestsLoaded(true);
  return {};
}

std::unique_ptr<KeyStore> TestLoader::DefaultKeyStore() const {
  return std::make_unique<FolderKeyStore>(parts_.paths.key_store);
}

bool TestLoader::Load(const LoadDialog& dialog, const KeyStore& keys, Prompts& prompts) {
  if (parts_.state.TestsLoaded()) {
    const std::string question = "试题已经装入！确定重新装入试题？已装入试题列表：      " +
                                 LoadedTestListText(*parts_.tests.Get());
    if (!prompts.Ask(kCaptionWarning, question, true)) return false;
    parts_.state.SetTestsLoaded(false);
  }
  auto shown = dialog ? dialog() : std::nullopt;
  if (!shown || shown->empty()) {
    parts_.state.SetTestsLoaded(false);
    return false;
  }
  // The dialog hands over its selection from the bottom of the file list upwards.
  std::vector<std::filesystem::path> chosen(shown->rbegin(), shown->rend());

  parts_.tests.Clear();
  const int required = parts_.settings.Get()->test_questions;
  if (required != 0 && static_cast<int>(chosen.size()) != required) {
    char text[128];
    std::snprintf(text, sizeof text, "本次考试要求每次装入 %d 套试题!!!", required);
    prompts.Message(kCaptionInfo, text);
    return false;
  }

  for (const std::filesystem::path& package : chosen) {
    const std::string name = package.filename().string();
    const auto test = CheckTest(package, keys);
    if (!test) {
      parts_.diagnostics.Write(kDiagnosticCore, "a test was refused: " + test.Describe());
      prompts.Message(kCaptionError, "试题 " + name + " 没有通过验证，不能装入！\r\n原因：" +
                                         std::string(RefusalReason(test.code())));
      return false;
    }
    const std::filesystem::path target = parts_.paths.ftp_root / name;
    if (!PlacePackage(package, target, test->test_id)) {
      parts_.diagnostics.Write(kDiagnosticCore, DescribeFailure(Failure<CoreErrc>{
                                                    CoreErrc::kTestNotPlaced, target.string()}));
      prompts.Message(kCaptionError, kCopyError);
      return false;
    }
    ClearAttributes(target);
    parts_.tests.Append(*test);
  }

  files_.clear();
  for (const std::filesystem::path& package : chosen) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(package, ec);
    files_.push_back(ec ? package : absolute);
  }
  parts_.state.SetTestsLoaded(true);
  prompts.Message(kCaptionInfo, "试题装入成功，已装入试题列表如下：      " +
                                    LoadedTestListText(*parts_.tests.Get()));
  return true;
}

}  // namespace lumora::server
