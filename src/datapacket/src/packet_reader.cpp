// Reading the data-packet file form, including the merge of a change log.

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "ascii_text.h"
#include "lumora/common/text_codec.h"
#include "lumora/datapacket/data_packet.h"

namespace lumora {
namespace {

using datapacket_internal::EqualsIgnoreCase;
using datapacket_internal::ParseDecimal;

// Row states of the change log (bit flags as the data-set engine stores them).
constexpr int kRowOriginal = 1;  // the version of an edited row before the edit
constexpr int kRowDeleted = 2;
constexpr int kRowModified = 8;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The encoding pseudo-attribute of the XML declaration, or nullopt when the declaration has
// none (or there is no declaration). Only the declaration is looked at, before any parsing,
// because the whole text has to be converted before the XML parser can see it.
std::optional<std::string> DeclaredEncoding(std::string_view bytes, bool& has_declaration) {
  has_declaration = false;
  size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || bytes.substr(start, 5) != "<?xml") return std::nullopt;
  size_t end = bytes.find("?>", start);
  if (end == std::string_view::npos)
    throw DataPacketError(DataPacketErrc::kNotATable, "the XML declaration is not closed");
  has_declaration = true;
  std::string_view decl = bytes.substr(start + 5, end - start - 5);
  size_t pos = decl.find("encoding");
  if (pos == std::string_view::npos) return std::nullopt;
  pos = decl.find_first_not_of(" \t\r\n", pos + 8);
  if (pos == std::string_view::npos || decl[pos] != '=') {
    throw DataPacketError(DataPacketErrc::kNotATable,
                          "the XML declaration has a malformed encoding");
  }
  pos = decl.find_first_not_of(" \t\r\n", pos + 1);
  if (pos == std::string_view::npos || (decl[pos] != '"' && decl[pos] != '\'')) {
    throw DataPacketError(DataPacketErrc::kNotATable,
                          "the XML declaration has a malformed encoding");
  }
  size_t close = decl.find(decl[pos], pos + 1);
  if (close == std::string_view::npos) {
    throw DataPacketError(DataPacketErrc::kNotATable,
                          "the XML declaration has a malformed encoding");
  }
  return std::string(decl.substr(pos + 1, close - pos - 1));
}

// Brings the file image to UTF-8 and tells which form it was in.
std::string ToUtf8(std::string_view bytes, PacketEncoding& form) {
  if (bytes.starts_with(kUtf8Bom)) {
    bytes.remove_prefix(kUtf8Bom.size());
    form = PacketEncoding::kUtf8;
  } else {
    bool has_declaration = false;
    std::optional<std::string> encoding = DeclaredEncoding(bytes, has_declaration);
    if (!encoding) {
      // A file without declaration is taken as UTF-8 when it reads as such, as XML says;
      // with a declaration that names no encoding it is the local form.
      form =
          (!has_declaration && IsValidUtf8(bytes)) ? PacketEncoding::kUtf8 : PacketEncoding::kLocal;
    } else if (EqualsIgnoreCase(*encoding, "UTF-8") || EqualsIgnoreCase(*encoding, "UTF8")) {
      form = PacketEncoding::kUtf8;
    } else if (EqualsIgnoreCase(*encoding, "GBK") || EqualsIgnoreCase(*encoding, "GB2312") ||
               EqualsIgnoreCase(*encoding, "CP936")) {
      form = PacketEncoding::kLocal;
    } else {
      throw DataPacketError(DataPacketErrc::kUnsupported,
                            "unsupported encoding \"" + *encoding + "\"");
    }
  }
  if (form == PacketEncoding::kUtf8) {
    if (!IsValidUtf8(bytes))
      throw DataPacketError(DataPacketErrc::kBadText, "the file is not valid UTF-8");
    return std::string(bytes);
  }
  try {
    return GbkToUtf8(bytes);
  } catch (const CodecError& e) {
    throw DataPacketError(DataPacketErrc::kBadText,
                          std::string("the file is not valid GBK text: ") + e.what());
  }
}

FieldDef ReadField(const pugi::xml_node& node) {
  FieldDef field;
  bool has_type = false;
  for (const pugi::xml_attribute& attr : node.attributes()) {
    std::string_view name = attr.name();
    if (name == "attrname") {
      field.name = attr.value();
    } else if (name == "fieldtype") {
      field.type = attr.value();
      has_type = true;
    } else if (name == "WIDTH") {
      std::optional<int64_t> width = ParseDecimal(attr.value());
      if (!width || *width < 0 || *width > 1'000'000'000) {
        throw DataPacketError(DataPacketErrc::kBadField,
                              "field WIDTH \"" + std::string(attr.value()) + "\" is not a size");
      }
      field.width = static_cast<int>(*width);
    } else {
      field.attributes.emplace_back(name, attr.value());
    }
  }
  if (field.name.empty())
    throw DataPacketError(DataPacketErrc::kBadField, "a FIELD has no attrname");
  if (!has_type)
    throw DataPacketError(DataPacketErrc::kBadField,
                          "field \"" + field.name + "\" has no fieldtype");
  if (field.type == "nested" || node.first_child()) {
    throw DataPacketError(DataPacketErrc::kUnsupported,
                          "field \"" + field.name + "\" is a nested table, which is not supported");
  }
  return field;
}

struct RawRow {
  std::vector<std::string> values;
  int state = 0;
};

// Field index for a ROW attribute. Attributes normally come in field order, so the field
// after the previous match is tried first.
int MatchField(const std::vector<FieldDef>& fields, std::string_view name, size_t hint) {
  if (hint < fields.size() && fields[hint].name == name) return static_cast<int>(hint);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return static_cast<int>(i);
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (EqualsIgnoreCase(fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::vector<int64_t> ParseChangeLog(std::string_view text) {
  std::vector<int64_t> numbers;
  size_t pos = 0;
  while (true) {
    pos = text.find_first_not_of(" \t\r\n", pos);
    if (pos == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::optional<int64_t> n = ParseDecimal(text.substr(pos, end - pos));
    if (!n || *n < 0)
      throw DataPacketError(DataPacketErrc::kBadChangeLog, "CHANGE_LOG holds a non-number");
    numbers.push_back(*n);
    pos = end;
  }
  if (numbers.size() % 3 != 0) {
    throw DataPacketError(DataPacketErrc::kBadChangeLog,
                          "CHANGE_LOG is not a list of (row, earlier row, state) triples");
  }
  return numbers;
}

// Keeps the newest version of every row, at the place of its first version, and drops
// deleted rows. Each CHANGE_LOG triple names a row (1-based), the row it is a newer version
// of (0 for none) and its state. Without a log, an original row directly followed by a
// modified one is taken as that row's earlier version.
std::vector<std::vector<std::string>> MergeChangeLog(std::vector<RawRow> raw,
                                                     const std::optional<std::string>& log) {
  const size_t n = raw.size();
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> newer(n, kNone);
  std::vector<bool> is_newer_version(n, false);
  std::vector<bool> deleted(n, false);
  for (size_t i = 0; i < n; ++i) deleted[i] = (raw[i].state & kRowDeleted) != 0;

  auto link = [&](size_t earlier, size_t later) {
    if (newer[earlier] != kNone && newer[earlier] != later) {
      throw DataPacketError(
          DataPacketErrc::kBadChangeLog,
          "CHANGE_LOG gives row " + std::to_string(earlier + 1) + " two newer versions");
    }
    if (is_newer_version[later] && newer[earlier] != later) {
      throw DataPacketError(
          DataPacketErrc::kBadChangeLog,
          "CHANGE_LOG makes row " + std::to_string(later + 1) + " the newer version of two rows");
    }
    newer[earlier] = later;
    is_newer_version[later] = true;
  };

  if (log) {
    std::vector<int64_t> numbers = ParseChangeLog(*log);
    for (size_t k = 0; k < numbers.size(); k += 3) {
      int64_t row = numbers[k], earlier = numbers[k + 1], state = numbers[k + 2];
      if (row < 1 || static_cast<size_t>(row) > n || static_cast<size_t>(earlier) > n) {
        throw DataPacketError(DataPacketErrc::kBadChangeLog,
                              "CHANGE_LOG names a row the table does not have");
      }
      if ((state & kRowDeleted) != 0) deleted[row - 1] = true;
      if (earlier != 0 && earlier != row) link(earlier - 1, row - 1);
    }
  } else {
    for (size_t i = 0; i + 1 < n; ++i) {
      if ((raw[i].state & kRowOriginal) != 0 && (raw[i + 1].state & kRowModified) != 0) {
        link(i, i + 1);
      }
    }
  }

  std::vector<std::vector<std::string>> rows;
  rows.reserve(n);
  std::vector<bool> visited(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (is_newer_version[i]) continue;
    size_t current = i;
    bool gone = deleted[i];
    visited[i] = true;
    while (newer[current] != kNone) {
      current = newer[current];
      if (visited[current])
        throw DataPacketError(DataPacketErrc::kBadChangeLog, "CHANGE_LOG links rows in a cycle");
      visited[current] = true;
      gone = gone || deleted[current];
    }
    if (!gone) rows.push_back(std::move(raw[current].values));
  }
  for (size_t i = 0; i < n; ++i) {
    if (!visited[i])
      throw DataPacketError(DataPacketErrc::kBadChangeLog, "CHANGE_LOG links rows in a cycle");
  }
  return rows;
}

}  // namespace

DataPacket DataPacket::Parse(std::string_view bytes) {
  PacketEncoding form = PacketEncoding::kUtf8;
  std::string text = ToUtf8(bytes, form);

  pugi::xml_document doc;
  // The parser reads from our buffer in place; no DTD or entity is ever expanded.
  pugi::xml_parse_result parsed =
      doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    throw DataPacketError(DataPacketErrc::kNotATable, std::string("not a readable XML file: ") +
                                                          parsed.description() + " at offset " +
                                                          std::to_string(parsed.offset));
  }
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "DATAPACKET") {
    throw DataPacketError(DataPacketErrc::kNotATable, "the root element is not DATAPACKET");
  }
  pugi::xml_node metadata = root.child("METADATA");
  if (!metadata)
    throw DataPacketError(DataPacketErrc::kNotATable, "the data packet has no METADATA");
  pugi::xml_node fields_node = metadata.child("FIELDS");
  if (!fields_node)
    throw DataPacketError(DataPacketErrc::kNotATable, "the data packet has no FIELDS");

  std::vector<FieldDef> fields;
  for (pugi::xml_node node : fields_node.children("FIELD")) fields.push_back(ReadField(node));
  if (fields.empty())
    throw DataPacketError(DataPacketErrc::kNotATable, "the data packet declares no fields");

  std::vector<TableParam> params;
  std::optional<std::string> change_log;
  for (const pugi::xml_attribute& attr : metadata.child("PARAMS").attributes()) {
    if (std::string_view(attr.name()) == "CHANGE_LOG") {
      change_log = attr.value();
    } else {
      params.push_back({attr.name(), attr.value()});
    }
  }

  DataPacket packet(std::move(fields), std::move(params));
  const std::vector<FieldDef>& defs = packet.fields_;

  std::vector<RawRow> raw;
  bool any_state = false;
  for (pugi::xml_node node : root.child("ROWDATA").children("ROW")) {
    RawRow row;
    row.values.resize(defs.size());
    size_t hint = 0;
    for (const pugi::xml_attribute& attr : node.attributes()) {
      std::string_view name = attr.name();
      if (name == "RowState") {
        std::optional<int64_t> state = ParseDecimal(attr.value());
        if (!state || *state < 0 || *state > 0xFFFF) {
          throw DataPacketError(
              DataPacketErrc::kNotATable,
              "row " + std::to_string(raw.size() + 1) + " has a malformed RowState");
        }
        row.state = static_cast<int>(*state);
        any_state = true;
        continue;
      }
      int field = MatchField(defs, name, hint);
      if (field < 0) continue;  // not a column of this table
      std::string_view value = attr.value();
      if (!value.empty() && defs[field].IsInteger() &&
          !datapacket_internal::FitsIntegerType(defs[field].type, value)) {
        throw DataPacketError(DataPacketErrc::kBadValue,
                              "row " + std::to_string(raw.size() + 1) + ": field \"" +
                                  defs[field].name + "\" is not a whole number in its range: \"" +
                                  std::string(value) + "\"");
      }
      row.values[field] = value;
      hint = static_cast<size_t>(field) + 1;
    }
    raw.push_back(std::move(row));
  }

  if (any_state || change_log) {
    packet.rows_ = MergeChangeLog(std::move(raw), change_log);
  } else {
    packet.rows_.reserve(raw.size());
    for (RawRow& row : raw) packet.rows_.push_back(std::move(row.values));
  }
  packet.source_encoding_ = form;
  return packet;
}

}  // namespace lumora
