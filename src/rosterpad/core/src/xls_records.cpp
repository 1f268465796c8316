/*
 * Collects the shown texts of number, boolean, error and formula cells on the first sheet of an
 * .xls file. The workbook stream is pulled out of its compound file into memory and walked twice
 * as a chain of records. The first walk covers the workbook globals and gathers the BIFF version,
 * date system, formats, cell styles and the offset of the first sheet; the second starts at that
 * offset and needs these to turn values into text. Record views point into the one byte buffer,
 * which therefore has to outlive both walks. Plain text cells are not collected.
 */
#include "xls_records.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lumora/common/text_codec.h"
#include "lumora/rosterpad/number_format.h"
#include "lumora/rosterpad/roster_error.h"
#include "text_util.h"

namespace lumora {
namespace {

// BIFF record types (Microsoft's [MS-XLS]).
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kBiff8Version = 0x0600;

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
// Owns one GObject reference and drops it on every exit, including the throws in WorkbookStream.
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to 32 bits before its shift, since a byte of 0x80 or more moved up 24
// places would not fit a signed int.
uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
double LeDouble(const unsigned char* p) {
  const uint64_t bits = Le32(p) | uint64_t{Le32(p + 4)} << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Unpacks a 32-bit RK number. Bit 1 marks a signed 30-bit integer, otherwise the upper 30 bits are
// the top of a double whose other bits are zero; bit 0 asks for a division by 100. For example
// 0x134B (4939) has both bits set, 4939 >> 2 is 1234, and the result is 12.34.
double RkValue(uint32_t rk) {
  double value;
  if (rk & 2) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = uint64_t{rk & 0xfffffffcu} << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 1) ? value / 100 : value;
}

std::string ErrorText(unsigned char code) {
  switch (code) {
    case 0x00:
      return "#NULL!";
    case 0x07:
      return "#DIV/0!";
    case 0x0F:
      return "#VALUE!";
    case 0x17:
      return "#REF!";
    case 0x1D:
      return "#NAME?";
    case 0x24:
      return "#NUM!";
    default:
      return "#N/A";
  }
}

struct Record {
  uint16_t type;
  std::basic_string_view<unsigned char> data;
};

// Steps through records laid out as a 16-bit type, a 16-bit length and that many bytes. A header
// or body reaching past the end of the buffer ends the walk just as the end of the data does.
class RecordStream {
 public:
  RecordStream(const std::vector<unsigned char>& bytes, size_t at) : bytes_(bytes), at_(at) {}
  std::optional<Record> Next() {
    if (at_ + 4 > bytes_.size()) return std::nullopt;
    const uint16_t type = Le16(&bytes_[at_]);
    const size_t length = Le16(&bytes_[at_ + 2]);
    if (at_ + 4 + length > bytes_.size()) return std::nullopt;
    Record record{type, {&bytes_[at_ + 4], length}};
    at_ += 4 + length;
    return record;
  }

 private:
  const std::vector<unsigned char>& bytes_;
  size_t at_;
};

// A BIFF8 unicode string (16-bit length, flags, Latin-1 or UTF-16LE characters) or a BIFF5
// byte string (8- or 16-bit length, code-page bytes taken as GBK where they are not ASCII).
std::string StringAt(std::basic_string_view<unsigned char> data, bool biff8, bool long_length) {
  if (!biff8) {
    const size_t header = long_length ? 2 : 1;
    if (data.size() < header) return {};
    const size_t count = long_length ? Le16(data.data()) : data[0];
    const std::string bytes(reinterpret_cast<const char*>(data.data() + header),
                            std::min(count, data.size() - header));
    try {
      return GbkToUtf8(bytes);
    } catch (const CodecError&) {
      return bytes;
    }
  }
  if (data.size() < 3) return {};
  const size_t count = Le16(data.data());
  const bool wide = data[2] & 1;
  size_t at = 3;
  if (data[2] & 8) at += 2;  // rich text runs follow the characters
  if (data[2] & 4) at += 4;  // so do East Asian phonetic data
  std::u16string units;
  // The count is in characters, so a wide text takes two bytes for each; a text running past the
  // record is cut there.
  for (size_t i = 0; i < count && at + (wide ? 2 : 1) <= data.size(); ++i) {
    units += wide ? static_cast<char16_t>(Le16(data.data() + at)) : char16_t{data[at]};
    at += wide ? 2 : 1;
  }
  std::string text;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, written below as four bytes.
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < units.size() && units[i + 1] >= 0xdc00 &&
        units[i + 1] < 0xe000) {
      c = 0x10000 + ((c - 0xd800) << 10) + (units[++i] - 0xdc00);
    }
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xc0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xe0 | c >> 12);
      text += static_cast<char>(0x80 | (c >> 6 & 0x3f));
      text += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      text += static_cast<char>(0xf0 | c >> 18);
      text += static_cast<char>(0x80 | (c >> 12 & 0x3f));
      text += static_cast<char>(0x80 | (c >> 6 & 0x3f));
      text += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return text;
}

