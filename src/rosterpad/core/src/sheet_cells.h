#pragma once
// Cell texts shared by the two spreadsheet readers.

#include <string>
#include <string_view>

namespace lumora {

// A number cell as the spreadsheet shows it in a general-format cell: 1001 -> "1001",
// 2.5 -> "2.5" (at most 15 significant digits).
std::string NumberCellText(double value);

// Column index (A = 0) and row number (1-based) of a cell reference such as "C12".
// False for anything that is not a reference.
bool ParseCellReference(std::string_view reference, int& column, long& row);

}  // namespace lumora
