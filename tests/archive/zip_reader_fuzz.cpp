// Any bytes as an archive: opening, listing, testing and reading must fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lumora/archive/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    lumora::ZipReader reader =
        lumora::ZipReader::FromMemory(std::string(reinterpret_cast<const char*>(data), size), "pw");
    reader.TestAll();
    for (const lumora::ZipEntry& entry : reader.Entries()) {
      if (entry.uncompressed_size < (1u << 20)) {
        try {
          reader.ReadEntry(entry.name);
        } catch (const lumora::ArchiveError&) {
        }
      }
    }
  } catch (const lumora::ArchiveError&) {
  }
  return 0;
}
