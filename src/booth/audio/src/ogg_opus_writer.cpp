#include "ogg_opus_writer.h"

#include <random>
#include <string>

namespace lumora::audio {
namespace {

void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::span<const unsigned char> Bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

OggOpusWriter::~OggOpusWriter() {
  if (stream_open_) ogg_stream_clear(&stream_);
  if (file_ != nullptr) std::fclose(file_);
}

bool OggOpusWriter::Open(const std::filesystem::path& path, int pre_skip, int input_rate,
                         std::string_view vendor) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  // Each logical stream gets its own serial number, so that files can be chained.
  std::random_device random;
  if (ogg_stream_init(&stream_, static_cast<int>(random())) != 0) return false;
  stream_open_ = true;

  std::string head = "OpusHead";
  head += static_cast<char>(1);  // version
  head += static_cast<char>(1);  // channels
  PutLe(head, static_cast<uint64_t>(pre_skip), 2);
  PutLe(head, static_cast<uint64_t>(input_rate), 4);
  PutLe(head, 0, 2);             // output gain
  head += static_cast<char>(0);  // channel mapping family: mono/stereo
  std::string tags = "OpusTags";
  PutLe(tags, vendor.size(), 4);
  tags += vendor;
  PutLe(tags, 0, 4);  // no user comments
  // The identification header has a page of its own, and audio starts on a fresh page.
  return Put(Bytes(head), 0, true, false) && WritePages(true) &&
         Put(Bytes(tags), 0, false, false) && WritePages(true);
}

bool OggOpusWriter::WritePacket(std::span<const unsigned char> packet, int64_t granule, bool last) {
  return Put(packet, granule, false, last) && WritePages(last);
}

bool OggOpusWriter::Put(std::span<const unsigned char> packet, int64_t granule, bool first,
                        bool last) {
  if (failed_ || !stream_open_) return false;
  ogg_packet op{};
  op.packet = const_cast<unsigned char*>(packet.data());
  op.bytes = static_cast<long>(packet.size());
  op.b_o_s = first ? 1 : 0;
  op.e_o_s = last ? 1 : 0;
  op.granulepos = granule;
  op.packetno = packet_number_++;
  if (ogg_stream_packetin(&stream_, &op) != 0) failed_ = true;
  return !failed_;
}

bool OggOpusWriter::WritePages(bool flush) {
  ogg_page page;
  while (!failed_ &&
         (flush ? ogg_stream_flush(&stream_, &page) : ogg_stream_pageout(&stream_, &page)) != 0) {
    if (std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file_) !=
            static_cast<size_t>(page.header_len) ||
        std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file_) !=
            static_cast<size_t>(page.body_len)) {
      failed_ = true;
    }
  }
  return !failed_;
}

bool OggOpusWriter::Close() {
  if (file_ == nullptr) return false;
  const bool written = stream_open_ && WritePages(true) && !failed_;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return written && closed;
}

}  // namespace lumora::audio
