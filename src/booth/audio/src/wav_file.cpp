#include "lumora/audio/wav_file.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <system_error>

namespace lumora::audio {
namespace {

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

Failure<AudioErrc> Fail(AudioErrc code, const std::filesystem::path& path, const std::string& why) {
  return lumora::Fail(code, path.string() + ": " + why);
}

}  // namespace

std::vector<uint8_t> MakeWavHeader(const WavFormat& format, uint32_t data_bytes) {
  std::vector<uint8_t> h(kWavHeaderBytes);
  std::memcpy(&h[0], "RIFF", 4);
  PutU32(h, 4, 36 + data_bytes);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  PutU32(h, 16, 16);
  PutU16(h, 20, 1);
  PutU16(h, 22, static_cast<uint16_t>(format.channels));
  PutU32(h, 24, static_cast<uint32_t>(format.sample_rate));
  PutU32(h, 28, static_cast<uint32_t>(format.ByteRate()));
  PutU16(h, 32, static_cast<uint16_t>(format.BlockAlign()));
  PutU16(h, 34, static_cast<uint16_t>(format.bits));
  std::memcpy(&h[36], "data", 4);
  PutU32(h, 40, data_bytes);
  return h;
}

WavReadResult ReadWav16(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(AudioErrc::kOpenFailed, path, "cannot open the file");
  std::error_code ec;
  const uintmax_t file_size = std::filesystem::file_size(path, ec);
  if (ec) return Fail(AudioErrc::kOpenFailed, path, "cannot read the file size");

  uint8_t riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return Fail(AudioErrc::kNotWav, path, "no RIFF/WAVE header");
  }
  bool have_fmt = false;
  WavFormat format;
  uint16_t tag = 0;
  uintmax_t pos = 12;
  while (pos + 8 <= file_size) {
    uint8_t chunk[8];
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) break;
    const uint32_t size = GetU32(chunk + 4);
    pos += 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || pos + 16 > file_size) {
        return Fail(AudioErrc::kNotWav, path, "short \"fmt \" chunk");
      }
      uint8_t f[16];
      if (!in.read(reinterpret_cast<char*>(f), 16)) {
        return Fail(AudioErrc::kNotWav, path, "short \"fmt \" chunk");
      }
      tag = GetU16(f);
      format.channels = GetU16(f + 2);
      format.sample_rate = static_cast<int>(GetU32(f + 4) & 0x7FFFFFFF);
      format.bits = GetU16(f + 14);
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_fmt) return Fail(AudioErrc::kNotWav, path, "\"data\" before \"fmt \"");
      // WAVE_FORMAT_EXTENSIBLE (0xFFFE) with 16-bit samples is PCM too.
      if ((tag != 1 && tag != 0xFFFE) || format.bits != 16 || format.channels < 1 ||
          format.channels > 2 || format.sample_rate <= 0) {
        return Fail(AudioErrc::kUnsupported, path,
                    "not 16-bit PCM mono/stereo (format " + std::to_string(tag) + ", " +
                        std::to_string(format.bits) + " bits, " + std::to_string(format.channels) +
                        " channels, " + std::to_string(format.sample_rate) + " Hz)");
      }
      // A recording cut off before its last header update declares less (or, after a cut
      // inside the data, more) than the file holds: read what is there.
      uintmax_t bytes = file_size - pos;
      if (size != 0 && size < bytes) bytes = size;
      bytes -= bytes % static_cast<uintmax_t>(format.BlockAlign());
      WavData data;
      data.format = format;
      data.samples.resize(static_cast<size_t>(bytes / 2));
      if (bytes > 0 && !in.read(reinterpret_cast<char*>(data.samples.data()),
                                static_cast<std::streamsize>(bytes))) {
        return Fail(AudioErrc::kOpenFailed, path, "read error in the samples");
      }
      static_assert(std::endian::native == std::endian::little, "samples are read as stored");
      return data;
    }
    pos += size + (size & 1u);
  }
  return Fail(AudioErrc::kNotWav, path, have_fmt ? "no \"data\" chunk" : "no \"fmt \" chunk");
}

bool WriteWav16(const std::filesystem::path& path, const WavFormat& format,
                std::span<const int16_t> samples) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const auto header = MakeWavHeader(format, static_cast<uint32_t>(samples.size_bytes()));
  out.write(reinterpret_cast<const char*>(header.data()), kWavHeaderBytes);
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size_bytes()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace lumora::audio
