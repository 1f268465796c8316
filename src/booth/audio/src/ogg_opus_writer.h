#pragma once
// An Ogg Opus file (RFC 7845) from Opus packets: the identification and comment headers on
// pages of their own, then the audio packets with their granule positions. The encoder that
// feeds it runs at the recording's own rate; granule positions and pre-skip are in 48 kHz
// samples, as the format counts them.

#include <ogg/ogg.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>

namespace lumora::audio {

class OggOpusWriter {
 public:
  OggOpusWriter() = default;
  ~OggOpusWriter();
  OggOpusWriter(const OggOpusWriter&) = delete;
  OggOpusWriter& operator=(const OggOpusWriter&) = delete;

  // Creates `path` and writes both headers: one channel, `pre_skip` samples at 48 kHz to drop
  // at the start, `input_rate` the rate the recording had (a hint for decoders), `vendor` the
  // encoder's name for the comment header.
  bool Open(const std::filesystem::path& path, int pre_skip, int input_rate,
            std::string_view vendor);
  // One audio packet; `granule` is the number of 48 kHz samples decoded after it (pre-skip
  // included), `last` marks the end of the stream.
  bool WritePacket(std::span<const unsigned char> packet, int64_t granule, bool last);
  // Writes what is left and closes the file; false when anything failed on the way.
  bool Close();

 private:
  bool WritePages(bool flush);
  bool Put(std::span<const unsigned char> packet, int64_t granule, bool first, bool last);

  std::FILE* file_ = nullptr;
  ogg_stream_state stream_{};
  bool stream_open_ = false;
  int64_t packet_number_ = 0;
  bool failed_ = false;
};

}  // namespace lumora::audio
