#pragma once
// The booth core as the benchmark drivers run it: scripted windows, machine, exam and clock
// (tests/booth/core/booth_fakes.h), a work folder as drive "c:", candidate "0001" logged in
// with temp and candidate folders made, and a server stand-in that accepts every request and
// upload. The drivers put the real part they time in the place of one stand-in. Given an HTTP
// port, the core's own transfers (the saved answers) go by curl to a server on 127.0.0.1 at
// that port instead, on the background threads the booth runs them on.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "booth_fakes.h"
#include "lumora/booth/booth_core.h"
#include "lumora/booth/curl_transfer.h"

namespace lumora::booth::bench {

class AcceptingServer : public Transfer {
 public:
  HttpReply Get(std::string_view, const QueryList&, const std::filesystem::path*) override {
    return Ok();
  }
  HttpReply PostFile(std::string_view, const QueryList&, const std::filesystem::path&) override {
    return Ok();
  }
  HttpReply FtpRetrieve(std::uint16_t, std::string_view, const std::filesystem::path&) override {
    return Ok();
  }
  HttpReply FtpStore(std::uint16_t, std::string_view, std::string_view,
                     const std::filesystem::path&) override {
    return Ok();
  }

 private:
  static HttpReply Ok() {
    HttpReply reply;  // a default outcome is success
    reply.status = 200;
    return reply;
  }
};

class BenchBooth {
 public:
  // `work` is emptied first; `audio` stays the caller's. `http_port` 0: the accepting
  // stand-in answers the core's transfers, inline.
  BenchBooth(const std::filesystem::path& work, AudioTools& audio, std::uint16_t http_port = 0)
      : options_(Options(work, http_port)),
        core_(options_,
              BoothServices{
                  windows, platform, exam, audio, clock,
                  [http_port](const CurlTransferConfig& config) -> std::unique_ptr<Transfer> {
                    if (http_port == 0) return std::make_unique<AcceptingServer>();
                    return std::make_unique<CurlTransfer>(config);
                  },
                  http_port == 0 ? WorkThreads::kInline : WorkThreads::kBackground},
              "127.0.0.2", "0.1") {
    core_.Start();
    Session().http = std::make_unique<AcceptingServer>();
    core_.Shared().SetExamNumber("0001");
    std::filesystem::create_directories(Temp());
    std::filesystem::create_directories(Session().Local(Session().folders.CandidateFolder("0001")));
  }

  BoothCore& Core() { return core_; }
  BoothSession& Session() { return core_.Session(); }
  std::filesystem::path Temp() { return Session().Local(Session().folders.TempFolder()); }
  std::filesystem::path CandidateFolder() {
    return Session().Local(Session().folders.CandidateFolder("0001"));
  }

  testing::ScriptedWindows windows;
  testing::ScriptedPlatform platform;
  testing::ScriptedExam exam;
  testing::ManualClock clock;

 private:
  static BoothOptions Options(const std::filesystem::path& work, std::uint16_t http_port) {
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work / "c");
    BoothOptions options;
    options.server.host = "127.0.0.1";
    if (http_port != 0) options.server.http_port = std::to_string(http_port);
    options.drives.Map("c:", work / "c");
    return options;
  }

  BoothOptions options_;
  BoothCore core_;
};

}  // namespace lumora::booth::bench
