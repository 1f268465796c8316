/*
 * Holds the WAV code to exact bytes: the header it builds, the files it reads or refuses, the
 * header updates during a recording, and the level of a buffer. The tests read size fields
 * straight from the file, at offset 40 for the data size and at offset 4 for the data size plus
 * 36. A mistake shared by writer and reader would therefore still show.
 */
#include <gtest/gtest.h>

#include "lumora/audio/check_audio.h"
#include "lumora/audio/level.h"
#include "lumora/audio/wav_writer.h"
#include "test_wav.h"

namespace lumora::audio {
namespace {

using testing::TempDir;
using testing::U32At;

TEST(WavHeaderTest, MatchesTheFortyFourByteLayout) {
  const auto h = MakeWavHeader(WavFormat{1, 16000, 16}, 80000);
  ASSERT_EQ(h.size(), 44u);
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 80000 + 44 - 8 = 80036.
  EXPECT_EQ(U32At(h, 4), 80036u);
  EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(U32At(h, 16), 16u);
  EXPECT_EQ(h[20] | h[21] << 8, 1);
  EXPECT_EQ(h[22] | h[23] << 8, 1);
  EXPECT_EQ(U32At(h, 24), 16000u);
  // Bytes per second are 16000 × 1 channel × 2 bytes; the field at 32 is the 2 bytes of one frame.
  EXPECT_EQ(U32At(h, 28), 32000u);
  EXPECT_EQ(h[32] | h[33] << 8, 2);
  EXPECT_EQ(h[34] | h[35] << 8, 16);
  EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
  EXPECT_EQ(U32At(h, 40), 80000u);
}

// Bad input of every kind gets a read error (and check_wav_process a code), never a crash.
TEST(WavReadTest, BadFilesGiveTheirError) {
  TempDir dir;
  const auto good = MakeWavHeader(WavFormat{1, 16000, 16}, 4);
  // Overwrites part of a good header and adds the four data bytes it declares, so the patched
  // field is the one thing wrong with the file.
  auto with = [&](size_t at, std::vector<uint8_t> patch) {
    auto h = good;
    std::copy(patch.begin(), patch.end(), h.begin() + static_cast<long>(at));
    h.insert(h.end(), {1, 0, 2, 0});
    return h;
  };
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    bool missing;
    AudioErrc error;
    int code;
  };
  const std::vector<Row> rows = {
      {"missing", {}, true, AudioErrc::kOpenFailed, kWavOpenFailed},
      {"empty", {}, false, AudioErrc::kNotWav, kWavNotWav},
      {"not riff", with(0, {'R', 'I', 'F', 'X'}), false, AudioErrc::kNotWav, kWavNotWav},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 30), false,
       AudioErrc::kNotWav, kWavNotWav},
      {"not pcm", with(20, {3, 0}), false, AudioErrc::kUnsupported, kWavUnsupported},
      {"8 bit", with(34, {8, 0}), false, AudioErrc::kUnsupported, kWavUnsupported},
      {"rate 0", with(24, {0, 0, 0, 0}), false, AudioErrc::kUnsupported, kWavUnsupported},
      {"3 channels", with(22, {3, 0}), false, AudioErrc::kUnsupported, kWavUnsupported},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir / (std::string(row.name) + ".wav");
    // A missing file and an empty one are different cases: the first cannot be opened, the second
    // opens but is no WAV.
    if (!row.missing) testing::WriteBytes(path, row.bytes);
    const auto r = ReadWav16(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.code(), row.error);
    // The cause has to name the file.
    EXPECT_NE(r.cause().find(path.string()), std::string::npos);
    // The outputs may be null, and the code must match the reader's error for the same file.
    EXPECT_EQ(check_wav_process(path.c_str(), nullptr, nullptr, nullptr, -1.0), row.code);
  }
}

