#include "lumora/audio/record_api.h"

#include <fstream>
#include <vector>

#include "lumora/audio/level.h"

namespace lumora::audio {
namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

const char* RecordResultText(int code) {
  switch (code) {
    case kRecordOk:
      return "ok";
    case kRecordBusy:
      return "already recording";
    case kRecordFileStillOpen:
      return "a recording file is still open";
    case kRecordCreateFailed:
      return "cannot create the recording file";
    case kRecordStartFailed:
      return "cannot start the sound input";
    case kRecordFileUnreadable:
      return "the recording file cannot be read back";
    case kRecordCaptureLost:
      return "the sound input failed while recording";
    case kRecordWriteFailed:
      return "the recording file could not be written on (disk full?)";
    default:
      return "unknown recording result";
  }
}

RecordAPi::RecordAPi(DeviceFactory make_device, std::chrono::milliseconds start_delay)
    : make_device_(std::move(make_device)), start_delay_(start_delay) {}

RecordAPi::~RecordAPi() {
  if (device_) StopRecord();
}

void RecordAPi::SetRecordFormat(int channels, int sample_rate, int bits) {
  format_ = WavFormat{channels, sample_rate, bits};
}

size_t RecordAPi::BufferBytes(const WavFormat& format) {
  // A quarter second of 16-bit mono, kept to whole sample frames for other formats.
  const size_t frame = static_cast<size_t>(std::max(1, format.BlockAlign()));
  const size_t bytes = static_cast<size_t>(std::max(0, format.sample_rate)) / 2;
  return std::max(frame, bytes - bytes % frame);
}

int RecordAPi::StartRecord(RecordOwner* owner, const std::string& path) {
  std::this_thread::sleep_for(start_delay_);
  if (device_) return kRecordBusy;
  if (recording_) return kRecordBusy;
  if (writer_.IsOpen()) return kRecordFileStillOpen;

  const std::string file = Trim(path);
  if (!file.empty() && !writer_.Open(file, format_)) {
    SetError("cannot create " + file);
    return kRecordCreateFailed;
  }
  device_ = make_device_ ? make_device_() : nullptr;
  if (!device_ || !device_->Open(format_)) {
    SetError(device_ ? device_->Error() : "no sound input");
    device_.reset();
    writer_.Close();
    return kRecordStartFailed;
  }
  owner_ = owner;
  stop_ = false;
  capture_failed_ = false;
  write_failed_ = false;
  level_ = 0;
  recording_ = true;
  path_ = file;
  capture_thread_ = std::thread([this, bytes = BufferBytes(format_)] { CaptureLoop(bytes); });
  return kRecordOk;
}

void RecordAPi::CaptureLoop(size_t buffer_bytes) {
  std::vector<uint8_t> buffer(buffer_bytes);
  while (!stop_) {
    if (!device_->Read(buffer)) {
      if (stop_) break;
      capture_failed_ = true;
      const std::string message = device_->Error();
      SetError(message);
      if (owner_ != nullptr) {
        owner_->Post([owner = owner_, message] { owner->OnRecordFailed(message); });
      }
      break;
    }
    const int level = BufferLevelBytes(buffer);
    level_ = level;
    // After a failed write the writer takes nothing more; the levels go on for the owner.
    if (writer_.IsOpen() && !writer_.Failed() && !writer_.Append(buffer)) {
      write_failed_ = true;
      SetError("cannot write " + path_ + " after " + std::to_string(writer_.DataBytes()) +
               " bytes of sound");
    }
    if (owner_ != nullptr) owner_->Post([owner = owner_, level] { owner->OnRecordLevel(level); });
  }
}

int RecordAPi::StopRecord() {
  stop_ = true;
  if (capture_thread_.joinable()) capture_thread_.join();
  if (device_) {
    device_->Close();
    device_.reset();
  }
  const bool had_file = writer_.IsOpen();
  const bool closed = writer_.Close();
  recording_ = false;
  owner_ = nullptr;
  const std::string path = std::move(path_);
  path_.clear();
  if (had_file && !closed) SetError("cannot finish " + path);
  if (!path.empty()) {
    std::ifstream check(path, std::ios::binary);
    if (!check) {
      SetError("cannot open " + path + " after recording");
      return kRecordFileUnreadable;
    }
  }
  if (write_failed_) return kRecordWriteFailed;
  if (capture_failed_) return kRecordCaptureLost;
  return kRecordOk;
}

std::string RecordAPi::LastError() const {
  std::lock_guard lock(error_mutex_);
  return last_error_;
}

void RecordAPi::SetError(std::string message) {
  std::lock_guard lock(error_mutex_);
  last_error_ = std::move(message);
}

}  // namespace lumora::audio
