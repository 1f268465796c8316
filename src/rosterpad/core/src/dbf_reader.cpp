// dBase tables through shapelib's DBF reader: texts in the code page that the language driver
// byte names, or, without one, in the one the whole file fits (GBK or UTF-8); dates as the
// roster writes them.
#include <iconv.h>
#include <shapefil.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lumora/common/text_codec.h"
#include "lumora/rosterpad/import_source.h"
#include "lumora/rosterpad/roster_error.h"
#include "text_util.h"

namespace lumora {
namespace {

constexpr size_t kDbfHeaderSize = 32;
constexpr size_t kLanguageDriverOffset = 29;

struct DbfCloser {
  void operator()(DBFInfo* handle) const { DBFClose(handle); }
};
using DbfHandle = std::unique_ptr<DBFInfo, DbfCloser>;

uint32_t ReadLe(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// shapelib trusts the header's record count; a file cut short would read past its end, so the
// header is checked against the file's size first.
// Returns the language driver byte (the code page mark, 0 for none).
unsigned char CheckDbfHeader(const std::filesystem::path& file) {
  const std::string name = PathText(file);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw RosterError(RosterErrc::kReadFailed, "文件 \"" + name + "\" 不能打开");
  unsigned char header[kDbfHeaderSize] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (in.gcount() != static_cast<std::streamsize>(sizeof header)) {
    throw RosterError(RosterErrc::kBadSource, "文件 \"" + name + "\" 不是 dBase 表（文件太短）");
  }
  const uint64_t records = ReadLe(header + 4, 4);
  const uint64_t header_length = ReadLe(header + 8, 2);
  const uint64_t record_length = ReadLe(header + 10, 2);
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(file, ec);
  if (ec || header_length < kDbfHeaderSize + 1 || record_length == 0 ||
      header_length + records * record_length > size) {
    throw RosterError(RosterErrc::kBadSource,
                      "文件 \"" + name + "\" 已损坏（记录数与文件长度不符）");
  }
  return header[kLanguageDriverOffset];
}

// The code page a language driver byte names, as iconv calls it; empty for none.
std::string_view LanguageDriverCodePage(unsigned char mark) {
  switch (mark) {
    case 0x01:
      return "CP437";
    case 0x02:
      return "CP850";
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59:
      return "CP1252";
    case 0x64:
      return "CP852";
    case 0x65:
      return "CP866";
    case 0x66:
      return "CP865";
    case 0x67:
      return "CP861";
    case 0x6A:
      return "CP737";
    case 0x6B:
      return "CP857";
    case 0x4D:
    case 0x7A:
      return "GBK";
    case 0x4E:
    case 0x79:
      return "CP949";
    case 0x4F:
    case 0x78:
      return "BIG5";
    case 0x7B:
      return "CP932";
    case 0x50:
    case 0x7C:
      return "CP874";
    case 0x7D:
      return "CP1255";
    case 0x7E:
      return "CP1256";
    case 0xC8:
      return "CP1250";
    case 0xC9:
      return "CP1251";
    case 0xCA:
      return "CP1254";
    case 0xCB:
      return "CP1253";
    default:
      return {};
  }
}

struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};

// Bytes of `code_page` to UTF-8; nothing when they are not valid in it.
std::optional<std::string> Decode(std::string_view bytes, std::string_view code_page) {
  if (code_page == "UTF-8") {
    if (!IsValidUtf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  if (code_page == "GBK") {
    try {
      return GbkToUtf8(bytes);
    } catch (const CodecError&) {
      return std::nullopt;
    }
  }
  const iconv_t cd = iconv_open("UTF-8", std::string(code_page).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser> closer(cd);
  std::string in(bytes);
  std::string out(in.size() * 4 + 4, '\0');
  char* in_at = in.data();
  size_t in_left = in.size();
  char* out_at = out.data();
  size_t out_left = out.size();
  if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - out_left);
  return out;
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// A dBase date ("YYYYMMDD") as the roster writes dates ("YYYY-MM-DD"); blank stays empty,
// anything else as it is.
std::string DateText(std::string_view raw) {
  const std::string_view text = TrimBlanks(raw);
  if (text.size() != 8 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::string(text);
  }
  return std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2)) + "-" +
         std::string(text.substr(6, 2));
}

// The raw texts of the file before any is decoded: field names, then the records.
struct RawTable {
  std::vector<std::string> names;
  std::vector<char> types;
  std::vector<int> numbers;  // record number of each row, for messages
  std::vector<std::vector<std::string>> rows;
};

[[noreturn]] void NotInCodePage(const std::filesystem::path& file, const RawTable& table,
                                size_t row, size_t field, std::string_view what) {
  const std::string where =
      row == table.rows.size()
          ? std::string("的字段名")
          : " 第 " + std::to_string(table.numbers[row] + 1) + " 条记录的字段 \"" +
                (Decode(table.names[field], "GBK").value_or(table.names[field])) + "\"";
  throw RosterError(RosterErrc::kCodePage, "文件 \"" + PathText(file) + "\"" + where + " 不是 " +
                                               std::string(what) + " 文字");
}

// Decodes every text in `code_page`; the first that is not valid stops the import.
NamedRecords DecodeTable(const std::filesystem::path& file, const RawTable& table,
                         std::string_view code_page) {
  NamedRecords out;
  for (size_t f = 0; f < table.names.size(); ++f) {
    const std::optional<std::string> name = Decode(table.names[f], code_page);
    if (!name) NotInCodePage(file, table, table.rows.size(), f, code_page);
    out.fields.push_back(*name);
  }
  for (size_t r = 0; r < table.rows.size(); ++r) {
    std::vector<std::string> row;
    for (size_t f = 0; f < table.rows[r].size(); ++f) {
      const std::optional<std::string> text = Decode(table.rows[r][f], code_page);
      if (!text) NotInCodePage(file, table, r, f, code_page);
      const char type = table.types[f];
      if (type == 'D') {
        row.push_back(DateText(*text));
      } else if (type == 'N' || type == 'F') {
        row.push_back(std::string(TrimBlanks(*text)));
      } else {
        row.push_back(*text);
      }
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Without a language driver byte the file is judged as a whole: UTF-8 when every text is
// valid UTF-8 (and something is not ASCII: GBK text almost never is), else GBK. No record is
// taken before the judgement, so a file of another code page never half imports.
std::string_view GuessCodePage(const RawTable& table, bool& beyond_ascii) {
  beyond_ascii = false;
  bool utf8 = true;
  auto look = [&](const std::string& text) {
    if (IsAscii(text)) return;
    beyond_ascii = true;
    if (!IsValidUtf8(text)) utf8 = false;
  };
  for (const std::string& name : table.names) look(name);
  for (const auto& row : table.rows) {
    for (const std::string& text : row) look(text);
  }
  return utf8 && beyond_ascii ? "UTF-8" : "GBK";
}

}  // namespace

NamedRecords ReadDbfFile(const std::filesystem::path& file) {
  const unsigned char mark = CheckDbfHeader(file);
  DbfHandle dbf(DBFOpen(file.c_str(), "rb"));
  if (!dbf) {
    throw RosterError(RosterErrc::kBadSource,
                      "文件 \"" + PathText(file) + "\" 不是可读的 dBase 表");
  }
  RawTable table;
  const int field_count = DBFGetFieldCount(dbf.get());
  for (int f = 0; f < field_count; ++f) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0;
    int decimals = 0;
    DBFGetFieldInfo(dbf.get(), f, name, &width, &decimals);
    table.names.emplace_back(name);
    table.types.push_back(DBFGetNativeFieldType(dbf.get(), f));
  }
  const int records = DBFGetRecordCount(dbf.get());
  for (int r = 0; r < records; ++r) {
    if (DBFIsRecordDeleted(dbf.get(), r)) continue;
    std::vector<std::string> row;
    row.reserve(static_cast<size_t>(field_count));
    for (int f = 0; f < field_count; ++f) {
      const char* raw = DBFReadStringAttribute(dbf.get(), r, f);
      if (!raw) {
        throw RosterError(RosterErrc::kBadSource, "文件 \"" + PathText(file) + "\" 第 " +
                                                      std::to_string(r + 1) + " 条记录不能读取");
      }
      row.emplace_back(raw);
    }
    table.numbers.push_back(r);
    table.rows.push_back(std::move(row));
  }

  const std::string_view marked = LanguageDriverCodePage(mark);
  if (!marked.empty()) return DecodeTable(file, table, marked);
  bool beyond_ascii = false;
  const std::string_view guessed = GuessCodePage(table, beyond_ascii);
  NamedRecords out = DecodeTable(file, table, guessed);
  if (beyond_ascii) {
    out.notice = "文件 \"" + PathText(file) + "\" 没有代码页标记，其中的文字按 " +
                 std::string(guessed) + " 读入";
  }
  return out;
}

}  // namespace lumora
