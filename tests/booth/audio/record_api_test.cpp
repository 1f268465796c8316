/*
 * Runs the recorder against a scripted capture device, so the tests need no sound hardware. The
 * device supplies known sample values, the recorder turns them into a WAV file and into levels,
 * and TestOwner queues the posted tasks until the test thread calls Drain. A test therefore has to
 * drain before it looks at levels or at the failure text. File checks come after StopRecord, when
 * the header sizes are final.
 */
#include "lumora/audio/record_api.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "test_wav.h"

namespace lumora::audio {
namespace {

using testing::TempDir;
using testing::U32At;

// A capture device that hands out a fixed number of buffers of one sample value each, then
// either blocks until closed (like a live input) or fails (like a removed device).
class ScriptedDevice : public CaptureDevice {
 public:
  ScriptedDevice(int buffers, int16_t value, bool fail_after, bool open_ok = true)
      : buffers_(buffers), value_(value), fail_after_(fail_after), open_ok_(open_ok) {}
  bool Open(const WavFormat&) override { return open_ok_; }
  // Scripted buffers come back without a delay. Once they are used up, the device either reports
  // failure or delivers zeros at intervals of at least 5 ms, so a recording that goes on is longer
  // than the script.
  bool Read(std::span<uint8_t> buffer) override {
    if (buffers_ == 0) {
      if (fail_after_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // A live input keeps delivering silence.
      std::fill(buffer.begin(), buffer.end(), 0);
      return true;
    }
    --buffers_;
    // Samples are stored low byte first. The cast to uint16_t keeps the sign from being shifted
    // in: -16384 is 0xC000 and becomes the bytes 00 and C0.
    for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
      buffer[i] = static_cast<uint8_t>(value_);
      buffer[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value_) >> 8);
    }
    return true;
  }
  void Close() override {}
  std::string Error() const override { return open_ok_ ? "device removed" : "no device"; }

