#pragma once
#include <string>
#include <string_view>

#include "lumora/common/text_codec.h"

namespace lumora::archive_internal {

// The bytes a password stands for on the exam room's machines: its GBK form; text GBK cannot
// hold is used as its UTF-8 bytes.
inline std::string PasswordBytes(std::string_view password) {
  try {
    return Utf8ToGbk(password);
  } catch (const CodecError&) {
    return std::string(password);
  }
}

}  // namespace lumora::archive_internal
