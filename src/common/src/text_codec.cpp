#include "lumora/common/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace lumora {
namespace {

constexpr const char* kLocalCodePage = "GBK";

// One iconv conversion descriptor, closed on every path.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw CodecError(CommonErrc::kCodecUnavailable, std::string("text conversion ") + from +
                                                          " -> " + to +
                                                          " is not available on this system");
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of `in`; on failure returns false and sets `bad_offset` to the offset of the
  // first byte that could not be converted.
  bool Run(std::string_view in, std::string& out, size_t& bad_offset) {
    out.clear();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh start after an earlier failure
    // GBK never needs more than 2 bytes per UTF-8 character and UTF-8 at most 3 bytes per GBK
    // double byte (2 bytes), so twice the input plus a little always suffices.
    std::string buffer(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = buffer.data();
    size_t dst_left = buffer.size();
    while (src_left > 0) {
      size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      if (rc == static_cast<size_t>(-1)) {
        if (errno == E2BIG) {
          size_t used = buffer.size() - dst_left;
          buffer.resize(buffer.size() * 2);
          dst = buffer.data() + used;
          dst_left = buffer.size() - used;
          continue;
        }
        bad_offset = in.size() - src_left;
        return false;
      }
      // glibc reports characters converted "irreversibly" in rc; for GBK <-> UTF-8 there are
      // none, but treat any as a failure so nothing is ever replaced silently.
      if (rc != 0) {
        bad_offset = in.size() - src_left;
        return false;
      }
    }
    buffer.resize(buffer.size() - dst_left);
    out = std::move(buffer);
    return true;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence starting at `p`, or 0 when it is not well-formed.
size_t Utf8SequenceLength(std::string_view s, size_t p) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(p);
  size_t len = 0;
  unsigned int cp = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (p + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((byte(p + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(p + i) & 0x3F);
  }
  static constexpr unsigned int kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string DescribeUtf8At(std::string_view s, size_t offset) {
  size_t len = offset < s.size() ? Utf8SequenceLength(s, offset) : 0;
  if (len == 0) {
    return "an invalid UTF-8 byte at offset " + std::to_string(offset);
  }
  // Decode for the message.
  unsigned int cp = static_cast<unsigned char>(s[offset]);
  if (len > 1) {
    static constexpr unsigned int kLead[] = {0, 0, 0x1F, 0x0F, 0x07};
    cp &= kLead[len];
    for (size_t i = 1; i < len; ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(s[offset + i]) & 0x3F);
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", cp);
  return "the character \"" + std::string(s.substr(offset, len)) + "\" (" + code + ") at offset " +
         std::to_string(offset);
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (size_t p = 0; p < bytes.size();) {
    size_t len = Utf8SequenceLength(bytes, p);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

namespace {

// Opening a conversion is far dearer than converting a short text (and takes a process-wide
// lock): each thread keeps one of each direction.
Converter& ToGbk() {
  thread_local Converter converter(kLocalCodePage, "UTF-8");
  return converter;
}

Converter& FromGbk() {
  thread_local Converter converter("UTF-8", kLocalCodePage);
  return converter;
}

// ASCII is the same in GBK and UTF-8.
bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  Converter& converter = ToGbk();
  std::string out;
  size_t bad = 0;
  if (!converter.Run(utf8, out, bad)) {
    throw CodecError(CommonErrc::kUnencodable,
                     "cannot write " + DescribeUtf8At(utf8, bad) + " in the local code page GBK");
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  Converter& converter = FromGbk();
  std::string out;
  size_t bad = 0;
  if (!converter.Run(gbk, out, bad)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X",
                  bad < gbk.size() ? static_cast<unsigned char>(gbk[bad]) : 0);
    throw CodecError(CommonErrc::kNotGbk, "text is not valid GBK: byte " + std::string(hex) +
                                              " at offset " + std::to_string(bad));
  }
  return out;
}

}  // namespace lumora
