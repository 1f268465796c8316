#pragma once
// Texts entering and leaving the fixed-width fields of package formats, which hold GBK bytes
// as the exam room's Windows programs write and read them.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora {

// The GBK bytes of a UTF-8 text, cut to at most `width` bytes at a whole character. A
// character GBK cannot hold becomes '?'; bytes that are not UTF-8 are kept as they are.
std::string GbkField(std::string_view utf8, std::size_t width);

// The UTF-8 text of a field's GBK bytes; bytes that are not GBK are returned as they are.
std::string GbkFieldText(std::string_view gbk);

}  // namespace lumora
