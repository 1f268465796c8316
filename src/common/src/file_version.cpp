#include "lumora/common/file_version.h"

#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>

namespace lumora {

namespace fs = std::filesystem;

namespace {

// The marker that lumora_stamp_version() compiles in ahead of the version text. This literal
// is followed by its terminating NUL rather than a version, so the reader's own copy of it
// never counts as a marker.
constexpr std::string_view kMarker =
    "LUMORA\x1f"
    "FILEVERSION\x1f";
// "65535.65535.65535.65535" plus the NUL.
constexpr size_t kMaxVersionText = 24;
constexpr size_t kChunk = 1 << 16;

using VersionParts = std::array<unsigned, 4>;

// Four decimal parts of at most 16 bits, separated by ".", ended by a NUL.
std::optional<VersionParts> ParseVersion(std::string_view text) {
  VersionParts parts{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc() || next == p || parts[i] > 0xFFFF || next == end) return std::nullopt;
    if (*next != (i + 1 < parts.size() ? '.' : '\0')) return std::nullopt;
    p = next + 1;
  }
  return parts;
}

// Looks for a valid marker in `buffer`. Unless `at_end`, a marker too close to the end to
// hold a whole version is left for the next read.
std::optional<VersionParts> Scan(std::string_view buffer, bool at_end) {
  size_t pos = 0;
  while ((pos = buffer.find(kMarker, pos)) != std::string_view::npos) {
    const std::string_view rest = buffer.substr(pos + kMarker.size());
    if (rest.size() < kMaxVersionText && !at_end) break;
    if (auto parts = ParseVersion(rest.substr(0, kMaxVersionText))) return parts;
    ++pos;
  }
  return std::nullopt;
}

std::optional<VersionParts> ReadVersion(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Each read keeps the tail of the previous one, so a marker across two reads is found.
  const size_t keep = kMarker.size() + kMaxVersionText;
  std::string buffer;
  std::string chunk(kChunk, '\0');
  for (;;) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<size_t>(in.gcount());
    buffer.append(chunk.data(), got);
    const bool at_end = !in || got == 0;
    if (auto parts = Scan(buffer, at_end)) return parts;
    if (at_end) return std::nullopt;
    if (buffer.size() > keep) buffer.erase(0, buffer.size() - keep);
  }
}

}  // namespace

std::string FileVersionShort(const fs::path& file) {
  const auto parts = ReadVersion(file);
  if (!parts) return {};
  return std::to_string((*parts)[0]) + "." + std::to_string((*parts)[1]);
}

std::string FileVersionFull(const fs::path& file) {
  const auto parts = ReadVersion(file);
  if (!parts) return {};
  return std::to_string((*parts)[0]) + "." + std::to_string((*parts)[1]) + "." +
         std::to_string((*parts)[2]) + "." + std::to_string((*parts)[3]);
}

fs::path ProgramFilePath() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

}  // namespace lumora
