// Fuzzes the hex readers and the hex DES cipher: no crash, no read past the input, and every
// text that decodes or encrypts comes back unchanged.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/security/des64.h"
#include "lumora/security/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<std::uint8_t> bytes;
  const int n = HexToBytes(text, &bytes);
  if (n < 0 || static_cast<std::size_t>(n) != bytes.size()) std::abort();
  if (n > 0) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (BytesToHex(bytes) != upper) std::abort();
  }

  // The first 8 bytes (or fewer) are the key, the rest the text.
  const std::string_view key = text.substr(0, 8);
  const std::string_view rest = text.size() > 8 ? text.substr(8) : std::string_view();
  try {
    DesDecryptHex(rest, key);
  } catch (const DesError&) {
  }
  if (!rest.empty() && rest.back() != '\0') {
    const std::string hex = DesEncryptHex(rest, key);
    if (DesDecryptHex(hex, key) != rest) std::abort();
  }
  return 0;
}
