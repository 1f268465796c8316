#include "lumora/server/core/column_scale.h"

#include <algorithm>
#include <cmath>

#include "lumora/common/text_codec.h"

namespace lumora::server {

int ReferenceTextWidth(std::string_view utf8) {
  return static_cast<int>(Utf8ToGbk(utf8).size()) * kReferencePixelsPerByte;
}

double ColumnScale(int sample_width) {
  const int reference = ReferenceTextWidth(kColumnScaleSample);
  return std::max(1.0, static_cast<double>(sample_width) / reference);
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
