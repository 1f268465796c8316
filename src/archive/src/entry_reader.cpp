#include "entry_reader.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "pkware_cipher.h"

namespace lumora::archive_internal {
namespace {

constexpr size_t kBufferSize = 256 * 1024;
constexpr unsigned kEncryptedFlag = 0x1;
constexpr unsigned kDataDescriptorFlag = 0x8;
constexpr unsigned kStrongEncryptionFlag = 0x40;
constexpr unsigned kStored = 0;
constexpr unsigned kDeflated = 8;

std::string Hex32(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

}  // namespace

EntryReader::EntryReader() {
  if (inflateInit2(&inflate_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

EntryReader::~EntryReader() { inflateEnd(&inflate_); }

void EntryReader::Read(const ArchiveSource& source, uint64_t data_limit, const EntryRecord& record,
                       std::string_view password, const std::string& archive_name,
                       const EntrySink& sink, const BytesDone& done) const {
  const ZipEntry& entry = record.entry;
  const std::string context = archive_name + ": entry '" + entry.name + "'";
  if (record.method != kStored && record.method != kDeflated) {
    throw ArchiveError(
        ArchiveErrc::kUnsupported,
        context + ": compression method " + std::to_string(record.method) + " is not supported");
  }
  if (record.flag & kStrongEncryptionFlag) {
    throw ArchiveError(ArchiveErrc::kUnsupported, context + ": strong encryption is not supported");
  }
  bool encrypted = (record.flag & kEncryptedFlag) != 0;
  if (encrypted && password.empty()) {
    throw ArchiveError(ArchiveErrc::kPasswordRequired,
                       context + ": the entry is encrypted and no password was given");
  }

  if (in_.empty()) {  // most readers only list; buffers come with the first read
    in_.resize(kBufferSize);
    out_.resize(kBufferSize);
  }
  uint64_t position = EntryDataOffset(source, record, context);
  if (position > data_limit || entry.compressed_size > data_limit - position) {
    throw ArchiveError(ArchiveErrc::kTruncated,
                       context + ": data ends early (truncated): the entry declares " +
                           std::to_string(entry.compressed_size) +
                           " bytes, more than the archive holds before its directory");
  }
  auto read_raw = [&](unsigned char* data, size_t size) -> size_t {
    int64_t n = source.ReadAt(position, data, size);
    if (n < 0) throw ArchiveError(ArchiveErrc::kReadFailed, context + ": read error");
    position += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  };

  uint64_t remaining = entry.compressed_size;
  std::optional<PkwareCipher> cipher;
  if (encrypted) {
    if (remaining < kEncryptionHeaderSize) {
      throw ArchiveError(ArchiveErrc::kBadData, context + ": encrypted data too short");
    }
    unsigned char header[kEncryptionHeaderSize];
    size_t got = 0;
    while (got < kEncryptionHeaderSize) {
      size_t n = read_raw(header + got, kEncryptionHeaderSize - got);
      if (n == 0) {
        throw ArchiveError(ArchiveErrc::kTruncated, context + ": data ends early (truncated)");
      }
      got += n;
    }
    remaining -= kEncryptionHeaderSize;
    cipher.emplace(password);
    cipher->Decrypt(header, kEncryptionHeaderSize);
    // Writers that stream (data descriptor) check against the file time, others the CRC.
    unsigned expected = (record.flag & kDataDescriptorFlag) ? (record.dos_date >> 8) & 0xff
                                                            : (entry.crc >> 24) & 0xff;
    if (header[kEncryptionHeaderSize - 1] != expected) {
      throw ArchiveError(ArchiveErrc::kWrongPassword, context + ": wrong password");
    }
  }

  const bool deflated = record.method == kDeflated;
  if (deflated) inflateReset(&inflate_);
  uLong crc = crc32(0, nullptr, 0);
  uint64_t produced = 0;
  bool stream_end = !deflated;
  auto deliver = [&](const unsigned char* data, size_t size) {
    produced += size;
    if (produced > entry.uncompressed_size) {
      throw ArchiveError(ArchiveErrc::kBadData,
                         context + ": more data than the declared " +
                             std::to_string(entry.uncompressed_size) + " bytes" +
                             (encrypted ? " (damaged data or wrong password)" : ""));
    }
    crc = crc32_z(crc, data, size);
    if (sink) sink(data, size);
    if (done) done(size);
  };

  while (remaining > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, in_.size()));
    size_t n = read_raw(in_.data(), want);
    if (n == 0) {
      throw ArchiveError(ArchiveErrc::kTruncated, context + ": data ends early (truncated)");
    }
    remaining -= n;
    if (cipher) cipher->Decrypt(in_.data(), n);
    if (!deflated) {
      deliver(in_.data(), n);
      continue;
    }
    if (stream_end) continue;  // bytes after the end of the deflate stream are ignored
    inflate_.next_in = in_.data();
    inflate_.avail_in = static_cast<uInt>(n);
    do {
      inflate_.next_out = out_.data();
      inflate_.avail_out = static_cast<uInt>(out_.size());
      int zrc = inflate(&inflate_, Z_NO_FLUSH);
      if (zrc == Z_STREAM_END) {
        stream_end = true;
      } else if (zrc != Z_OK && zrc != Z_BUF_ERROR) {
        throw ArchiveError(ArchiveErrc::kBadData,
                           context + ": compressed data is damaged" +
                               (encrypted ? " (or the password is wrong)" : "") +
                               (inflate_.msg ? std::string(" (") + inflate_.msg + ")" : ""));
      }
      deliver(out_.data(), out_.size() - inflate_.avail_out);
    } while (!stream_end && inflate_.avail_out == 0);
  }
  if (!stream_end) {
    throw ArchiveError(ArchiveErrc::kBadData,
                       context + ": compressed data ends before its end mark" +
                           (encrypted ? " (damaged data or wrong password)" : ""));
  }
  if (static_cast<uint32_t>(crc) != entry.crc) {
    throw ArchiveError(ArchiveErrc::kBadCrc,
                       context + ": bad CRC (stored " + Hex32(entry.crc) + ", computed " +
                           Hex32(static_cast<uint32_t>(crc)) + ")" +
                           (encrypted ? " - damaged data or wrong password" : ""));
  }
  if (produced != entry.uncompressed_size) {
    throw ArchiveError(ArchiveErrc::kBadData, context + ": holds " + std::to_string(produced) +
                                                  " bytes, not the declared " +
                                                  std::to_string(entry.uncompressed_size));
  }
}

}  // namespace lumora::archive_internal
