#include "file_io.h"

namespace lumora {

File File::Open(const std::filesystem::path& path, const char* mode) {
  File f;
  f.file_.reset(std::fopen(path.c_str(), mode));
  return f;
}

std::int64_t File::Size() {
  if (!file_) return -1;
  const off_t here = ftello(file_.get());
  if (here < 0 || fseeko(file_.get(), 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(file_.get());
  if (fseeko(file_.get(), here, SEEK_SET) != 0) return -1;
  return size;
}

bool File::Seek(std::int64_t offset) {
  return file_ && offset >= 0 && fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool File::SeekEnd() { return file_ && fseeko(file_.get(), 0, SEEK_END) == 0; }

std::size_t File::ReadSome(std::span<std::uint8_t> out) {
  if (!file_ || out.empty()) return 0;
  return std::fread(out.data(), 1, out.size(), file_.get());
}

bool File::Write(std::span<const std::uint8_t> data) {
  if (!file_) return false;
  return data.empty() || std::fwrite(data.data(), 1, data.size(), file_.get()) == data.size();
}

bool File::Close() {
  if (!file_) return false;
  const bool flushed = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
  const bool closed = std::fclose(file_.release()) == 0;
  return flushed && closed;
}

}  // namespace lumora
