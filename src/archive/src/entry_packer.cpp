#include "entry_packer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "lumora/archive/archive_error.h"

namespace lumora::archive_internal {
namespace {

// Small enough that judging a chunk of already compressed data (answer packages, MP3) costs
// little deflate work, large enough for a fair judgement.
constexpr size_t kChunkSize = 64 * 1024;
// Deflate output for a chunk that it cannot shrink is at least this share of the input...
constexpr uint64_t kIncompressiblePercent = 98;
// ...and such data goes out as stored deflate blocks, judged again after this many chunks
// (4 MB).
constexpr int kStoredChunksBetweenProbes = 64;
constexpr uLong kDosArchiveAttribute = 0x20;
constexpr uLong kMadeByMsDos20 = 20;
constexpr unsigned long kEncryptedFlag = 0x1;
constexpr int kMemLevel = 8;
// Entries from here on get Zip64 fields: stored blocks and the encryption header make the
// data a little longer than the file, so files just below 4 GiB need them too.
constexpr uint64_t kZip64FromSize = (uint64_t{1} << 32) - (uint64_t{16} << 20);

uLong DosDateTime(time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1 << 5 | 1) << 16;  // the earliest time the format holds
  if (year > 2107) year = 2107;
  uLong date = static_cast<uLong>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  uLong time = static_cast<uLong>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

}  // namespace

EntryPacker::EntryPacker(int level) : level_(level), in_(kChunkSize), out_(kChunkSize + 1024) {
  if (deflateInit2(&deflate_, level_ == 0 ? 1 : level_, Z_DEFLATED, -MAX_WBITS, kMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
}

EntryPacker::~EntryPacker() { deflateEnd(&deflate_); }

size_t EntryPacker::ReadChunk(int fd, uint64_t offset, const std::filesystem::path& path) {
  for (;;) {
    ssize_t n = ::pread(fd, in_.data(), in_.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) {
      throw ArchiveError(ArchiveErrc::kReadFailed,
                         "cannot read " + path.string() + ": " + std::strerror(errno));
    }
  }
}

uint32_t EntryPacker::CrcOfFile(int fd, const std::filesystem::path& path) {
  uLong crc = crc32(0, nullptr, 0);
  uint64_t offset = 0;
  while (size_t n = ReadChunk(fd, offset, path)) {
    crc = crc32_z(crc, in_.data(), n);
    offset += n;
  }
  return static_cast<uint32_t>(crc);
}

void EntryPacker::Emit(unsigned char* data, size_t size) {
  if (size == 0) return;
  if (cipher_ != nullptr) cipher_->Encrypt(data, size);
  if (zipWriteInFileInZip(zip_, data, static_cast<unsigned>(size)) != ZIP_OK) {
    throw ArchiveError(ArchiveErrc::kWriteFailed, "cannot write the archive");
  }
}

void EntryPacker::Deflate(const unsigned char* data, size_t size, int flush) {
  deflate_.next_in = const_cast<unsigned char*>(data);
  deflate_.avail_in = static_cast<uInt>(size);
  int rc = Z_OK;
  do {
    deflate_.next_out = out_.data();
    deflate_.avail_out = static_cast<uInt>(out_.size());
    rc = deflate(&deflate_, flush);
    if (rc == Z_STREAM_ERROR) {
      throw ArchiveError(ArchiveErrc::kWriteFailed, "deflate failed");
    }
    Emit(out_.data(), out_.size() - deflate_.avail_out);
  } while (deflate_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

void EntryPacker::SetLevel(int level) {
  // deflateParams ends the current block first; it asks again while that needs more room.
  for (int attempt = 0;; ++attempt) {
    deflate_.next_in = nullptr;
    deflate_.avail_in = 0;
    deflate_.next_out = out_.data();
    deflate_.avail_out = static_cast<uInt>(out_.size());
    int rc = deflateParams(&deflate_, level, Z_DEFAULT_STRATEGY);
    Emit(out_.data(), out_.size() - deflate_.avail_out);
    if (rc == Z_OK) return;
    if (rc != Z_BUF_ERROR || attempt > 64) {
      throw ArchiveError(ArchiveErrc::kWriteFailed, "deflate failed to change level");
    }
  }
}

void EntryPacker::Pack(zipFile zip, int fd, const std::filesystem::path& path,
                       const StoredName& name, const struct stat& info, std::string_view password,
                       bool store, ProgressMeter& meter) {
  zip_ = zip;
  std::optional<PkwareCipher> cipher;
  uint32_t expected_crc = 0;
  // The check byte of the encryption header is the CRC's top byte, so the CRC is needed
  // before the data: encrypted files are read twice.
  if (!password.empty()) expected_crc = CrcOfFile(fd, path);

  zip_fileinfo file_info{};
  file_info.dosDate = DosDateTime(info.st_mtime);
  file_info.external_fa = kDosArchiveAttribute;
  const bool deflated = level_ > 0 && !store;
  uLong flags = (name.utf8 ? kUtf8NameFlag : 0) | (password.empty() ? 0 : kEncryptedFlag);
  int zip64 = static_cast<uint64_t>(info.st_size) >= kZip64FromSize ? 1 : 0;
  const void* extra = name.extra.empty() ? nullptr : name.extra.data();
  const auto extra_size = static_cast<uInt>(name.extra.size());
  int rc =
      zipOpenNewFileInZip4_64(zip, name.bytes.c_str(), &file_info, extra, extra_size, extra,
                              extra_size, nullptr, deflated ? Z_DEFLATED : 0, deflated ? level_ : 0,
                              /*raw=*/1, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY, nullptr, 0,
                              kMadeByMsDos20, flags, zip64);
  if (rc != ZIP_OK) {
    throw ArchiveError(ArchiveErrc::kWriteFailed, "cannot add " + path.string() +
                                                      " to the archive (minizip code " +
                                                      std::to_string(rc) + ")");
  }
  if (!password.empty()) {
    cipher.emplace(password);
    auto header = MakeEncryptionHeader(*cipher, expected_crc);
    cipher_ = nullptr;  // the header is encrypted already
    Emit(header.data(), header.size());
    cipher_ = &*cipher;
  } else {
    cipher_ = nullptr;
  }

  if (deflated) {
    deflateReset(&deflate_);
    SetLevel(level_);
  }
  uLong crc = crc32(0, nullptr, 0);
  uint64_t offset = 0;
  bool storing = false;
  int stored_chunks = 0;
  while (size_t n = ReadChunk(fd, offset, path)) {
    offset += n;
    crc = crc32_z(crc, in_.data(), n);
    if (!deflated) {
      Emit(in_.data(), n);
    } else if (!storing) {
      // Ending the block at each chunk shows exactly what the chunk produced.
      uLong before = deflate_.total_out;
      Deflate(in_.data(), n, Z_BLOCK);
      uint64_t produced = deflate_.total_out - before;
      if (n == in_.size() && produced * 100 >= n * kIncompressiblePercent) {
        SetLevel(0);
        storing = true;
        stored_chunks = 0;
      }
    } else {
      Deflate(in_.data(), n, Z_NO_FLUSH);
      if (++stored_chunks == kStoredChunksBetweenProbes) {
        SetLevel(level_);
        storing = false;
      }
    }
    meter.Advance(n);
  }
  if (deflated) Deflate(nullptr, 0, Z_FINISH);
  cipher_ = nullptr;
  rc = zipCloseFileInZipRaw64(zip, offset, crc);
  if (rc != ZIP_OK) {
    throw ArchiveError(ArchiveErrc::kWriteFailed, "cannot finish " + path.string() +
                                                      " in the archive (minizip code " +
                                                      std::to_string(rc) + ")");
  }
  if (!password.empty() && crc != expected_crc) {
    throw ArchiveError(ArchiveErrc::kReadFailed,
                       path.string() + " changed while it was being packed");
  }
}

}  // namespace lumora::archive_internal