 private:
  int buffers_;
  int16_t value_;
  bool fail_after_;
  bool open_ok_;
};

// The mutex guards the task queue alone. The fields levels and failure have no lock and rely on
// being filled by tasks that Drain runs on the test thread.
class TestOwner : public RecordOwner {
 public:
  void Post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void OnRecordLevel(int level) override { levels.push_back(level); }
  void OnRecordFailed(const std::string& message) override { failure = message; }
  // The queue is swapped out under the lock and run after it is released, so a task may call Post
  // without a deadlock; what it posts waits for the next Drain.
  void Drain() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
  }
  std::vector<int> levels;
  std::string failure;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

RecordAPi::DeviceFactory Device(int buffers, int16_t value, bool fail_after, bool open_ok = true) {
  // The values are captured by copy, so each call of the factory makes a new device with the full
  // number of buffers.
  return [=] { return std::make_unique<ScriptedDevice>(buffers, value, fail_after, open_ok); };
}

// Waits until the capture thread has read what the scripted device holds.
void WaitForLevels(RecordAPi&, TestOwner& owner, size_t count) {
  // Gives up silently after 2000 rounds of at least 1 ms, so callers have to check the number of
  // levels themselves.
  for (int i = 0; i < 2000 && owner.levels.size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    owner.Drain();
  }
}

TEST(RecordAPiTest, TenSecondsAt16kHzIsWholeQuarterSecondBuffers) {
  TempDir dir;
  RecordAPi rec(Device(40, 1000, false), std::chrono::milliseconds(0));
  rec.SetRecordFormat(1, 16000, 16);
  TestOwner owner;
  ASSERT_EQ(rec.StartRecord(&owner, (dir / "a.wav").string()), kRecordOk);
  EXPECT_TRUE(rec.IsRecording());
  WaitForLevels(rec, owner, 40);
  EXPECT_EQ(rec.StopRecord(), kRecordOk);
  EXPECT_FALSE(rec.IsRecording());
  const auto bytes = testing::ReadBytes(dir / "a.wav");
  // Forty buffers of 8000 bytes are 320000 bytes. Silence may follow before the stop takes effect,
  // so the size has a lower bound and must be a whole number of buffers.
  ASSERT_GE(bytes.size(), 44u + 320000u);
  EXPECT_EQ((bytes.size() - 44) % 8000, 0u);
  EXPECT_EQ(U32At(bytes, 40), bytes.size() - 44);
  EXPECT_EQ(U32At(bytes, 4), bytes.size() - 44 + 36);
  EXPECT_EQ(U32At(bytes, 24), 16000u);
  // Levels posted after the last wait may still be queued.
  owner.Drain();
  ASSERT_GE(owner.levels.size(), 40u);
  // 100000 / 32767 is cut to 3.
  EXPECT_EQ(owner.levels[0], 1000 * 100 / 32767);
}

TEST(RecordAPiTest, LevelsPerBufferValue) {
  struct Row {
    int16_t value;
    int level;
  };
  // The lowest sample has a magnitude of 32768, and 3276800 / 32767 is still cut to 100.
  for (const Row& row : std::vector<Row>{{0, 0}, {32767, 100}, {-32768, 100}, {-16384, 50}}) {
    SCOPED_TRACE(row.value);
    // The device fails after its one buffer, so no silent buffer can follow and replace the value
    // that Level() returns.
    RecordAPi rec(Device(1, row.value, true), std::chrono::milliseconds(0));
    TestOwner owner;
    ASSERT_EQ(rec.StartRecord(&owner, "  "), kRecordOk);  // blank: levels, no file
    WaitForLevels(rec, owner, 1);
    rec.StopRecord();
    ASSERT_FALSE(owner.levels.empty());
    EXPECT_EQ(owner.levels[0], row.level);
    EXPECT_EQ(rec.Level(), row.level);
  }
}

TEST(RecordAPiTest, SecondStartWhileRecordingIsRefused) {
  TempDir dir;
  RecordAPi rec(Device(4, 5, false), std::chrono::milliseconds(0));
  TestOwner owner;
  ASSERT_EQ(rec.StartRecord(&owner, (dir / "a.wav").string()), kRecordOk);
  EXPECT_EQ(rec.StartRecord(&owner, (dir / "b.wav").string()), kRecordBusy);
  EXPECT_TRUE(rec.IsRecording());
  // The refused start must not have created its file either.
  EXPECT_FALSE(std::filesystem::exists(dir / "b.wav"));
  EXPECT_EQ(rec.StopRecord(), kRecordOk);
  // Once stopped, the recorder starts again.
  EXPECT_EQ(rec.StartRecord(&owner, (dir / "b.wav").string()), kRecordOk);
  EXPECT_EQ(rec.StopRecord(), kRecordOk);
}

TEST(RecordAPiTest, StartFailuresLeaveNothingOpen) {
  TempDir dir;
  TestOwner owner;
  {
    RecordAPi rec(Device(0, 0, false, false), std::chrono::milliseconds(0));
    EXPECT_EQ(rec.StartRecord(&owner, (dir / "a.wav").string()), kRecordStartFailed);
    EXPECT_FALSE(rec.IsRecording());
    EXPECT_EQ(rec.LastError(), "no device");
    // The failed start left no capture and no open file: a later start works.
  }
  RecordAPi rec(Device(1, 0, false), std::chrono::milliseconds(0));
  // The device would open here, but the file cannot be created. The same recorder must then be
  // able to start with a good path.
  EXPECT_EQ(rec.StartRecord(&owner, "/nonexistent-folder/a.wav"), kRecordCreateFailed);
  EXPECT_FALSE(rec.IsRecording());
  EXPECT_EQ(rec.StartRecord(&owner, (dir / "a.wav").string()), kRecordOk);
  EXPECT_EQ(rec.StopRecord(), kRecordOk);
}

TEST(RecordAPiTest, LostDeviceKeepsAValidFile) {
  TempDir dir;
  RecordAPi rec(Device(6, 2000, true), std::chrono::milliseconds(0));
  TestOwner owner;
  ASSERT_EQ(rec.StartRecord(&owner, (dir / "a.wav").string()), kRecordOk);
  // Waits for the failure to reach the owner before stopping, so that the stop meets a capture
  // that has already ended.
  for (int i = 0; i < 2000 && owner.failure.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    owner.Drain();
  }
  EXPECT_EQ(owner.failure, "device removed");
  EXPECT_EQ(rec.StopRecord(), kRecordCaptureLost);
  const auto wav = ReadWav16(dir / "a.wav");
  ASSERT_TRUE(wav.ok());
  // Six buffers of 4000 samples were read before the loss, 48000 bytes in total, and the header
  // must state that size too.
  EXPECT_EQ(wav->samples.size(), 6u * 4000u);
  EXPECT_EQ(U32At(testing::ReadBytes(dir / "a.wav"), 40), 48000u);
}

TEST(RecordAPiTest, BufferIsAQuarterSecondOfMono) {
  // A quarter second at 11025 Hz is 5512.5 bytes, cut to 5512, which is still a whole number of
  // samples. The stereo format gets the mono size of 4000 bytes, so its buffer lasts an eighth of
  // a second.
  EXPECT_EQ(RecordAPi::BufferBytes(WavFormat{1, 16000, 16}), 8000u);
  EXPECT_EQ(RecordAPi::BufferBytes(WavFormat{1, 11025, 16}), 5512u);
  EXPECT_EQ(RecordAPi::BufferBytes(WavFormat{2, 8000, 16}), 4000u);
}

}  // namespace
}  // namespace lumora::audio
