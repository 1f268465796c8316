#include "ui_fixture.h"

#include <cstdio>

#include "../server/package_maker.h"

namespace lumora::server::testing {

void UiSitting::Open(std::string_view ini, int count) {
  home.WriteIni(ini);
  core = home.Start();
  std::vector<RosterRow> rows;
  static const char* const kNames[] = {"张伟", "王芳", "李娜", "刘洋",
                                       "陈静", "杨磊", "赵敏", "黄强"};
  for (int i = 1; i <= count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "0101%04d", i);
    rows.push_back({number, kNames[(i - 1) % 8], "1", ""});
  }
  roster_file = home.path() / "KS0101.xml";
  WriteFile(roster_file, RosterXml(rows));
  SittingControllerOptions options;
  options.version_short = "8.34";
  options.program_dir = home.path() / "bin";
  options.wait = [](std::chrono::milliseconds) {};
  options.launcher = [](const std::filesystem::path&, const std::vector<std::string>&) {
    return LaunchResult{};
  };
  sitting = std::make_unique<SittingController>(CoreSittingParts(*core), services, prompts, view,
                                                options);
}

bool UiSitting::MakeTests(int count) {
  if (!CanMakePackages()) return false;
  for (int i = 0; i < count; ++i) {
    const std::string name = std::string("TQ0") + static_cast<char>('A' + i) + ".zip";
    const std::filesystem::path file = home.path() / "packages" / name;
    const std::string key = TestKey(static_cast<char>(i + 1));
    if (!MakePackage(file, key)) return false;
    WriteKeyFile(core->Paths().key_store / (file.stem().string() + ".key"), key);
    packages.push_back(file);
  }
  return true;
}

std::unique_ptr<ui::TfrmMain> UiSitting::MakeWindow(ui::MainWindowHooks hooks) {
  if (!hooks.choose_roster) hooks.choose_roster = [this] { return roster_file; };
  if (!hooks.choose_tests) {
    hooks.choose_tests = [this] {
      return std::optional<std::vector<std::filesystem::path>>(packages);
    };
  }
  return std::make_unique<ui::TfrmMain>(core->ForProctor(), *sitting, prompts, std::move(hooks));
}

void UiSitting::Reach(std::string_view exam_number, std::string_view status, std::string_view mark,
                      std::string_view address, int state) {
  core->Candidates().UpdateCandidateRow(state, exam_number,
                                        {{kSubStatus, std::string(status)},
                                         {kSubAddress, std::string(address)},
                                         {kSubStageMark, std::string(mark)},
                                         {kSubTestName, "TQ0A"},
                                         {kSubRecordTime, "02日08:05:09"},
                                         {kSubProgress, "第3题"},
                                         {kSubPollCount, "0"}});
}

}  // namespace lumora::server::testing
