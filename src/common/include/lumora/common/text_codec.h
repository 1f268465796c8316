#pragma once
// Conversion between the programs' inner UTF-8 and the local code page (GBK) used in INI
// files, local-form tables, logs and on the wire. Strict in both directions: a character the
// target cannot hold, or a byte sequence that is not valid input, is an error, never dropped.

#include <stdexcept>
#include <string>
#include <string_view>

namespace lumora {

class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// UTF-8 text to GBK bytes. Throws CodecError naming the first character GBK cannot hold.
std::string Utf8ToGbk(std::string_view utf8);

// GBK bytes to UTF-8 text. Throws CodecError at the first byte sequence that is not GBK.
std::string GbkToUtf8(std::string_view gbk);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace lumora
