#pragma once
// Files built into a program. A target embeds files with the CMake function
//   lumora_embed_resources(<target> TYPE <type> FILES <file>...)
// (src/common/CMakeLists.txt); each file becomes the resource of that type named after the
// file name without its last extension ("XmlPkg.xml" -> type "xml", name "XmlPkg").
// Types and names compare without regard to ASCII letter case.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace lumora {

// The bytes of a built-in resource, or nothing when the program carries no such resource.
std::optional<std::span<const std::byte>> FindResource(std::string_view type,
                                                       std::string_view name);

// Writes the resource to `file`, replacing it. False on any failure (missing resource,
// unwritable file); a failed write leaves an existing file as it was.
bool ExtractResource(std::string_view type, std::string_view name,
                     const std::filesystem::path& file);

// Used by the generated registration code of lumora_embed_resources; not for other callers.
void RegisterResource(std::string_view type, std::string_view name,
                      std::span<const std::byte> bytes);

}  // namespace lumora
