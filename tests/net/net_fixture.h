#pragma once
// The network service tests' server: its parts on a home in a temporary folder.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../common/test_folder.h"
#include "lumora/server/core/server_core_parts.h"
#include "lumora/server/net/core_network_parts.h"
#include "lumora/server/net/ftp_service.h"
#include "lumora/server/net/http_exam_protocol.h"

namespace lumora::server {

// The parts of a server the services are handed, on a server home in a temporary folder with
// its "Web" and "Ftp/UploadDir" folders; the clock gives "<kind>".
class NetFixtureHome {
 public:
  NetFixtureHome() : parts_(folder_.path(), "1.0.0.0", Clock()) {
    std::filesystem::create_directories(folder_.path() / "Web");
    std::filesystem::create_directories(folder_.path() / "Ftp" / "UploadDir");
  }
  const std::filesystem::path& Home() const { return folder_.path(); }
  const ServerPaths& Paths() const { return parts_.Paths(); }
  SettingsStore& Settings() { return parts_.RunningSettings(); }
  ServerLogs& Logs() { return parts_.Logs(); }
  CandidateList& Candidates() { return parts_.Candidates(); }
  SittingState& State() { return parts_.State(); }
  LoadedTestStore& Tests() { return parts_.Tests(); }

  // The services' parts as the front-ends hand them.
  HttpExamParts ForHttp() { return CoreNetworkParts(parts_).http; }
  FtpParts ForFtp() { return CoreNetworkParts(parts_).ftp; }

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
    parts_.Candidates().Fill(std::move(list));
  }

  template <typename Fn>
  void ChangeSettings(Fn change) {
    ServerSettings settings = *parts_.Settings();
    change(settings);
    parts_.SetSettings(std::move(settings));
  }

 private:
  static CandidateList::TimeText Clock() {
    return [](std::string_view kind) { return "<" + std::string(kind) + ">"; };
  }

  TestFolder folder_;
  ServerCoreParts parts_;
};

}  // namespace lumora::server
