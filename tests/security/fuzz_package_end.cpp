// Fuzzes the readers of package ends: the test package trailer and "CERTIFICATE=" tail (from
// memory and through the file readers), the answer signature and the package tail tag.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "lumora/security/answer_package.h"
#include "lumora/security/package_trailer.h"
#include "lumora/security/test_package.h"

namespace {

// The file readers need a file; one per process, removed when the process ends.
struct Scratch {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("lumora-fuzz-package-" + std::to_string(getpid()) + ".bin");
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

const std::filesystem::path& ScratchFile() {
  static const Scratch scratch;
  return scratch.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumora;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::size_t last = size < kCertTailLength ? size : kCertTailLength;
  const PackageEnd end = LocatePackageEnd(size, bytes.last(last));
  if (!end.too_short) {
    if (end.trailer_offset + kTrailerLength + end.tail_length != size) std::abort();
    ParseTrailer(bytes.subspan(static_cast<std::size_t>(end.trailer_offset), kTrailerLength));
  }
  if (size >= kTrailerLength) ParseTrailer(bytes.first(kTrailerLength));

  {
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CheckTestPackageId(ScratchFile(), "00000000-0000-4000-8000-000000000000");
  std::string test_id;
  VerifyTestPackage(ScratchFile(), "00112233445566778899AABBCCDDEEFF", &test_id);
  ReadIdTail(ScratchFile());
  if (auto signature = ReadAnswerSignature(ScratchFile())) {
    if (signature->archive_length + kAnswerSignatureLength > size) std::abort();
    AnswerDigestMatches(ScratchFile(), *signature, "key");
  }
  return 0;
}
