#include "lumora/common/printable_text.h"

#include <cstdint>

namespace lumora {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscaped(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// Length of the well-formed UTF-8 character at the start of `bytes`; 0 when it is not one,
// and, with `incomplete` set, when it is a valid beginning cut off by the end.
size_t CharacterLength(std::string_view bytes, bool& incomplete) {
  incomplete = false;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3;
    if (b0 == 0xe0) low = 0xa0;   // no overlong forms
    if (b0 == 0xed) high = 0x9f;  // no surrogates
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4;
    if (b0 == 0xf0) low = 0x90;
    if (b0 == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) {
      incomplete = true;
      return 0;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xbf)) return 0;
  }
  return length;
}

// Escapes `bytes` into `out`; returns how many were used: all but an incomplete character at
// the end when `hold_incomplete`.
size_t AppendPrintable(std::string& out, std::string_view bytes, bool keep_layout,
                       bool hold_incomplete) {
  size_t at = 0;
  while (at < bytes.size()) {
    bool incomplete = false;
    const size_t length = CharacterLength(bytes.substr(at), incomplete);
    if (length == 0 && incomplete && hold_incomplete) return at;
    const auto b0 = static_cast<unsigned char>(bytes[at]);
    if (length == 0) {
      AppendEscaped(out, b0);
      ++at;
      continue;
    }
    if (length == 1 && (b0 < 0x20 || b0 == 0x7f)) {
      if (keep_layout && (b0 == '\n' || b0 == '\t')) {
        out += static_cast<char>(b0);
      } else if (b0 == '\n') {
        out += "\\n";
      } else if (b0 == '\r') {
        out += "\\r";
      } else if (b0 == '\t') {
        out += "\\t";
      } else {
        AppendEscaped(out, b0);
      }
    } else if (length == 2 && b0 == 0xc2 && static_cast<unsigned char>(bytes[at + 1]) < 0xa0) {
      // U+0080 to U+009F: the C1 controls (0x9b starts a terminal command like ESC [).
      AppendEscaped(out, b0);
      AppendEscaped(out, static_cast<unsigned char>(bytes[at + 1]));
    } else {
      out.append(bytes.substr(at, length));
    }
    at += length;
  }
  return at;
}

}  // namespace

std::string PrintableText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendPrintable(out, bytes, false, false);
  return out;
}

PrintableStreamBuf::~PrintableStreamBuf() {
  std::lock_guard lock(mutex_);
  Pass(true);
  target_->pubsync();
}

void PrintableStreamBuf::Pass(bool all) {
  if (held_.empty()) return;
  std::string out;
  const size_t used = AppendPrintable(out, held_, true, !all);
  held_.erase(0, used);
  target_->sputn(out.data(), static_cast<std::streamsize>(out.size()));
}

PrintableStreamBuf::int_type PrintableStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  xsputn(&byte, 1);
  return c;
}

std::streamsize PrintableStreamBuf::xsputn(const char* data, std::streamsize size) {
  std::lock_guard lock(mutex_);
  held_.append(data, static_cast<size_t>(size));
  // Whole lines go on at once; a long text without a break does not wait for ever.
  constexpr size_t kMostHeld = 4096;
  if (held_.find('\n') != std::string::npos || held_.size() > kMostHeld) Pass(false);
  return size;
}

int PrintableStreamBuf::sync() {
  std::lock_guard lock(mutex_);
  Pass(false);
  return target_->pubsync();
}

}  // namespace lumora
