#pragma once
// The network service tests' server: its parts on a home in a temporary folder.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../common/test_folder.h"
#include "lumora/common/diagnostic_log.h"
#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/line_log.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/core/sitting_state.h"
#include "lumora/server/net/ftp_service.h"
#include "lumora/server/net/http_exam_protocol.h"

namespace lumora::server {

// The parts of a server the services are handed, on a server home in a temporary folder with
// its "Web" and "Ftp/UploadDir" folders; the clock gives "<kind>".
class NetFixtureHome {
 public:
  NetFixtureHome()
      : paths_(MakeServerPaths(folder_.path())),
        diagnostics_(paths_.diagnostic_log),
        settings_(ReadServerSettings(paths_, "1.0.0.0")),
        candidates_(logs_.monitor, Clock()),
        tests_(settings_.Get()->default_sign_key) {
    std::filesystem::create_directories(folder_.path() / "Web");
    std::filesystem::create_directories(folder_.path() / "Ftp" / "UploadDir");
  }
  const std::filesystem::path& Home() const { return folder_.path(); }
  const ServerPaths& Paths() const { return paths_; }
  SettingsStore& Settings() { return settings_; }
  ServerLogs& Logs() { return logs_; }
  CandidateList& Candidates() { return candidates_; }
  SittingState& State() { return state_; }
  LoadedTestStore& Tests() { return tests_; }

  HttpExamParts ForHttp() {
    return {paths_, settings_, candidates_, state_, tests_, logs_.http, diagnostics_, Clock()};
  }
  FtpParts ForFtp() { return {paths_, settings_, candidates_, logs_.ftp, diagnostics_, Clock()}; }

  static void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Rows with a caption, a name and a status.
  void SetRows(std::initializer_list<std::array<std::string, 3>> rows) {
    std::vector<CandidateRow> list;
    for (const auto& r : rows) {
      CandidateRow row;
      row.caption = r[0];
      row.sub_items[kSubName] = r[1];
      row.sub_items[kSubStatus] = r[2];
      list.push_back(row);
    }
    candidates_.Fill(std::move(list));
  }

  template <typename Fn>
  void ChangeSettings(Fn change) {
    ServerSettings settings = *settings_.Get();
    change(settings);
    settings_.Set(std::move(settings));
  }

 private:
  static CandidateList::TimeText Clock() {
    return [](std::string_view kind) { return "<" + std::string(kind) + ">"; };
  }

  TestFolder folder_;
  ServerPaths paths_;
  DiagnosticLog diagnostics_;
  SettingsStore settings_;
  ServerLogs logs_;
  SittingState state_;
  CandidateList candidates_;
  LoadedTestStore tests_;
};

}  // namespace lumora::server
