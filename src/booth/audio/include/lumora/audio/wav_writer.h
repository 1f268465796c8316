#pragma once
// Writes a recording to disk so that it survives a crash or a power cut: the header's sizes
// are brought up to date and the file is flushed to the disk at least once a second of audio,
// so a file cut off at any moment is a valid WAV holding everything up to the last flush.
// Not thread-safe: one thread writes at a time.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "lumora/audio/wav_file.h"

namespace lumora::audio {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (truncates) the file and writes the header with data size 0. False on failure.
  bool Open(const std::filesystem::path& path, const WavFormat& format);
  bool IsOpen() const { return fd_ >= 0; }

  // Appends sample bytes; every half second of audio the header sizes are rewritten and the
  // file is synced. False when a write failed (a full disk): the part of the buffer that made
  // it is cut off again, the header counts every byte appended before, and later appends
  // write nothing, so the file stays a valid WAV of the recording up to the failure.
  bool Append(std::span<const uint8_t> bytes);
  // Whether an append has failed since Open.
  bool Failed() const { return failed_; }

  // Rewrites the header with the final sizes and closes. False when that failed.
  bool Close();

  uint32_t DataBytes() const { return data_bytes_; }

 private:
  bool UpdateHeader();

  int fd_ = -1;
  WavFormat format_;
  uint32_t data_bytes_ = 0;
  uint32_t unsynced_bytes_ = 0;
  bool failed_ = false;
};

}  // namespace lumora::audio
