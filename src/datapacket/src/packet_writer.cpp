// Writing the data-packet file form. The layout is fixed byte for byte because other
// programs read these files: the declaration, two blanks, then the whole packet on one line.

#include <string>

#include "lumora/common/text_codec.h"
#include "lumora/datapacket/data_packet.h"

namespace lumora {
namespace {

constexpr std::string_view kUtf8Declaration =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kLocalDeclaration = R"(<?xml version="1.0" standalone="yes"?>)";

// Escapes an attribute value. Tab, line feed and carriage return become character
// references, since a reader would otherwise turn them into blanks; the other control
// characters cannot appear in XML at all and are refused rather than dropped.
void AppendEscaped(std::string& out, std::string_view value, std::string_view field) {
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          throw DataPacketError(DataPacketErrc::kBadValue,
                                "field \"" + std::string(field) +
                                    "\" holds a control character that XML cannot carry");
        }
        out += c;
    }
  }
}

void AppendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendEscaped(out, value, name);
  out += '"';
}

}  // namespace

std::string DataPacket::Serialize(PacketEncoding encoding) const {
  std::string out;
  size_t estimate = 256 + fields_.size() * 64;
  for (const auto& row : rows_) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (!row[i].empty()) estimate += fields_[i].name.size() + row[i].size() + 4;
    }
    estimate += 8;
  }
  out.reserve(estimate);

  out += encoding == PacketEncoding::kUtf8 ? kUtf8Declaration : kLocalDeclaration;
  out += "  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
  for (const FieldDef& field : fields_) {
    out += "<FIELD";
    AppendAttribute(out, "attrname", field.name);
    AppendAttribute(out, "fieldtype", field.type);
    for (const auto& [name, value] : field.attributes) AppendAttribute(out, name, value);
    if (field.width > 0) AppendAttribute(out, "WIDTH", std::to_string(field.width));
    out += "/>";
  }
  out += "</FIELDS><PARAMS";
  for (const TableParam& param : params_) AppendAttribute(out, param.name, param.value);
  out += "/></METADATA><ROWDATA>";
  for (const auto& row : rows_) {
    out += "<ROW";
    for (size_t i = 0; i < row.size(); ++i) {
      if (!row[i].empty()) AppendAttribute(out, fields_[i].name, row[i]);
    }
    out += "/>";
  }
  out += "</ROWDATA></DATAPACKET>";

  if (encoding == PacketEncoding::kUtf8) {
    if (!IsValidUtf8(out))
      throw DataPacketError(DataPacketErrc::kBadText,
                            "the table holds text that is not valid UTF-8");
    return out;
  }
  try {
    return Utf8ToGbk(out);
  } catch (const CodecError& e) {
    throw DataPacketError(
        DataPacketErrc::kUnencodable,
        std::string("the table cannot be written in the local code page: ") + e.what());
  }
}

}  // namespace lumora
