#include "booth_flow.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "lumora/common/text_codec.h"
#include "lumora/protocol/http_query.h"
#include "lumora/security/answer_archive.h"
#include "lumora/security/crypto.h"
#include "lumora/security/hex.h"
#include "lumora/security/test_package.h"
#include "transfer_client.h"

namespace lumora::sim {

namespace fs = std::filesystem;
using Clock = StageTable::Clock;

std::string_view RoleName(BoothRole role) {
  switch (role) {
    case BoothRole::kNeverUpload:
      return "never-upload";
    case BoothRole::kDisconnectUpload:
      return "disconnect-upload";
    case BoothRole::kCorrupt:
      return "corrupt";
    default:
      return "normal";
  }
}

namespace {

constexpr std::string_view kPackageVersion = "8.34";
constexpr std::string_view kFailedRecording = "3.wav";
constexpr std::string_view kRetestChoice = "申请重考";

class StageFailed : public std::runtime_error {
 public:
  StageFailed(Stage stage, const std::string& what) : std::runtime_error(what), stage(stage) {}
  Stage stage;
};

std::string Query(const std::vector<std::pair<std::string, std::string>>& parameters) {
  return protocol::BuildQuery(parameters);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The booth's answer package: a recording and MoreInf.ini zipped, signed with the test's check
// text and, when the server asks for encrypted answers, protected by a password and tail tag.
std::string MakePackage(const SimOptions& options, const BoothState& booth, bool encrypt,
                        const std::string& check_text, const std::string& test_id) {
  const fs::path folder =
      fs::temp_directory_path() / ("lumora-sim-" + std::to_string(getpid()) + "-" + booth.address);
  fs::create_directories(folder);
  {
    std::ofstream(folder / "1.wav", std::ios::binary) << RandomBytes(
        options.package_size, static_cast<unsigned>(std::hash<std::string>{}(booth.exam_number)));
    std::ofstream(folder / "MoreInf.ini", std::ios::binary)
        << "[Student]\r\nKs_h=" << booth.exam_number << "\r\n";
  }
  AnswerPackageJob job;
  job.files = {{folder / "1.wav", "1.wav"}, {folder / "MoreInf.ini", "MoreInf.ini"}};
  job.use_password = encrypt;
  job.key_text = check_text;
  job.signer_name = booth.exam_number;
  job.test_id = test_id;
  job.version = std::string(kPackageVersion);
  const fs::path package = folder / (booth.exam_number + ".zip");
  MakeAnswerPackage(package, job);
  std::ifstream in(package, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::error_code ec;
  fs::remove_all(folder, ec);
  return bytes;
}

// The check text sealed into the test package, as a booth takes it: the downloaded bytes are
// decrypted and verified with the test's key, and a package that does not decrypt ends the
// booth's download as it would end a real booth's.
std::string CheckTextOf(const std::string& package_bytes, const std::string& key,
                        const BoothState& booth) {
  const fs::path folder = fs::temp_directory_path() /
                          ("lumora-sim-" + std::to_string(getpid()) + "-test-" + booth.address);
  fs::create_directories(folder);
  const fs::path package = folder / "test.enc";
  std::ofstream(package, std::ios::binary) << package_bytes;
  std::string check_text;
  PackageFault fault{};
  const int code = DecryptTestPackage(package, folder / "test.zip", key, &check_text,
                                      BuiltInCertificates(), &fault);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (code != kTestPackageOk) {
    throw std::runtime_error("the test package does not decrypt (" + std::to_string(code) + ", " +
                             std::string(PackageFaultText(fault)) + ")");
  }
  return check_text;
}

class Flow {
 public:
  Flow(const SimOptions& options, const BoothPlan& plan, BoothState& booth, StageTable& table)
      : options_(options),
        plan_(plan),
        booth_(booth),
        table_(table),
        client_(booth.address, options.server, options.http_port) {}

  // Runs one stage: timed, recorded, and failed with the stage's name.
  template <typename F>
  void Step(Stage stage, F&& body) {
    HoldWhilePaused();
    if (booth_.exited) throw Exited{};
    const auto begin = Clock::now();
    try {
      body();
    } catch (const StageFailed&) {
      table_.Record(stage, begin, Clock::now(), false);
      throw;
    } catch (const std::exception& error) {
      table_.Record(stage, begin, Clock::now(), false);
      throw StageFailed(stage, error.what());
    }
    table_.Record(stage, begin, Clock::now(), true);
  }

  struct Exited {};

  void Run(WaitBarrier& barrier) {
    const std::string user = booth_.exam_number;
    bool settled = false;
    const auto settle = [&] {
      if (!settled) {
        settled = true;
        ++barrier.settled;
      }
    };
    try {
      Step(Stage::kCheck, [&] {
        const HttpReply reply = Need(client_.Get("/Check", Query({{"user", user}})));
        encrypt_ = SameText(reply.Header("AnswerEncrypt"), "true");
        if (reply.Header("id") == "Star") throw std::runtime_error("the sitting has started");
      });
      Step(Stage::kImage, [&] { Need(client_.Get("/Image", Query({{"user", user}}))); });
      Step(Stage::kLogin, [&] {
        const HttpReply reply =
            Need(client_.Get("/login", Query({{"user", user}, {"ip", booth_.address}})));
        if (reply.Header("Id").empty() || reply.Header("EFile").empty()) {
          throw std::runtime_error("login refused");
        }
        test_file_ = FirstOf(reply.Header("EFile"));
        test_id_ = FirstOf(reply.Header("QId"));
        key_ = FirstOf(reply.Header("DKey"));
        file_server_ = reply.Header("FileServer");
        udp_send_tq_ = SameText(reply.Header("UDPSendTQ"), "true");
        const std::string port = reply.Header("FtpPort");
        ftp_port_ = port.empty() ? 21 : static_cast<std::uint16_t>(std::stoi(port));
        name_ = reply.Header("Name");
        booth_.state = 1;
      });
      Step(Stage::kDownload, [&] { Download(); });
      Step(Stage::kWait, [&] {
        Need(client_.Get("/Wait", Query({{"user", user}})));
        booth_.state = 3;
      });
      settle();
      Step(Stage::kStart, [&] { PollStart(); });
      const auto exam_began = Clock::now();
      Step(Stage::kWork, [&] {
        Need(client_.Get("/Work", Query({{"user", user}})));
        booth_.state = 4;
        std::lock_guard lock(booth_.mutex);
        booth_.progress = "1/3";
      });
      Step(Stage::kAnswers, [&] {
        Need(client_.Get("/ListenAnswer", Query({{"user", user}, {"answer", "A;C;B"}})));
      });
      if (options_.save_answers > 0) SaveAnswers();
      if (options_.exam_ms > 0) {
        std::unique_lock lock(booth_.mutex);
        booth_.changed.wait_until(lock, exam_began + std::chrono::milliseconds(options_.exam_ms),
                                  [&] { return booth_.exited.load(); });
      }
      if (plan_.record_fail) {
        Step(Stage::kRecordFail, [&] {
          std::string name;
          try {
            name = GbkToUtf8(name_);
          } catch (const std::exception&) {
            name = "?";
          }
          Need(client_.Get("/RecordFail", Query({{"user", user},
                                                 {"username", name},
                                                 {"checkstr", std::string(kFailedRecording)},
                                                 {"checkrst", std::string(kRetestChoice)}})));
        });
      }
      Step(Stage::kUpload, [&] { Upload(); });
      if (plan_.role == BoothRole::kNeverUpload || plan_.role == BoothRole::kDisconnectUpload) {
        settle();
        return;
      }
      Step(Stage::kOver, [&] {
        Need(client_.Get("/UploadOver", Query({{"user", user}})));
        Need(client_.Get("/Over", Query({{"user", user}})));
        booth_.state = 6;
      });
      outcome.finished = true;
    } catch (const Exited&) {
      outcome.exited = true;
    } catch (const StageFailed& error) {
      outcome.failed_stage = std::string(kStageNames[static_cast<std::size_t>(error.stage)]);
      outcome.error = error.what();
    }
    settle();
  }

  BoothOutcome outcome;

 private:
  static std::string FirstOf(const std::string& list) { return list.substr(0, list.find(';')); }

  static HttpReply Need(HttpReply reply) {
    if (!reply.ok) throw std::runtime_error(reply.error);
    return reply;
  }

  void HoldWhilePaused() {
    std::unique_lock lock(booth_.mutex);
    booth_.changed.wait(lock, [&] { return !booth_.paused || booth_.exited; });
  }

  void Download() {
    std::string channel = options_.download;
    if (channel == "auto") {
      channel = udp_send_tq_ ? "udp" : SameText(file_server_, "FTP") ? "ftp" : "http";
    }
    std::string bytes;
    if (channel != "udp") booth_.state = 2;
    if (channel == "udp" && ReceiveByBroadcast(bytes)) {
      check_text_ = CheckTextOf(bytes, key_, booth_);
      SetDownloadChannel(channel);
      return;
    }
    if (channel == "udp") channel = SameText(file_server_, "FTP") ? "ftp" : "http";
    if (channel == "ftp") {
      // The tag after "&" names the candidate, so the server shows "下载试题".
      bytes = Need(client_.FtpRetrieve(ftp_port_, test_file_ + "&" + booth_.exam_number)).body;
    } else {
      bytes = Need(client_.Get("/TestFile",
                               Query({{"file", test_file_}, {"user", booth_.exam_number}})))
                  .body;
    }
    if (bytes.empty()) throw std::runtime_error("the test file " + test_file_ + " is empty");
    check_text_ = CheckTextOf(bytes, key_, booth_);
    SetDownloadChannel(channel);
  }

  void SetDownloadChannel(const std::string& channel) {
    std::lock_guard lock(booth_.mutex);
    booth_.download_channel = channel;
  }

  bool ReceiveByBroadcast(std::string& bytes) {
    std::unique_lock lock(booth_.mutex);
    booth_.receiving = true;
    booth_.test_name = test_file_;
    // Reported only now, so that whoever waits for state 2 knows the booth listens.
    booth_.state = 2;
    const bool complete =
        booth_.changed.wait_for(lock, std::chrono::seconds(options_.udp_test_timeout_s),
                                [&] { return booth_.test_complete || booth_.exited.load(); });
    booth_.receiving = false;
    if (complete) bytes = booth_.test_bytes;
    return complete && !bytes.empty();
  }

  void PollStart() {
    const auto limit = Clock::now() + std::chrono::seconds(options_.start_timeout_s);
    while (Clock::now() < limit) {
      if (booth_.exited) throw Exited{};
      const HttpReply reply = client_.Get("/Start", "");
      if (reply.ok && reply.Header("Start") == "OK") return;
      std::unique_lock lock(booth_.mutex);
      booth_.changed.wait_for(lock, std::chrono::milliseconds(options_.start_poll_ms),
                              [&] { return booth_.exited.load(); });
    }
    throw std::runtime_error("the sitting did not start");
  }

  // The answers of the exam as they are made: each saved on the console, timed one by one.
  void SaveAnswers() {
    for (int i = 1; i <= options_.save_answers; ++i) {
      if (options_.save_every_ms > 0) {
        std::unique_lock lock(booth_.mutex);
        booth_.changed.wait_for(lock, std::chrono::milliseconds(options_.save_every_ms),
                                [&] { return booth_.exited.load(); });
      }
      if (booth_.exited) throw Exited{};
      const std::string bytes = RandomBytes(options_.answer_size, static_cast<unsigned>(i));
      std::uint8_t digest[kDigestLength];
      JY_md({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, digest);
      char name[16];
      std::snprintf(name, sizeof name, "%02d.wov", i);
      bool extension_missing = false;
      Step(Stage::kSaveAnswers, [&] {
        const HttpReply reply = client_.Post("/SaveAnswer",
                                             Query({{"user", booth_.exam_number},
                                                    {"file", name},
                                                    {"item", std::to_string(i)},
                                                    {"sub", "1"},
                                                    {"md5", BytesToHex({digest, kDigestLength})}}),
                                             bytes);
        if (reply.status == 404) {
          extension_missing = true;
          return;
        }
        Need(reply);
      });
      if (extension_missing) return;
    }
  }

  void Upload() {
    const std::string user = booth_.exam_number;
    Need(client_.Get("/Upload", Query({{"user", user}})));
    booth_.state = 5;
    // The package stays in the booth's save folder whatever becomes of its upload.
    const std::string saved = MakePackage(options_, booth_, encrypt_, check_text_, test_id_);
    {
      std::lock_guard lock(booth_.mutex);
      booth_.saved_package = saved;
    }
    if (plan_.role == BoothRole::kNeverUpload) return;
    std::string package = plan_.role == BoothRole::kCorrupt
                              ? "not a zip archive " + RandomBytes(options_.package_size, 7)
                              : saved;
    // The server's "Upload?" spreads the uploads: (last number of the address mod Mode)
    // times Interval seconds.
    std::optional<std::pair<int, int>> spread;
    {
      std::lock_guard lock(booth_.mutex);
      spread = booth_.upload_spread;
    }
    if (spread && spread->first > 0) {
      const int last = std::stoi(booth_.address.substr(booth_.address.rfind('.') + 1));
      std::unique_lock lock(booth_.mutex);
      booth_.changed.wait_for(lock, std::chrono::seconds((last % spread->first) * spread->second),
                              [&] { return booth_.exited.load(); });
    }
    UploadPolicy policy;
    if (plan_.role == BoothRole::kDisconnectUpload) {
      policy = [](std::uint64_t sent, std::uint64_t total) { return sent < total / 2; };
    }
    std::string channel = options_.upload;
    if (channel == "mixed") channel = plan_.index % 2 ? "ftp" : "http";
    if (channel == "auto") channel = SameText(file_server_, "FTP") ? "ftp" : "http";
    const HttpReply reply =
        channel == "ftp"
            ? client_.FtpStore(ftp_port_, "UploadDir", user + ".zip", package, policy)
            : client_.Post("/UploadFile", Query({{"file", user + ".zip"}}), package, policy);
    if (plan_.role == BoothRole::kDisconnectUpload) {
      if (reply.ok) throw std::runtime_error("the cut upload was accepted as complete");
      return;
    }
    Need(reply);
  }

  const SimOptions& options_;
  const BoothPlan& plan_;
  BoothState& booth_;
  StageTable& table_;
  TransferClient client_;
  bool encrypt_ = false;
  bool udp_send_tq_ = false;
  std::string test_file_, test_id_, key_, file_server_, name_;
  std::string check_text_;  // from the decrypted test, signs the answers
  std::uint16_t ftp_port_ = 21;
};

}  // namespace

BoothOutcome RunBooth(const SimOptions& options, const BoothPlan& plan, BoothState& booth,
                      StageTable& table, WaitBarrier& barrier) {
  Flow flow(options, plan, booth, table);
  flow.Run(barrier);
  return flow.outcome;
}

}  // namespace lumora::sim
