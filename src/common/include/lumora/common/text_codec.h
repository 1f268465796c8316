#pragma once
// Conversion between the programs' inner UTF-8 and the local code page (GBK) used in INI
// files, local-form tables, logs and on the wire. Strict in both directions: a character the
// target cannot hold, or a byte sequence that is not valid input, is an error, never dropped.

#include <stdexcept>
#include <string>
#include <string_view>

#include "lumora/common/common_errc.h"

namespace lumora {

// The message is the cause: the character or byte that failed and where.
class CodecError : public std::runtime_error {
 public:
  CodecError(CommonErrc code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  CommonErrc code() const { return code_; }

 private:
  CommonErrc code_;
};

// UTF-8 text to GBK bytes. Throws CodecError naming the first character GBK cannot hold.
std::string Utf8ToGbk(std::string_view utf8);

// GBK bytes to UTF-8 text. Throws CodecError at the first byte sequence that is not GBK.
std::string GbkToUtf8(std::string_view gbk);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace lumora
