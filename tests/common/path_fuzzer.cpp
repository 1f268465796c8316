// Windows-form paths and file masks come from the server over the network; whatever the
// text, resolving it must stay below the drive's folder and the mask matcher must not fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lumora/common/drive_map.h"
#include "lumora/common/file_attributes.h"
#include "lumora/common/net_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const lumora::DriveMap drives = [] {
    lumora::DriveMap map;
    // A folder that does not exist, so resolving reads no real folder.
    map.Map("c:", "/nonexistent-lumora-fuzz/c");
    return map;
  }();
  const std::filesystem::path root = *drives.Root("c:");
  if (const auto local = drives.ToLocal(input)) {
    const std::filesystem::path relative = local->lexically_normal().lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") std::abort();
    if (!drives.ToWindows(*local)) std::abort();
  }

  const size_t split = input.find('|');
  const std::string_view name = input.substr(0, split);
  const std::string_view mask = split == std::string_view::npos ? "" : input.substr(split + 1);
  lumora::MatchesFileMask(name, mask);
  if (!lumora::MatchesFileMask(name, "*.*")) std::abort();
  lumora::BroadcastAddress(name, mask);
  return 0;
}
