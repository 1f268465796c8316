#pragma once
// Helpers shared by the table tests.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lumora/datapacket/data_packet.h"

namespace lumora {

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// One field of every row, in table order, joined by "|" (for compact expectations).
inline std::string Column(const DataPacket& t, std::string_view field) {
  std::string out;
  for (size_t i = 0; i < t.RowCount(); ++i) {
    if (i > 0) out += '|';
    out += t.GetString(i, field);
  }
  return out;
}

inline constexpr std::string_view kUtf8Decl =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  )";
inline constexpr std::string_view kLocalDecl = R"(<?xml version="1.0" standalone="yes"?>  )";

// A packet with two string fields (Ks_h 20, Xm 20) around the given ROWDATA content.
inline std::string TwoFieldPacket(std::string_view decl, std::string_view rows,
                                  std::string_view extra_params = "") {
  return std::string(decl) +
         R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
         R"(<FIELD attrname="Ks_h" fieldtype="string" WIDTH="20"/>)"
         R"(<FIELD attrname="Xm" fieldtype="string" WIDTH="20"/>)"
         R"(</FIELDS><PARAMS DEFAULT_ORDER="1" PRIMARY_KEY="1" LCID="1033")" +
         std::string(extra_params) + "/></METADATA><ROWDATA>" + std::string(rows) +
         "</ROWDATA></DATAPACKET>";
}

}  // namespace lumora
