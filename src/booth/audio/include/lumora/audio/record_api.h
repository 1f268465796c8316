#pragma once
// RecordAPi: the booth's recorder. One recording at a time, driven from the owner's thread
// (the booth's user-interface thread). A capture thread fills quarter-second buffers from the
// default input, computes each buffer's level, appends the buffer to the WAV file and posts
// the level to the owner, so the owner sees every level on its own thread, in order.
//
// Threading: StartRecord, StopRecord, IsRecording and SetRecordFormat are called on the owner's
// thread only. The capture thread owns the open file between start and stop; StopRecord joins
// it before touching the file again. Level() may be read from any thread.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lumora/audio/capture_device.h"
#include "lumora/audio/wav_file.h"
#include "lumora/audio/wav_writer.h"

namespace lumora::audio {

// Result codes of StartRecord and StopRecord; callers show the negative ones as
// "录音错误 %d ,请找监控老师处理!   ".
inline constexpr int kRecordOk = 100;
inline constexpr int kRecordBusy = -1;             // a recording (or capture) is running
inline constexpr int kRecordFileStillOpen = -2;    // a WAV file of an earlier start is still open
inline constexpr int kRecordCreateFailed = -3;     // the WAV file cannot be created
inline constexpr int kRecordStartFailed = -100;    // the input cannot be opened in this format
inline constexpr int kRecordFileUnreadable = -10;  // after stop, the file cannot be opened
// Of our own: the input failed while recording (device removed, sound server gone). The file
// holds everything captured up to then and is a valid WAV.
inline constexpr int kRecordCaptureLost = -11;
// Of our own: the WAV file could not be written on (a full disk). The file is a valid WAV of
// the recording up to the failure; the sound after it is lost.
inline constexpr int kRecordWriteFailed = -12;

// English text for a result code, for logs.
const char* RecordResultText(int code);

// The window that owns a recording (it receives the recorder's notices as message 960).
class RecordOwner {
 public:
  virtual ~RecordOwner() = default;
  // Runs `task` later on the owner's thread. Called from the capture thread; must not block
  // and must not run `task` inline. A Qt owner posts through QMetaObject::invokeMethod with a
  // queued connection on a QObject that lives as long as the posts may arrive.
  virtual void Post(std::function<void()> task) = 0;
  // On the owner's thread, once per filled buffer, with that buffer's level (0-100).
  virtual void OnRecordLevel(int level) = 0;
  // On the owner's thread when the input failed while recording; the recording stays "on"
  // until the owner calls StopRecord, which then returns kRecordCaptureLost.
  virtual void OnRecordFailed(const std::string& /*message*/) {}
};

class RecordAPi {
 public:
  using DeviceFactory = std::function<std::unique_ptr<CaptureDevice>()>;

  // The recorder waits half a second before it opens the input.
  static constexpr std::chrono::milliseconds kStartDelay{500};

  // `make_device` makes the input for each start (default: the sound server's default source).
  explicit RecordAPi(
      DeviceFactory make_device = [] { return MakePulseCapture(); },
      std::chrono::milliseconds start_delay = kStartDelay);
  ~RecordAPi();  // stops a running recording
  RecordAPi(const RecordAPi&) = delete;
  RecordAPi& operator=(const RecordAPi&) = delete;

  // Applies to the next StartRecord.
  void SetRecordFormat(int channels, int sample_rate, int bits);
  // Starts recording into `path` (blank after trimming: levels only, no file). 100, or -1
  // while recording, -2 while a file is open, -3 when the file cannot be created, -100 when
  // the input cannot be started (no sound server, format not 16-bit mono/stereo, rate 0).
  int StartRecord(RecordOwner* owner, const std::string& path);
  // Stops at once, writes the final sizes, closes the file and opens it once for reading:
  // 100, -10 when it cannot be opened, -11 when the input had failed while recording, -12
  // when the file could not be written on.
  int StopRecord();
  bool IsRecording() const { return recording_; }

  // The level of the last filled buffer (the shared level variable).
  int Level() const { return level_.load(); }
  // The message of the last failure (start, capture or stop), for logs.
  std::string LastError() const;

  // A buffer holds a quarter second of 16-bit mono: sample rate / 2 bytes.
  static size_t BufferBytes(const WavFormat& format);

 private:
  void CaptureLoop(size_t buffer_bytes);
  void SetError(std::string message);

  DeviceFactory make_device_;
  std::chrono::milliseconds start_delay_;
  WavFormat format_;

  // Owner thread only, except where said.
  std::unique_ptr<CaptureDevice> device_;  // the "capture window": present while recording
  RecordOwner* owner_ = nullptr;
  bool recording_ = false;
  std::string path_;
  WavWriter writer_;  // the capture thread's between start and the join in StopRecord
  std::thread capture_thread_;

  std::atomic<bool> stop_{false};
  std::atomic<bool> capture_failed_{false};
  std::atomic<bool> write_failed_{false};
  std::atomic<int> level_{0};
  mutable std::mutex error_mutex_;  // guards last_error_, set from both threads
  std::string last_error_;
};

}  // namespace lumora::audio
