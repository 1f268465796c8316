#include "gbk_field.h"

#include "lumora/common/text_codec.h"

namespace lumora {
namespace {

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

std::string CharacterToGbk(std::string_view character) {
  if (character.size() == 1) return std::string(character);
  try {
    return Utf8ToGbk(character);
  } catch (const CodecError&) {
    return IsValidUtf8(character) ? std::string("?") : std::string(character);
  }
}

}  // namespace

std::string GbkField(std::string_view utf8, std::size_t width) {
  std::string field;
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = Utf8Length(static_cast<unsigned char>(utf8[at]));
    if (length > utf8.size() - at || !IsValidUtf8(utf8.substr(at, length))) length = 1;
    const std::string bytes = CharacterToGbk(utf8.substr(at, length));
    if (field.size() + bytes.size() > width) break;
    field += bytes;
    at += length;
  }
  return field;
}

std::string GbkFieldText(std::string_view gbk) {
  try {
    return GbkToUtf8(gbk);
  } catch (const CodecError&) {
    return std::string(gbk);
  }
}

}  // namespace lumora
