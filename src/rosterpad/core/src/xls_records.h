#pragma once
// What FreeXL 1.0.6 does not give of an ".xls" workbook: the cells of the first sheet that hold
// numbers (with the number format of their cell style) and the cached results of formula
// cells, read from the BIFF records of the workbook stream. The compound file around the
// stream is opened with libgsf; the texts of text cells stay FreeXL's.

#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace lumora {

struct XlsShownCells {
  // (row, column), both from 0: the text the sheet shows.
  std::map<std::pair<unsigned, unsigned>, std::string> cells;
};

// Throws RosterError kBadSource naming the file when the workbook stream cannot be read.
XlsShownCells ReadXlsShownCells(const std::filesystem::path& file, unsigned max_column);

}  // namespace lumora
