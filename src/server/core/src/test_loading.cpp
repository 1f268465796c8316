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

}  // namespace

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
    const std::optional<std::string> key = keys.KeyFor(package);
    std::string test_id;
    PackageFault fault = PackageFault::kNone;
    if (!key || VerifyTestPackage(package, *key, &test_id, BuiltInCertificates(), &fault) !=
                    kTestPackageOk) {
      // The proctor needs to know what to fetch: the key, another copy, or the right package.
      const std::string why = key ? std::string(PackageFaultMessage(fault)) : kNoKeyText;
      prompts.Message(kCaptionError, "试题 " + name + " 没有通过验证，不能装入！\r\n原因：" + why);
      return false;
    }
    const std::filesystem::path target = paths_.ftp_root / name;
    if (!PlacePackage(package, target, test_id)) {
      prompts.Message(kCaptionError, kCopyError);
      return false;
    }
    ClearAttributes(target);
    tests_.Append(LoadedTest{name, test_id, *key});
  }

  state_.SetTestsLoaded(true);
  prompts.Message(kCaptionInfo,
                  "试题装入成功，已装入试题列表如下：      " + LoadedTestListText(*tests_.Get()));
  return true;
}

}  // namespace lumora::server
