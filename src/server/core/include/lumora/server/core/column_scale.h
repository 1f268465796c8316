#pragma once
// The candidate list's widths are pixel widths for the font they were sized with: the default
// interface font of a Chinese Windows desktop, 宋体 (SimSun) 9 pt at 96 dpi. In that font every
// character is 6 pixels wide per byte of its GBK code (digits and Latin letters 6, Chinese
// characters 12). Today's desktop fonts are larger, so the widths are shown scaled by how much
// wider the list's font sets the same text; [ColumnWidth] keeps the widths in the reference unit,
// so the file means the same on every machine.

#include <string_view>

#include "lumora/server/core/server_settings.h"

namespace lumora::server {

// Pixels per GBK byte in the reference font.
inline constexpr int kReferencePixelsPerByte = 6;

// What the narrow columns were sized to hold: a record time ("DHMS") and a name beside a number.
inline constexpr std::string_view kColumnScaleSample = "14日17:05:09考生0001";

// Width of a UTF-8 text in the reference font. Throws CodecError for a character GBK lacks.
int ReferenceTextWidth(std::string_view utf8);

// The factor from reference pixels to shown pixels, given the width the list's font sets
// `kColumnScaleSample` in. Never below 1: a smaller font still shows what a column was sized for,
// and with a factor of at least 1 a width read, shown and saved again comes back unchanged.
double ColumnScale(int sample_width);

// A width in reference pixels as shown (0 stays 0, so hidden columns stay hidden; a negative
// width, the list's default, is kept as it is).
int ShownColumnWidth(int reference, double scale);
// A shown width back in reference pixels (what [ColumnWidth] stores).
int ReferenceColumnWidth(int shown, double scale);

ColumnWidths ShownColumnWidths(const ColumnWidths& reference, double scale);
ColumnWidths ReferenceColumnWidths(const ColumnWidths& shown, double scale);

}  // namespace lumora::server
