#include "sheet_cells.h"

#include <cstdio>

namespace lumora {

std::string NumberCellText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

bool ParseCellReference(std::string_view reference, int& column, long& row) {
  size_t i = 0;
  long col = 0;
  while (i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z') {
    col = col * 26 + (reference[i] - 'A' + 1);
    if (col > 16384) return false;
    ++i;
  }
  if (i == 0 || i == reference.size()) return false;
  long number = 0;
  for (; i < reference.size(); ++i) {
    if (reference[i] < '0' || reference[i] > '9') return false;
    number = number * 10 + (reference[i] - '0');
    if (number > 1048576) return false;
  }
  if (number == 0) return false;
  column = static_cast<int>(col - 1);
  row = number;
  return true;
}

}  // namespace lumora
