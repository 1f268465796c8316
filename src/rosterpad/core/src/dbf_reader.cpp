// dBase tables through shapelib's DBF reader.
#include <shapefil.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "lumora/common/text_codec.h"
#include "lumora/rosterpad/import_source.h"
#include "lumora/rosterpad/roster_error.h"
#include "text_util.h"

namespace lumora {
namespace {

constexpr size_t kDbfHeaderSize = 32;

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
void CheckDbfHeader(const std::filesystem::path& file) {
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
    throw RosterError(RosterErrc::kBadSource, "文件 \"" + name + "\" 已损坏（记录数与文件长度不符）");
  }
}

std::string DecodeText(const char* raw, const std::filesystem::path& file, const char* field,
                       int record) {
  const std::string_view bytes = raw ? std::string_view(raw) : std::string_view();
  try {
    return GbkToUtf8(bytes);
  } catch (const CodecError&) {
    throw RosterError(RosterErrc::kCodePage, "文件 \"" + PathText(file) + "\" 第 " +
                                                 std::to_string(record + 1) + " 条记录的字段 \"" +
                                                 field + "\" 不是 GBK 文字");
  }
}

}  // namespace

NamedRecords ReadDbfFile(const std::filesystem::path& file) {
  CheckDbfHeader(file);
  DbfHandle dbf(DBFOpen(file.c_str(), "rb"));
  if (!dbf) {
    throw RosterError(RosterErrc::kBadSource, "文件 \"" + PathText(file) + "\" 不是可读的 dBase 表");
  }
  NamedRecords out;
  const int field_count = DBFGetFieldCount(dbf.get());
  std::vector<std::string> raw_names;
  for (int f = 0; f < field_count; ++f) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0;
    int decimals = 0;
    DBFGetFieldInfo(dbf.get(), f, name, &width, &decimals);
    raw_names.emplace_back(name);
    out.fields.push_back(DecodeText(name, file, name, -1));
  }
  const int records = DBFGetRecordCount(dbf.get());
  out.rows.reserve(static_cast<size_t>(records));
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
      row.push_back(DecodeText(raw, file, raw_names[static_cast<size_t>(f)].c_str(), r));
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace lumora