std::vector<unsigned char> WorkbookStream(const std::filesystem::path& file) {
  const std::string name = PathText(file);
  auto fail = [&](const std::string& why) {
    return RosterError(RosterErrc::kBadSource,
                       "文件 \"" + name + "\" 不是可读的 Excel 工作簿（" + why + "）");
  };
  GError* error = nullptr;
  GPtr<GsfInput> input(gsf_input_stdio_new(file.c_str(), &error));
  if (error) g_error_free(error);
  if (!input) throw fail("不能打开");
  // GLib expects the error pointer to be null on entry, and after a reported error it would still
  // point at freed memory.
  error = nullptr;
  GPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &error));
  if (error) g_error_free(error);
  if (!ole) throw fail("不是复合文档");
  GPtr<GsfInput> stream(gsf_infile_child_by_name(ole.get(), "Workbook"));
  if (!stream) stream.reset(gsf_infile_child_by_name(ole.get(), "Book"));
  if (!stream) throw fail("没有工作簿数据流");
  const gsf_off_t size = gsf_input_size(stream.get());
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  if (size > 0 && !gsf_input_read(stream.get(), static_cast<size_t>(size), bytes.data())) {
    throw fail("工作簿数据流读取失败");
  }
  return bytes;
}

}  // namespace

XlsShownCells ReadXlsShownCells(const std::filesystem::path& file, unsigned max_column) {
  const std::vector<unsigned char> bytes = WorkbookStream(file);

  // The workbook globals: the date system, the formats, the cell styles, the first sheet.
  bool biff8 = true;
  bool date1904 = false;
  std::map<unsigned, std::string> formats;
  std::vector<unsigned> style_formats;
  std::optional<size_t> first_sheet;
  RecordStream globals(bytes, 0);
  while (const std::optional<Record> record = globals.Next()) {
    const auto& d = record->data;
    if (record->type == kBof && d.size() >= 2) biff8 = Le16(d.data()) == kBiff8Version;
    if (record->type == kDateMode && d.size() >= 2) date1904 = Le16(d.data()) == 1;
    if (record->type == kFormat && d.size() >= 3) {
      formats[Le16(d.data())] = StringAt(d.substr(2), biff8, biff8);
    }
    // XF records are kept in file order because cells name their style by its position in this
    // list.
    if (record->type == kXf && d.size() >= 4) style_formats.push_back(Le16(d.data() + 2));
    // The first four bytes are the stream offset of the sheet's own BOF record; later sheets are
    // ignored.
    if (record->type == kBoundSheet && d.size() >= 4 && !first_sheet) first_sheet = Le32(d.data());
    if (record->type == kEof) break;
  }
  XlsShownCells shown;
  if (!first_sheet || *first_sheet >= bytes.size()) return shown;

  // Formats defined in the file win over the built-in ones of the same id; a style index beyond
  // the list falls back to General.
  auto format_of = [&](unsigned style) -> std::string {
    if (style >= style_formats.size()) return "General";
    const unsigned id = style_formats[style];
    const auto it = formats.find(id);
    return it != formats.end() ? it->second
                               : std::string(BuiltInNumberFormat(static_cast<int>(id)));
  };
  auto put_number = [&](unsigned row, unsigned column, unsigned style, double value) {
    if (column > max_column) return;
    shown.cells[{row, column}] = FormatNumber(value, format_of(style), date1904);
  };

  RecordStream sheet(bytes, *first_sheet);
  // A formula whose result is a text: the text comes in the STRING record after it.
  std::optional<std::pair<unsigned, unsigned>> pending_string;
  while (const std::optional<Record> record = sheet.Next()) {
    const auto& d = record->data;
    if (record->type == kEof) break;
    // Tested before the size check and the row and column fields below: a STRING record has no
    // cell position and may be shorter than six bytes, such as 5 for a two-letter Latin-1 text.
    // The pending cell stays set over other records lying between the formula and its text.
    if (record->type == kString && pending_string) {
      if (pending_string->second <= max_column) {
        shown.cells[*pending_string] = StringAt(d, biff8, true);
      }
      pending_string.reset();
      continue;
    }
    if (d.size() < 6) continue;
    const unsigned row = Le16(d.data());
    const unsigned column = Le16(d.data() + 2);
    const unsigned style = Le16(d.data() + 4);
    switch (record->type) {
      case kNumber:
        if (d.size() >= 14) put_number(row, column, style, LeDouble(d.data() + 6));
        break;
      case kRk:
        if (d.size() >= 10) put_number(row, column, style, RkValue(Le32(d.data() + 6)));
        break;
      case kMulRk:
        // Groups of six bytes, style then RK number, follow the first column; the last two bytes
        // hold the last column and are left out. Three cells make 4 + 18 + 2 = 24 bytes, so at
        // takes the values 4, 10 and 16.
        for (size_t at = 4, c = column; at + 6 <= d.size() - 2; at += 6, ++c) {
          put_number(row, static_cast<unsigned>(c), Le16(d.data() + at),
                     RkValue(Le32(d.data() + at + 2)));
        }
        break;
      case kBoolErr:
        if (d.size() >= 8 && column <= max_column) {
          // Byte 7 tells whether byte 6 is an error code or a boolean.
          shown.cells[{row, column}] =
              d[7] ? ErrorText(d[6]) : (d[6] ? std::string("TRUE") : std::string("FALSE"));
        }
        break;
      case kFormula: {
        if (d.size() < 14) break;
        // The cached result: a number, or a marker in its top two bytes for the others.
        const unsigned char* result = d.data() + 6;
        if (Le16(result + 6) != 0xffff) {
          put_number(row, column, style, LeDouble(result));
        } else if (result[0] == 0) {
          pending_string = std::make_pair(row, column);
        } else if (column <= max_column) {
          if (result[0] == 1) shown.cells[{row, column}] = result[2] ? "TRUE" : "FALSE";
          if (result[0] == 2) shown.cells[{row, column}] = ErrorText(result[2]);
          // A formula giving an empty text has no STRING record to wait for, so the cell is
          // entered here.
          if (result[0] == 3) shown.cells[{row, column}] = std::string();
        }
        break;
      }
      default:
        break;
    }
  }
  return shown;
}

}  // namespace lumora
