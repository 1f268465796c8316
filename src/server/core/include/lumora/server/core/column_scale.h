#pragma once
// The candidate list's widths are pixel widths for the font they were sized with: the Windows
// form font the widths were first set with, MS Sans Serif 8 pt at 96 dpi, whose digits and Latin
// letters are 5 pixels wide on average, with Chinese characters drawn by the linked 宋体 (SimSun)
// 9 pt, 12 pixels wide. Today's desktop fonts are wider, so the widths are shown scaled by how
// much wider the list's font sets those two kinds of text (the larger of the two factors, so
// that a record time and a name both fit); [ColumnWidth] keeps the widths in the reference unit,
// so the file means the same on every machine.

#include <string_view>

#include "lumora/server/core/server_settings.h"

namespace lumora::server {

// Reference widths: a half-width (ASCII) character and a Chinese character.
inline constexpr int kReferenceHalfWidth = 5;
inline constexpr int kReferenceFullWidth = 12;

// What the narrow columns hold: the digits of record times, exam numbers and addresses, and
// the Chinese characters of names and dates.
inline constexpr std::string_view kHalfWidthSample = "0123456789:.";
inline constexpr std::string_view kFullWidthSample = "考生日张伟";

// Width of a UTF-8 text in the reference font.
int ReferenceTextWidth(std::string_view utf8);

// The factor from reference pixels to shown pixels, given the widths the list's font sets the
// two samples in. Never below 1: a smaller font still shows what a column was sized for, and
// with a factor of at least 1 a width read, shown and saved again comes back unchanged.
double ColumnScale(int half_width_sample, int full_width_sample);

// How much of the remark column (备注, right after the eleven set widths) must show beside them.
inline constexpr int kRemarkShownReference = 100;

// The scale at which the eleven columns of `reference` and kRemarkShownReference of the remark
// column fit `available` shown pixels: `font_scale` when they fit at it, else smaller, but never
// below 1 (the widths as they were sized; a narrower screen scrolls). A 1024-pixel screen then
// shows 行为 and the start of 备注 instead of hiding them past the edge.
double FittedColumnScale(double font_scale, const ColumnWidths& reference, int available);

// A width in reference pixels as shown (0 stays 0, so hidden columns stay hidden; a negative
// width, the list's default, is kept as it is).
int ShownColumnWidth(int reference, double scale);
// A shown width back in reference pixels (what [ColumnWidth] stores).
int ReferenceColumnWidth(int shown, double scale);

ColumnWidths ShownColumnWidths(const ColumnWidths& reference, double scale);
ColumnWidths ReferenceColumnWidths(const ColumnWidths& shown, double scale);

}  // namespace lumora::server
