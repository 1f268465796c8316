#include "lumora/server/core/column_scale.h"

#include <algorithm>
#include <cmath>

namespace lumora::server {

int ReferenceTextWidth(std::string_view utf8) {
  int width = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      width += kReferenceHalfWidth;
    } else if ((byte & 0xC0) != 0x80) {  // the first byte of a character outside ASCII
      width += kReferenceFullWidth;
    }
  }
  return width;
}

double ColumnScale(int half_width_sample, int full_width_sample) {
  const double half = static_cast<double>(half_width_sample) / ReferenceTextWidth(kHalfWidthSample);
  const double full = static_cast<double>(full_width_sample) / ReferenceTextWidth(kFullWidthSample);
  return std::max({1.0, half, full});
}

double FittedColumnScale(double font_scale, const ColumnWidths& reference, int available) {
  int needed = kRemarkShownReference;
  for (const int width : reference) needed += std::max(width, 0);
  if (needed <= 0 || available <= 0) return font_scale;
  const double fitting = static_cast<double>(available) / needed;
  return std::max(1.0, std::min(font_scale, fitting));
}

int ShownColumnWidth(int reference, double scale) {
  if (reference <= 0) return reference;
  return static_cast<int>(std::lround(reference * scale));
}

int ReferenceColumnWidth(int shown, double scale) {
  if (shown <= 0) return shown;
  // A column the proctor narrowed to a sliver stays visible when read again.
  return std::max(1, static_cast<int>(std::lround(shown / scale)));
}

ColumnWidths ShownColumnWidths(const ColumnWidths& reference, double scale) {
  ColumnWidths shown{};
  std::transform(reference.begin(), reference.end(), shown.begin(),
                 [scale](int width) { return ShownColumnWidth(width, scale); });
  return shown;
}

ColumnWidths ReferenceColumnWidths(const ColumnWidths& shown, double scale) {
  ColumnWidths reference{};
  std::transform(shown.begin(), shown.end(), reference.begin(),
                 [scale](int width) { return ReferenceColumnWidth(width, scale); });
  return reference;
}

}  // namespace lumora::server
