#pragma once
// The font of every printed form, chosen by name so that every desktop prints with the same
// one: a zh_CN font that maps each of its glyphs from one character only. A PDF of the form
// then gives its text back as it was printed (pdftotext, a search for "考生"): fonts that draw
// 一 and the Kangxi radical ⼀ with one glyph, as Noto Sans CJK does, make Qt's PDF text map
// name the radical.

#include <QFont>

namespace lumora::server::ui {

inline constexpr char kPrintFontFamily[] = "WenQuanYi Micro Hei";

// The print font at `points`. Without shaping, every glyph is the one the character maps to
// in the font: a substituted glyph (digits under some features) would have no text in the PDF.
inline QFont PrintFont(qreal points) {
  QFont font(QString::fromUtf8(kPrintFontFamily));
  font.setPointSizeF(points);
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

}  // namespace lumora::server::ui
