/*
 * Runs the stall counter, the WOV and MP3 converters, the resampler and the WOV reader on
 * generated tones in a temporary folder. The converters report success in different ways:
 * encode2wov gives 1 or 0, ConvertWavToWov a bool, and ConvertWavToMp3 kMp3Done or kMp3Failed. The
 * bad-input test therefore sends the same sources through all three.
 */
#include "lumora/audio/conversion.h"

#include <gtest/gtest.h>

#include "lumora/audio/wov_file.h"
#include "test_wav.h"

namespace lumora::audio {
namespace {

using testing::TempDir;

TEST(StallWatchTest, MoreThan500IdleTicksIsAStall) {
  struct Row {
    const char* name;
    int progress_every;  // a progress report every this many ticks; 0 = never
    int ticks;
    bool stalled;
  };
  // The limit applies to idle ticks in a row, not to the total. Progress at tick 500 restarts the
  // count before that tick is taken, so ticks 500 to 999 make 500 idle ones and pass. With
  // progress due at tick 502, tick 501 is already one too many.
  const std::vector<Row> rows = {
      {"no progress, 500 ticks", 0, 500, false},     {"no progress, 501 ticks", 0, 501, true},
      {"steady progress", 10, 5000, false},          {"progress every 500 ticks", 500, 5000, false},
      {"progress every 502 ticks", 502, 1000, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StallWatch watch;
    bool stalled = false;
    // The loop ends at the first stall, so a later progress report cannot overwrite the result.
    for (int t = 1; t <= row.ticks && !stalled; ++t) {
      if (row.progress_every > 0 && t % row.progress_every == 0) watch.OnProgress();
      stalled = watch.OnTick();
    }
    EXPECT_EQ(stalled, row.stalled);
  }
}

TEST(ConversionTest, ConvertsAndReportsProgress) {
  TempDir dir;
  WriteWav16(dir / "a.wav", WavFormat{1, 16000, 16}, testing::Sine(300, 3, 16000, 8000));
  EXPECT_EQ(encode2wov((dir / "a.wav").c_str(), (dir / "a.wov").c_str()), 1);
  EXPECT_TRUE(ConvertWavToWov(dir / "a.wav", dir / "b.wov"));
  const auto wov = testing::ReadBytes(dir / "a.wov");
  // This must be an ASSERT, because the next check reads four bytes from the start of the vector.
  ASSERT_GT(wov.size(), 100u);
  EXPECT_EQ(std::string(wov.begin(), wov.begin() + 4), "OggS");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.wov.part"));

  int last = -1;
  EXPECT_EQ(ConvertWavToMp3(dir / "a.wav", dir / "a.mp3", [&](int p) { last = p; }), kMp3Done);
  EXPECT_GT(std::filesystem::file_size(dir / "a.mp3"), 1000u);
  EXPECT_LE(last, 100);
}

TEST(ConversionTest, BadInputLeavesNoTarget) {
  TempDir dir;
  testing::WriteBytes(dir / "bad.wav", {'R', 'I', 'F', 'F', 0, 0});
  // Header and data agree on four bytes here, so the sample width is what the converters have to
  // refuse.
  auto eight_bit = MakeWavHeader(WavFormat{1, 8000, 8}, 4);
  eight_bit.insert(eight_bit.end(), {1, 2, 3, 4});
  testing::WriteBytes(dir / "8bit.wav", eight_bit);
  for (const char* name : {"missing.wav", "bad.wav", "8bit.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(encode2wov((dir / name).c_str(), (dir / "out.wov").c_str()), 0);
    EXPECT_FALSE(ConvertWavToWov(dir / name, dir / "out.wov"));
    EXPECT_EQ(ConvertWavToMp3(dir / name, dir / "out.mp3"), kMp3Failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wov"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mp3"));
  }
  // Now the source is good and the target folder is missing.
  WriteWav16(dir / "a.wav", WavFormat{1, 16000, 16}, testing::Sine(300, 1, 16000, 8000));
  EXPECT_EQ(encode2wov((dir / "a.wav").c_str(), "/nonexistent-folder/a.wov"), 0);
  EXPECT_EQ(ConvertWavToMp3(dir / "a.wav", "/nonexistent-folder/a.mp3"), kMp3Failed);
}

TEST(ResampleTest, KeepsTheVoiceBandAndRemovesWhatTheNewRateCannotHold) {
  // Looks at the middle half of the samples, which keeps the resampler's behaviour at both ends
  // out of the peak.
  auto peak = [](const std::vector<int16_t>& s) {
    int p = 0;
    for (size_t i = s.size() / 4; i < s.size() * 3 / 4; ++i) p = std::max(p, std::abs(int{s[i]}));
    return p;
  };
  struct Row {
    double hz;
    int from, to;
    int min_peak, max_peak;
  };
  // A 10 kHz tone lies above 8 kHz, the highest frequency a 16 kHz rate can hold, so at most 300
  // of its 10000 may remain. The other tones must keep their peak within 5 %.
  const std::vector<Row> rows = {
      {1000, 48000, 16000, 9500, 10500}, {1000, 48000, 11025, 9500, 10500},
      {300, 48000, 8000, 9500, 10500},   {10000, 48000, 16000, 0, 300},
      {1000, 16000, 48000, 9500, 10500},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.hz) + " Hz " + std::to_string(row.from) + " -> " +
                 std::to_string(row.to));
    const auto in = testing::Sine(row.hz, 0.5, row.from, 10000);
    const auto out = Resample(in, row.from, row.to);
    // The product comes before the division: 24000 samples from 48000 to 11025 Hz give 5512.5, cut
    // to 5512.
    EXPECT_EQ(out.size(), in.size() * static_cast<size_t>(row.to) / row.from);
    EXPECT_GE(peak(out), row.min_peak);
    EXPECT_LE(peak(out), row.max_peak);
  }
}

TEST(ReadWovTest, RoundTripAndBadFiles) {
  TempDir dir;
  WriteWav16(dir / "a.wav", WavFormat{1, 11025, 16}, testing::Sine(440, 2, 11025, 8000));
  ASSERT_EQ(encode2wov((dir / "a.wav").c_str(), (dir / "a.wov").c_str()), 1);
  const auto wov = ReadWov(dir / "a.wov");
  ASSERT_TRUE(wov.ok()) << wov.Describe();
  EXPECT_EQ(wov->format.sample_rate, 11025);
  // The length may differ from 22050 samples by about 330, which is 30 ms at this rate.
  EXPECT_NEAR(static_cast<double>(wov->samples.size()), 2 * 11025, 11025 * 0.03);
  testing::WriteBytes(dir / "bad.wov", {'O', 'g', 'g', 'S', 1, 2, 3});
  EXPECT_EQ(ReadWov(dir / "bad.wov").code(), AudioErrc::kNotWav);
  EXPECT_EQ(ReadWov(dir / "missing.wov").code(), AudioErrc::kOpenFailed);
}

}  // namespace
}  // namespace lumora::audio
