#include "lumora/common/resources.h"

#include "lumora/common/replace_file.h"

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
  try {
    ReplaceFileAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                                 bytes->size()));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace lumora