TEST(WavReadTest, ReadsWhatACutOffRecordingHolds) {
  TempDir dir;
  struct Row {
    const char* name;
    uint32_t declared;
    size_t present;
    size_t expected_samples;
  };
  // The reader takes the smaller of the declared and the present size, but a declared 0 means
  // everything up to the end of the file. So 4 declared of 10 bytes give 2 samples, while 0
  // declared with 10 bytes gives 5. An odd last byte is dropped: 7 bytes give 3 samples.
  const std::vector<Row> rows = {
      {"exact", 8, 8, 4},
      {"header never updated", 0, 10, 5},
      {"header behind the data", 4, 10, 2},
      {"cut inside the data", 100, 7, 3},
      {"header only", 0, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto bytes = MakeWavHeader(WavFormat{1, 8000, 16}, row.declared);
    bytes.resize(bytes.size() + row.present, 0x11);
    testing::WriteBytes(dir / "cut.wav", bytes);
    const auto r = ReadWav16(dir / "cut.wav");
    ASSERT_TRUE(r.ok()) << r.Describe();
    EXPECT_EQ(r->samples.size(), row.expected_samples);
    EXPECT_EQ(r->format.sample_rate, 8000);
  }
}

TEST(WavWriterTest, HeaderFollowsTheDataEveryHalfSecond) {
  TempDir dir;
  const auto path = dir / "rec.wav";
  WavWriter w;
  ASSERT_TRUE(w.Open(path, WavFormat{1, 16000, 16}));
  const std::vector<uint8_t> quarter(8000, 0);
  ASSERT_TRUE(w.Append(quarter));
  // A quarter second written: the header still says 0, the file is a valid empty WAV.
  EXPECT_EQ(U32At(testing::ReadBytes(path), 40), 0u);
  // The second quarter completes 16000 bytes, half a second at this format, and the header is
  // brought up to date.
  ASSERT_TRUE(w.Append(quarter));
  auto bytes = testing::ReadBytes(path);
  EXPECT_EQ(U32At(bytes, 40), 16000u);
  EXPECT_EQ(U32At(bytes, 4), 16036u);
  // With 24000 bytes appended the header still says 16000, so a reader at this moment gets the
  // part up to the last update.
  ASSERT_TRUE(w.Append(quarter));
  EXPECT_EQ(U32At(testing::ReadBytes(path), 40), 16000u);
  ASSERT_TRUE(w.Append(quarter));
  ASSERT_TRUE(w.Append(quarter));
  // The fifth quarter ends between two updates, so Close has to write the final size of 40000.
  ASSERT_TRUE(w.Close());
  bytes = testing::ReadBytes(path);
  EXPECT_EQ(bytes.size(), 44u + 40000u);
  EXPECT_EQ(U32At(bytes, 40), 40000u);
  EXPECT_EQ(U32At(bytes, 4), 40036u);
}

TEST(WavWriterTest, UnwritableFolderFails) {
  WavWriter w;
  EXPECT_FALSE(w.Open("/nonexistent-folder/x.wav", WavFormat{}));
  // A failed Open must not leave the writer looking open.
  EXPECT_FALSE(w.IsOpen());
}

TEST(LevelTest, LargestMagnitudeTimesHundredOver32767) {
  struct Row {
    std::vector<int16_t> samples;
    int level;
  };
  // Results are cut, not rounded: 32700 / 32767 gives 0 and 32800 / 32767 gives 1. In the last row
  // 1310 alone would give 3, so the 4 comes from the negative sample. An empty buffer has level 0.
  const std::vector<Row> rows = {
      {{0, 0, 0}, 0},  {{32767}, 100},      {{-32768}, 100}, {{327, -327}, 0},
      {{328, -10}, 1}, {{-16384, 100}, 50}, {{}, 0},         {{1310, -1311}, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.samples));
    EXPECT_EQ(BufferLevel(row.samples), row.level);
    // The same samples as raw bytes, low byte first, must give the same level.
    std::vector<uint8_t> bytes;
    for (int16_t s : row.samples) {
      bytes.push_back(static_cast<uint8_t>(s));
      bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    EXPECT_EQ(BufferLevelBytes(bytes), row.level);
  }
}

}  // namespace
}  // namespace lumora::audio
