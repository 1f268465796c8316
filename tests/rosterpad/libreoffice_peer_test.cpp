// Rosters made by LibreOffice's own filters (.xls, .xlsx, dBase in UTF-8 and in GBK, all from
// libreoffice/roster.csv: Chinese names, exam numbers shown with leading zeros, dates, times,
// percent, formulas, one in column A) imported field for field as LibreOffice shows them (its
// CSV export "as shown" of each file). One soffice start with a private profile does it all.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lumora/rosterpad/import_source.h"
#include "test_support.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kAllItems = {"考号[ks_h]", "姓名[xm]", "考场名称[kc_h]",
                                            "试室号[ss_h]", "场次号[cc_h]"};

std::vector<std::vector<std::string>> ReadCsv(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      rows.back().push_back(std::move(field));
      field.clear();
      rows.emplace_back();
    } else if (c != '\r') {
      field += c;
    }
  }
  if (!field.empty() || !rows.back().empty()) {
    rows.back().push_back(std::move(field));
  } else {
    rows.pop_back();
  }
  return rows;
}

class LibreOfficePeerTest : public testing::Test {
 protected:
  // Once for all cases: the conversions are one soffice run.
  static void SetUpTestSuite() {
    dir_ = new test::ScratchDir;
    const fs::path source = fs::path(LUMORA_ROSTERPAD_TEST_DIR) / "libreoffice";
    const fs::path basic = dir_->path() / "profile/user/basic";
    fs::create_directories(basic / "Standard");
    fs::copy_file(source / "registrymodifications.xcu",
                  dir_->path() / "profile/user/registrymodifications.xcu");
    fs::copy_file(source / "script.xlc", basic / "script.xlc");
    fs::copy_file(source / "dialog.xlc", basic / "dialog.xlc");
    fs::copy_file(source / "script.xlb", basic / "Standard/script.xlb");
    fs::copy_file(source / "dialog.xlb", basic / "Standard/dialog.xlb");
    fs::copy_file(source / "Module1.xba", basic / "Standard/Module1.xba");
    fs::copy_file(source / "roster.csv", dir_->path() / "roster.csv");
    const std::string command = "timeout 180 soffice -env:UserInstallation=file://" +
                                dir_->path().string() +
                                "/profile --headless 'macro:///Standard.Module1.Convert(\"" +
                                dir_->path().string() + "\")' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static test::ScratchDir* dir_;
};

test::ScratchDir* LibreOfficePeerTest::dir_ = nullptr;

TEST_F(LibreOfficePeerTest, ImportsWhatLibreOfficeShows) {
  const struct {
    const char* file;
    SourceFormat format;
    const char* notice;  // a part of the import's notice, "" for none
  } kCases[] = {
      {"r.xls", SourceFormat::kExcel, ""},
      {"r.xlsx", SourceFormat::kExcel, ""},
      {"utf8.dbf", SourceFormat::kDbf, "按 UTF-8 读入"},
      {"gbk.dbf", SourceFormat::kDbf, "按 GBK 读入"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const fs::path file = dir_->path() / c.file;
    ASSERT_TRUE(fs::exists(file));
    std::string notice;
    const std::vector<SlotValues> imported =
        ReadImportSource(c.format, file, ChosenSlots(kAllItems), &notice);
    // Row 1 of the sheets is the header; LibreOffice shows a dBase file's field list there.
    std::vector<std::vector<std::string>> shown =
        ReadCsv(dir_->path() / (std::string(c.file) + ".csv"));
    ASSERT_FALSE(shown.empty());
    shown.erase(shown.begin());
    ASSERT_EQ(imported.size(), shown.size());
    for (size_t r = 0; r < shown.size(); ++r) {
      ASSERT_EQ(shown[r].size(), kRosterSlotCount) << "row " << r + 2;
      for (size_t f = 0; f < kRosterSlotCount; ++f) {
        EXPECT_EQ(imported[r][f], shown[r][f]) << "row " << r + 2 << ", field " << f + 1;
      }
    }
    if (*c.notice == '\0') {
      EXPECT_EQ(notice, "");
    } else {
      EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
    }
  }
  // What the cases hold: the format 0000, a formula in column A, a time, a date shown in the
  // zh-CN form, and the sum of a formula.
  std::ostringstream first_rows;
  for (const SlotValues& row :
       ReadImportSource(SourceFormat::kExcel, dir_->path() / "r.xlsx", ChosenSlots(kAllItems))) {
    first_rows << row[0] << '|' << row[3] << '|' << row[4] << '\n';
  }
  EXPECT_EQ(first_rows.str(),
            "0012|2024-06-15|2\n0103|24年6月16日|1\n0000|08:05:00|3\n1234|45458|2\n1012|101|3\n");
}

}  // namespace
}  // namespace lumora
