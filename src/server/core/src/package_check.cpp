#include "lumora/server/core/package_check.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>

#include "lumora/archive/archive_error.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/common/ini_file.h"
#include "lumora/security/answer_package.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

std::string UpperAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The last part of an entry name, whichever separator the archive used.
std::string BaseName(std::string_view name) {
  const auto cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::string Key(const fs::path& package) { return package.lexically_normal().string(); }

// Replaces `target` with a complete copy of `source`: written beside it and renamed, so a
// copy that fails half-way never destroys a good file.
bool CopyReplacing(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // A folder that cannot be made fails the copy below, which is checked.
  fs::create_directories(target.parent_path(), ec);
  const fs::path partial = target.string() + ".part";
  fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(partial, ec);  // the copy has already failed; a ".part" left is never read
    return false;
  }
  fs::rename(partial, target, ec);
  if (!ec) return true;
  // The copy failed, whatever the clean-up says; a ".part" left behind is never read.
  std::error_code ignored;
  fs::remove(partial, ignored);
  return false;
}

class CheckRecord {
 public:
  explicit CheckRecord(const fs::path& file) {
    if (!file.empty()) ini_.emplace(file);
  }
  bool Passed(std::string_view section, std::string_view key) const {
    return ini_ && ini_->ReadBool(section, key, false);
  }
  void MarkPassed(std::string_view section, std::string_view key) {
    if (!ini_) return;
    // A record that cannot be written only means the next export tests again.
    try {
      ini_->WriteBool(section, key, true);
    } catch (const std::exception&) {
    }
  }

 private:
  std::optional<IniFile> ini_;
};

// The archive test's first finding as a failure; success when every entry passed.
Status<ArchiveErrc> FirstProblem(const TestResult& tested) {
  if (tested.ok()) return {};
  const EntryProblem& problem = tested.failed.front();
  return Fail(problem.code, problem.message);
}

// A candidate package inside a sitting's package: the entry is read (its CRC checked) and the
// archive it holds is tested as a whole. With passwords on, the inner package carries its own
// id tail.
Status<ArchiveErrc> TestInnerPackage(const ZipReader& outer, const std::string& name,
                                     bool pkg_password) {
  const auto tested = CatchArchiveError([&] {
    std::string bytes = outer.ReadEntry(name);
    std::string password;
    if (pkg_password && bytes.size() >= kIdTailLength) {
      std::string_view tail(bytes.data() + bytes.size() - kIdTailLength, kIdTailLength);
      tail = tail.substr(0, tail.find_first_of(" -"));
      password = ZipPasswordOf(tail);
    }
    return ZipReader::FromMemory(std::move(bytes), password).TestAll();
  });
  if (!tested) return tested.failure();
  return FirstProblem(*tested);
}

// The entry name of one line of a kInnerPackagesDamaged cause ("<entry>\t<finding>").
std::string_view DamagedEntryName(std::string_view line) {
  return line.substr(0, line.find(kDamagedEntrySeparator));
}

}  // namespace

Status<CoreErrc> TestZipFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return Fail(CoreErrc::kPackageMissing, file.string());
  const auto tested = CatchArchiveError([&] {
    ZipReader reader(file);
    // A candidate's package written with a password carries the id it comes from in its tail;
    // without it every encrypted package would count as unreadable and never be collected.
    const auto& entries = reader.Entries();
    if (std::any_of(entries.begin(), entries.end(),
                    [](const ZipEntry& e) { return e.encrypted; })) {
      reader.SetPassword(ReadIdTail(file).password);
    }
    return reader.TestAll();
  });
  if (!tested) return Fail(CoreErrc::kPackageUnreadable, tested.Describe());
  if (const auto found = FirstProblem(*tested); !found) {
    return Fail(CoreErrc::kPackageDamaged, found.Describe());
  }
  return {};
}

bool IsReadableZip(const fs::path& file) { return TestZipFile(file).ok(); }

bool EnsureCheckLog(const fs::path& check_log) {
  std::error_code ec;
  if (fs::exists(check_log, ec)) return true;
  try {
    IniFile(check_log).WriteString(kCheckListSection, "Check", "1");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Status<CoreErrc> CheckPackage(const fs::path& package, bool check_inner,
                              const PackageCheckContext& context) {
  std::error_code ec;
  if (!fs::is_regular_file(package, ec)) return Fail(CoreErrc::kPackageMissing, package.string());
  CheckRecord record(context.check_log);
  const std::string key = Key(package);
  if (record.Passed(kCheckListSection, key)) return {};
  try {
    std::string password;
    if (context.pkg_password) password = ReadIdTail(package).password;
    ZipReader reader(package, password);
    const TestResult whole = reader.TestAll();
    if (!whole.ok()) {
      return Fail(CoreErrc::kPackageDamaged, whole.failed.front().message);
    }
    std::string damaged;  // the inner packages that fail and why, one a line
    if (check_inner) {
      for (const ZipEntry& entry : reader.Entries()) {
        if (entry.is_directory) continue;
        const std::string ext = UpperAscii(fs::path(entry.name).extension().string());
        if (ext != ".ZIP" || record.Passed(key, entry.name)) continue;
        const auto inner = TestInnerPackage(reader, entry.name, context.pkg_password);
        if (inner) {
          record.MarkPassed(key, entry.name);
          continue;
        }
        const std::string base = BaseName(entry.name);
        const fs::path uploaded = context.upload_dir / base;
        if (!base.empty() && fs::is_regular_file(uploaded, ec) &&
            CopyReplacing(uploaded, context.abnormal / base)) {
          continue;
        }
        if (!damaged.empty()) damaged += "\n";
        damaged += entry.name + kDamagedEntrySeparator + inner.Describe();
      }
    }
    if (!damaged.empty()) return Fail(CoreErrc::kInnerPackagesDamaged, damaged);
    record.MarkPassed(kCheckListSection, key);
    return {};
  } catch (const std::exception& e) {
    return Fail(CoreErrc::kPackageUnreadable, e.what());
  }
}

std::string PackageCheckMessage(const fs::path& package, const Failure<CoreErrc>& failure) {
  switch (failure.code) {
    case CoreErrc::kPackageDamaged:
      return "答案包'" + package.string() + "'已损坏，请重新拷贝该答案包。";
    case CoreErrc::kInnerPackagesDamaged: {
      std::string text;
      std::size_t begin = 0;
      while (begin <= failure.cause.size()) {
        const std::size_t end = std::min(failure.cause.find('\n', begin), failure.cause.size());
        if (!text.empty()) text += "\n";
        const std::string_view line(failure.cause.data() + begin, end - begin);
        text += "文件'" + std::string(DamagedEntryName(line)) +
                "'损坏，请到客户机收集该卡生答案到异常考生目录。";
        begin = end + 1;
      }
      return text;
    }
    case CoreErrc::kPackageUnreadable:
      return failure.cause;
    default:
      return {};
  }
}

std::string CheckSinglePackageText(const fs::path& file, const PackageCheckContext& context,
                                   bool& passed) {
  passed = false;
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext != ".zip") return std::string(kOnlyZipChecked);
  passed = CheckPackage(file, true, context).ok();
  return std::string(passed ? kCheckPassed : kCheckDamaged);
}

}  // namespace lumora::server
