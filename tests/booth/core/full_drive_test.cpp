// Recording and packing on a drive that really fills up: a small file system of the test's
// own, which small_drive.sh mounts and names in LUMORA_SMALL_DRIVE (without it these tests
// are skipped).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "booth_fixture.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/audio/record_api.h"

namespace lumora::booth::testing {
namespace {

using namespace std::chrono_literals;

fs::path SmallDrive() {
  const char* drive = std::getenv("LUMORA_SMALL_DRIVE");
  return drive ? fs::path(drive) : fs::path();
}

// Fills the drive with a file of its own until about `leave` bytes are free.
void FillDrive(const fs::path& drive, std::uintmax_t leave) {
  std::ofstream out(drive / "filler", std::ios::binary | std::ios::app);
  const std::string block(4096, 'f');
  while (fs::space(drive).available > leave + block.size() && out.write(block.data(), 4096)) {
    out.flush();
  }
}

std::string Noise(std::size_t bytes) {
  std::mt19937 random(7);
  std::string out(bytes, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// A microphone that always has sound.
class NoiseDevice : public audio::CaptureDevice {
 public:
  bool Open(const audio::WavFormat&) override { return true; }
  bool Read(std::span<uint8_t> buffer) override {
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 37);
    std::this_thread::sleep_for(2ms);
    return true;
  }
  void Close() override {}
  std::string Error() const override { return {}; }
};

class DroppingOwner : public audio::RecordOwner {
 public:
  void Post(std::function<void()>) override {}
  void OnRecordLevel(int) override {}
};

TEST(FullDrive, RecordingKeepsAValidWavOfEverythingBeforeTheDiskFilled) {
  const fs::path drive = SmallDrive();
  if (drive.empty()) GTEST_SKIP() << "needs LUMORA_SMALL_DRIVE (small_drive.sh)";
  FillDrive(drive, 64 * 1024);
  audio::RecordAPi recorder([] { return std::make_unique<NoiseDevice>(); }, 0ms);
  recorder.SetRecordFormat(1, 16000, 16);
  DroppingOwner owner;
  const fs::path wav = drive / "answer.wav";
  ASSERT_EQ(recorder.StartRecord(&owner, wav.string()), audio::kRecordOk);
  for (int i = 0; i < 300 && recorder.LastError().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(recorder.StopRecord(), audio::kRecordWriteFailed) << recorder.LastError();

  // The header counts exactly the whole buffers on disk; no cut buffer follows them.
  const auto size = fs::file_size(wav);
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> header(44);
  in.read(header.data(), 44);
  std::uint32_t data = 0;
  std::memcpy(&data, header.data() + 40, 4);
  EXPECT_EQ(size, 44u + data);
  EXPECT_GT(data, 0u);
  EXPECT_EQ(data % 8000, 0u) << "whole quarter-second buffers";
  const auto read = audio::ReadWav16(wav);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().samples.size() * 2, data);
  fs::remove(drive / "filler");
  fs::remove(wav);
}

// The exam on the small drive: the first recording is made whole, then the drive fills while
// the second records; the display reports the failure and the walk goes on.
class FillingExam : public ExamRunner {
 public:
  BoothSession* session = nullptr;
  fs::path drive;
  ExamOutcome RunExam(const DataPacket&, DataPacket& answers, const fs::path& temp) override {
    WriteWav(temp / "1.wav", 16000, 1.0, false);
    FillDrive(drive, 16 * 1024);
    audio::WavWriter writer;
    EXPECT_TRUE(writer.Open(temp / "2.wav", {1, 16000, 16}));
    const std::vector<uint8_t> buffer(8000, 0x35);
    while (writer.Append(buffer)) {
    }
    writer.Close();
    session->ReportRecordingFailure("2.wav", audio::kRecordWriteFailed);
    answers.AppendRow({{"index", "1"}, {"filename", "7.htm"}, {"name", "q1"}, {"value", "A"}});
    return {{"1.wav", "2.wav"}};
  }
};

class FullDriveFlow : public BoothFixture {};

TEST_F(FullDriveFlow, TheOtherAnswersStillReachTheConsole) {
  const fs::path drive = SmallDrive();
  if (drive.empty()) GTEST_SKIP() << "needs LUMORA_SMALL_DRIVE (small_drive.sh)";
  fs::create_directories(drive / "d");
  options_.drives.Map("d:", drive / "d");
  FillingExam exam;
  exam.drive = drive;
  core_ = std::make_unique<BoothCore>(
      options_,
      BoothServices{windows_, platform_, exam, audio_, clock_,
                    [this](const CurlTransferConfig&) -> std::unique_ptr<Transfer> {
                      return std::make_unique<FakeTransfer>(server_);
                    }},
      local_address_, "0.1");
  exam.session = &core_->Session();
  ServeLogin();
  // The test's own sound takes room on the drive, as a real test's media do.
  server_.bodies["/TestFile"] = MakeTestPackage(2, 1, "QID", Noise(200 * 1024));
  core_->Login("0101");
  ASSERT_EQ(core_->Flow().Phase(), LoginPhase::kPollingStart) << windows_.LastMessage();
  server_.replies["/Start"] = Reply({{"Start", "OK"}});
  Tick(2000ms, 2);

  ASSERT_TRUE(server_.uploads.count("0101.zip")) << windows_.LastMessage();
  for (const char* step :
       {"/RecordFail user=0101 username=张三 ip=192.168.1.37 checkstr=|[第2大题第2小题] "
        "checkrst=录音错误 -12",
        "/ListenAnswer user=0101 answer=A;", "/UploadOver user=0101", "/Over user=0101"}) {
    bool seen = false;
    for (const auto& line : server_.requests) seen = seen || line == step;
    EXPECT_TRUE(seen) << step;
  }
  EXPECT_EQ(core_->Shared().State(), "0");
  const fs::path saved = drive / "d" / "ZUKSave" / "0101.zip";
  const ZipReader reader(saved);
  std::map<std::string, std::uint64_t> sizes;
  for (const auto& entry : reader.Entries()) sizes[entry.name] = entry.uncompressed_size;
  EXPECT_EQ(sizes["1.wav"], 44u + 32000u);
  EXPECT_GT(sizes["2.wav"], 44u) << "the failed recording travels with what it holds";
  EXPECT_EQ((sizes["2.wav"] - 44) % 8000, 0u);
  EXPECT_TRUE(sizes.count("ksda.xml"));
  EXPECT_TRUE(sizes.count("MoreInf.ini"));
  for (const auto& shown : windows_.messages) {
    EXPECT_EQ(shown.text.find("设备发生异常"), std::string::npos);
  }
  fs::remove_all(drive / "d");
  fs::remove(drive / "filler");
}

}  // namespace
}  // namespace lumora::booth::testing
