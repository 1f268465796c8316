# Writes a C++ source that registers one file's bytes as a built-in resource.
# cmake -DINPUT=file -DOUTPUT=out.cpp -DTYPE=type -DNAME=name -DID=c_identifier -P this
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
if(size EQUAL 0)
  set(bytes "0")
else()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Short lines keep compiler diagnostics and diffs of the generated file readable.
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
endif()
set(text "// Generated from ${INPUT} by lumora_embed_resources; do not edit.
#include <cstddef>
#include <span>
#include <string_view>

namespace lumora {
void RegisterResource(std::string_view type, std::string_view name,
                      std::span<const std::byte> bytes);
}  // namespace lumora

namespace {
const unsigned char kData[] = {
${bytes}};
[[maybe_unused]] const bool kRegistered = [] {
  lumora::RegisterResource(\"${TYPE}\", \"${NAME}\",
                           std::span<const std::byte>(
                               reinterpret_cast<const std::byte*>(kData), ${size}));
  return true;
}();
}  // namespace

// Named by the link option of lumora_embed_resources so that a static library's resource
// objects are linked into every program that uses the library.
extern \"C\" {
int lumora_resource_anchor_${ID} = 0;
}
")
# Only a changed text touches the output, so unchanged resources do not rebuild.
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
