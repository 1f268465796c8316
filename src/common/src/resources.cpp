#include "lumora/common/resources.h"

#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace lumora {

namespace fs = std::filesystem;

namespace {

using Key = std::pair<std::string, std::string>;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Filled by the generated code during static initialisation, read afterwards from any thread.
struct Registry {
  std::mutex mutex;
  std::map<Key, std::span<const std::byte>> resources;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterResource(std::string_view type, std::string_view name,
                      std::span<const std::byte> bytes) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.resources.emplace(Key(Upper(type), Upper(name)), bytes);
}

std::optional<std::span<const std::byte>> FindResource(std::string_view type,
                                                       std::string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const auto it = r.resources.find(Key(Upper(type), Upper(name)));
  if (it == r.resources.end()) return std::nullopt;
  return it->second;
}

bool ExtractResource(std::string_view type, std::string_view name, const fs::path& file) {
  const auto bytes = FindResource(type, name);
  if (!bytes || file.filename().empty()) return false;
  // Written beside the file and renamed over it, so a failed write keeps the old file.
  fs::path part = file;
  part.replace_filename("." + file.filename().native() + ".lumora-part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(part, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(part, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return false;
  }
  return true;
}

}  // namespace lumora
