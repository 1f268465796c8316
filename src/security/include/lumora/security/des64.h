#pragma once
// The hex DES cipher used for check values such as the one written beside a candidate's exam
// number. It is a stored-data format and must stay bit-exact: DES in ECB mode whose key
// schedule takes only four key bits (the top bits of key bytes 8, 7, 6 and 5) into C0; the
// rest of C0 and all of D0 are zero. It protects nothing against a determined reader.
//
// Round keys are computed per call, so the functions are safe to call from any thread.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "lumora/common/result.h"
#include "lumora/security/security_errc.h"

namespace lumora {

// The message is always "Error: not a Hex String"; the code says which it is.
class DesError : public std::runtime_error {
 public:
  DesError(SecurityErrc code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  SecurityErrc code() const { return code_; }

 private:
  SecurityErrc code_;
};

// The edge between the cipher, which throws, and a caller that handles a bad text as a value:
// what `body` returns, or the DesError it threw as a Failure with the same code and message.
template <typename Body>
auto CatchDesError(Body&& body) {
  return CatchAsFailure<DesError>(std::forward<Body>(body));
}

// Encrypts `data` (NUL-padded to a multiple of 8 bytes) under the first 8 bytes of `key`
// (NUL-padded). Throws DesError("Error: the last char is NULL char.") when `data` ends in a
// NUL byte. An empty text gives an empty result.
std::string DesEncryptStr(std::string_view data, std::string_view key);
// DesEncryptStr in lower-case hex, two digits per byte.
std::string DesEncryptHex(std::string_view data, std::string_view key);
// Decrypts every complete 8-byte block (a partial last block is ignored) and removes the NUL
// bytes at the end.
std::string DesDecryptStr(std::string_view cipher, std::string_view key);
// DesDecryptStr of the bytes that the hex text encodes, two characters at a time; a single
// character left at the end is ignored. Throws DesError("Error: not a Hex String").
std::string DesDecryptHex(std::string_view hex, std::string_view key);
// The value of a text of hex digits (either case), wrapping at 32 bits. Throws
// DesError("Error: not a Hex String") for any other character.
std::uint32_t HexDigitsToInt(std::string_view digits);

}  // namespace lumora
