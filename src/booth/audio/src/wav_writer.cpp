#include "lumora/audio/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lumora::audio {
namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::filesystem::path& path, const WavFormat& format) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  format_ = format;
  data_bytes_ = 0;
  unsynced_bytes_ = 0;
  failed_ = false;
  const auto header = MakeWavHeader(format_, 0);
  if (!WriteAll(fd_, header.data(), header.size())) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool WavWriter::Append(std::span<const uint8_t> bytes) {
  if (fd_ < 0 || failed_) return false;
  if (!WriteAll(fd_, bytes.data(), bytes.size())) {
    // Shrinking the file and rewriting the header in place need no free space.
    failed_ = true;
    if (::ftruncate(fd_, static_cast<off_t>(kWavHeaderBytes + data_bytes_)) == 0) UpdateHeader();
    return false;
  }
  data_bytes_ += static_cast<uint32_t>(bytes.size());
  unsynced_bytes_ += static_cast<uint32_t>(bytes.size());
  // Every half second of audio: appended in whole capture buffers of up to a quarter second,
  // the header is then never more than a second behind, whatever the rate.
  const auto half_second = static_cast<uint32_t>(std::max(1, format_.ByteRate() / 2));
  if (unsynced_bytes_ >= half_second) {
    unsynced_bytes_ = 0;
    return UpdateHeader();
  }
  return true;
}

// The samples go to the disk before the header that counts them, so after a power cut the
// header never claims bytes that were not written.
bool WavWriter::UpdateHeader() {
  if (::fdatasync(fd_) != 0) return false;
  const auto header = MakeWavHeader(format_, data_bytes_);
  if (::pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
    return false;
  }
  return ::fdatasync(fd_) == 0;
}

bool WavWriter::Close() {
  if (fd_ < 0) return true;
  const bool ok = UpdateHeader();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return ok && closed;
}

}  // namespace lumora::audio
