#pragma once
// A server home in a temporary folder with its core, for the network service tests.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../common/test_folder.h"
#include "lumora/server/core/server_core.h"

namespace lumora::server {

class NetFixtureHome {
 public:
  NetFixtureHome() {
    std::filesystem::create_directories(folder_.path() / "Web");
    std::filesystem::create_directories(folder_.path() / "Ftp" / "UploadDir");
    core_ = std::make_unique<ServerCore>(
        ServerCoreOptions{folder_.path(),
                          "1.0.0.0",
                          [](std::string_view kind) { return "<" + std::string(kind) + ">"; },
                          {}});
  }
  ServerCore& Core() { return *core_; }
  const std::filesystem::path& Home() const { return folder_.path(); }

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
    core_->Candidates().Fill(std::move(list));
  }

  template <typename Fn>
  void ChangeSettings(Fn change) {
    ServerSettings settings = *core_->Settings();
    change(settings);
    core_->SetSettings(std::move(settings));
  }

 private:
  TestFolder folder_;
  std::unique_ptr<ServerCore> core_;
};

}  // namespace lumora::server
