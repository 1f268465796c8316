/*
 * Covers the checks made on finished answer recordings: whether they are long enough, whether too
 * many are silent, and whether a voice can be heard. The size and silence tests use files of zero
 * bytes, because the first looks at file length and the second gets its classifier as a function
 * the test supplies. The voice and classifier tests need real signals and write generated WAV
 * files.
 */
#include "lumora/audio/recording_checks.h"

#include <gtest/gtest.h>

#include <map>

#include "lumora/audio/check_audio.h"
#include "test_wav.h"

namespace lumora::audio {
namespace {

using testing::TempDir;

TEST(IsAnsweredTest, PeakOfFourCounts) {
  EXPECT_FALSE(IsAnswered(0));
  EXPECT_FALSE(IsAnswered(3));
  EXPECT_TRUE(IsAnswered(4));
  EXPECT_TRUE(IsAnswered(100));
}

// Fills in the record but creates no file; a test that wants one calls MakeFile on disk_path. The
// type defaults to 0, which counts as an answer recording.
AnswerRecording Answer(const TempDir& dir, const std::string& name, int play_time,
                       int file_type = 0) {
  AnswerRecording r;
  r.item_id = "1";
  r.sub_item_id = name;
  r.file_type = file_type;
  r.file_path = name + ".wav";
  r.play_time = play_time;
  r.disk_path = dir / (name + ".wav");
  return r;
}

void MakeFile(const std::filesystem::path& path, size_t size) {
  testing::WriteBytes(path, std::vector<uint8_t>(size, 0));
}

TEST(CheckAnswerSizesTest, FourFifthsOfPlayTimeAtTheRecordingRate) {
  struct Row {
    const char* name;
    int rate;
    int play_time;
    int64_t size;  // -1: no file
    bool passes;
  };
  // The least size is 0.8 × seconds × rate × 2 bytes: 0.8 × 30 × 16000 × 2 is 768000, and the same
  // 30 s at 8 kHz need 384000. Reaching the limit exactly is enough. A play time of 0 needs 0
  // bytes, so an empty file passes.
  const std::vector<Row> rows = {
      {"30 s at 16 kHz, exactly 80 %", 16000, 30, 768000, true},
      {"one byte short", 16000, 30, 767999, false},
      {"missing file", 16000, 30, -1, false},
      {"full length", 16000, 30, 960000, true},
      {"8 kHz answer of 30 s", 8000, 30, 384000, true},
      {"8 kHz answer one byte short", 8000, 30, 383999, false},
      {"11 kHz answer", 11000, 10, 176000, true},
      {"play time 0, empty file", 16000, 0, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    auto answer = Answer(dir, "a", row.play_time);
    if (row.size >= 0) MakeFile(answer.disk_path, static_cast<size_t>(row.size));
    EXPECT_EQ(CheckAnswerSizes({answer}, row.rate), row.passes);
  }
}

TEST(CheckAnswerSizesTest, OnlyAnswerRecordingsWithAPathCount) {
  TempDir dir;
  // One second needs 25600 bytes, so 32000 pass. The next two records have no file on disk and
  // would fail the check if they were not skipped.
  auto good = Answer(dir, "good", 1);
  MakeFile(good.disk_path, 32000);
  auto page = Answer(dir, "page", 30, 7);  // missing, but not a recording
  auto blank = Answer(dir, "blank", 30);
  blank.file_path.clear();
  EXPECT_TRUE(CheckAnswerSizes({good, page, blank}, 16000));
  // Two seconds need 51200 bytes. One short answer fails the whole list, even beside a good one.
  auto short_one = Answer(dir, "short", 2);
  MakeFile(short_one.disk_path, 100);
  EXPECT_FALSE(CheckAnswerSizes({good, short_one}, 16000));
}

// Ten answers; the first `silent` of them are judged silent by the classifier.
NoSoundResult RunNoSound(int silent, std::string_view rate) {
  TempDir dir;
  std::vector<AnswerRecording> records;
  std::map<std::filesystem::path, int> codes;
  for (int i = 0; i < 10; ++i) {
    auto r = Answer(dir, std::to_string(i + 1), 1);
    // The content does not matter, since the codes come from the map, but the file has to exist or
    // the answer would be skipped.
    MakeFile(r.disk_path, 64);
    // Silent answers alternate between the two codes, which shows that both count as silent.
    codes[r.disk_path] = i < silent ? (i % 2 ? kWavNoVoice : kWavNoSignal) : kWavSpeech;
    records.push_back(r);
  }
  return CheckNoSound(records, rate, [&](const std::filesystem::path& p) { return codes[p]; });
}

TEST(CheckNoSoundTest, HintOnlyWhenMoreThanTheRateAreSilent) {
  struct Row {
    int silent;
    const char* rate;
    bool hint;
  };
  // The count must exceed rate × 10: at 0.5 five silent answers are not enough and six are. At
  // rate 1 even ten out of ten give no hint, and at rate 0 a single one does.
  const std::vector<Row> rows = {
      {5, "0.5", false}, {6, "0.5", true}, {5, "", false},   {6, "", true},
      {0, "0", false},   {1, "0", true},   {10, "1", false}, {3, "0.2", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.silent) + " silent, rate '" + row.rate + "'");
    const auto r = RunNoSound(row.silent, row.rate);
    EXPECT_EQ(r.silent_count, row.silent);
    EXPECT_EQ(r.show_hint, row.hint);
    // The list is filled only together with the hint, while silent_count is reported either way.
    EXPECT_EQ(r.silent_list.size(), row.hint ? static_cast<size_t>(row.silent) : 0u);
  }
}

TEST(CheckNoSoundTest, ListEntriesAndCodesText) {
  const auto r = RunNoSound(6, "0.5");
  ASSERT_EQ(r.silent_list.size(), 6u);
  EXPECT_EQ(r.silent_list[0], "1.wav[第1大题第1小题](点击试听)");
  // One code per answer in list order, with the speech codes included.
  EXPECT_EQ(r.codes_text, "0X7001,0X7007,0X7001,0X7007,0X7001,0X7007,0X7000,0X7000,0X7000,0X7000");
}

TEST(CheckNoSoundTest, MissingFilesAreSkippedButCounted) {
  TempDir dir;
  std::vector<AnswerRecording> records = {Answer(dir, "1", 1), Answer(dir, "2", 1),
                                          Answer(dir, "3", 1)};
  MakeFile(records[0].disk_path, 64);
  int calls = 0;
  const auto r = CheckNoSound(records, "0.2", [&](const std::filesystem::path&) {
    ++calls;
    return kWavNoSignal;
  });
  // Two of the three files do not exist, so the classifier is asked once and the text holds one
  // code.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.codes_text, "0X7001");
  EXPECT_TRUE(r.show_hint);  // 1 > 0.2 × 3
}

TEST(VoiceFftLengthTest, LargestLengthWithoutAPrimeAbove1021) {
  struct Row {
    size_t n, m;
  };
  // 1031 is prime, so the result drops to 1030 = 2 × 5 × 103. For 2062 = 2 × 1031 one step down is
  // enough as well, since 2061 = 9 × 229. The prime 1021 itself is still allowed.
  const std::vector<Row> rows = {
      {0, 0},           {1, 1},
      {1021, 1021},     {1031, 1030},
      {1024, 1024},     {2 * 1031, 2 * 1031 - 1},
      {160000, 160000}, {1033 * 1031, 1033 * 1031 - 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.n);
    EXPECT_EQ(VoiceFftLength(row.n), row.m);
  }
}

TEST(CheckVoiceTest, NothingToJudgeIsTooWeak) {
  TempDir dir;
  const WavFormat f{1, 16000, 16};
  // A loud tone of about 22050 samples, so its length and not its level makes it too weak.
  WriteWav16(dir / "short.wav", f, testing::Sine(440, 22050.0 / 16000, 16000, 20000));
  testing::WriteBytes(dir / "header.wav", MakeWavHeader(f, 0));
  // One data byte is less than a 16-bit sample.
  auto odd = MakeWavHeader(f, 1);
  odd.push_back(7);
  testing::WriteBytes(dir / "45.wav", odd);
  for (const char* name : {"missing.wav", "header.wav", "45.wav", "short.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CheckVoice(dir / name, 1.0).too_weak, "Yes");
    // A very low threshold must not change the answer when there is nothing to measure.
    EXPECT_EQ(CheckVoice(dir / name, 0.0001).too_weak, "Yes");
  }
}

TEST(CheckVoiceTest, ThresholdAgainstTheVoiceBand) {
  TempDir dir;
  std::vector<int16_t> noise(48000);
  uint32_t seed = 1;
  for (auto& s : noise) {
    // The unsigned product wraps, so the noise is the same in each run. The upper 16 bits, shifted
    // to be centred on zero and divided by 4, give samples from -8192 to 8191.
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int>(seed >> 16) - 32768) / 4;
  }
  WriteWav16(dir / "noise.wav", WavFormat{1, 16000, 16}, noise);
  const double power = VoiceBandPower(dir / "noise.wav");
  ASSERT_GT(power, 0);
  // Power equal to the threshold is enough; a threshold 1 % higher is not met.
  EXPECT_EQ(CheckVoice(dir / "noise.wav", power).too_weak, "No");
  EXPECT_EQ(CheckVoice(dir / "noise.wav", power * 1.01).too_weak, "Yes");
  EXPECT_EQ(CheckVoice(dir / "noise.wav", 1.0).unused, "No");
}

TEST(CheckWavProcessTest, SyntheticSilenceAndNoise) {
  TempDir dir;
  std::vector<int16_t> silence(48000, 0);
  // A sample of 3 is less than one percent of full scale, so the peak is still reported as 0.
  silence[100] = 3;
  WriteWav16(dir / "silence.wav", WavFormat{1, 16000, 16}, silence);
  WriteWav16(dir / "empty.wav", WavFormat{1, 16000, 16}, {});
  // The tone is written across both channels in turn, so each channel gets every second sample and
  // carries 100 Hz.
  WriteWav16(dir / "hum.wav", WavFormat{2, 16000, 16}, testing::Sine(50, 6, 16000, 9000));
  // The start value -1 is none of the expected results, so an output left unwritten would show.
  int32_t voiced = -1, peak = -1, ms = -1;
  EXPECT_EQ(check_wav_process((dir / "silence.wav").c_str(), &voiced, &peak, &ms, -1.0),
            kWavNoSignal);
  EXPECT_EQ(voiced, 0);
  EXPECT_EQ(peak, 0);
  EXPECT_EQ(ms, 3000);
  EXPECT_EQ(check_wav_process((dir / "empty.wav").c_str(), nullptr, nullptr, nullptr, -1.0),
            kWavNoSignal);
  EXPECT_EQ(check_wav_process((dir / "hum.wav").c_str(), &voiced, &peak, &ms, -1.0), kWavNoVoice);
  EXPECT_EQ(ms, 3000);  // stereo: 6 s of interleaved samples are 3 s of audio
  // 900000 / 32767 is 27.4, cut to 27.
  EXPECT_EQ(peak, 27);
}

}  // namespace
}  // namespace lumora::audio
