/*
 * Turns a number and a spreadsheet format code into the text a cell shows. FormatNumber cuts the
 * code into sections, parses each into a list of tokens, picks the section that fits the value and
 * passes it to the date formatter if it holds a date token, else to the number formatter. Both
 * formatters first scan the token list to learn the scale and the rounding, then walk it again to
 * build the text. Cases they do not lay out, such as fractions and negative dates, fall back to
 * the general-cell text. Nothing is kept between calls.
 */
#include "lumora/rosterpad/number_format.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "sheet_cells.h"

namespace lumora {
namespace {

enum class Kind {
  kLiteral,
  kGeneral,
  kDigit,  // text: "0", "#" or "?"
  kPoint,
  kComma,
  kPercent,
  kExponent,  // text: "+" or "-"
  kSlash,
  kText,  // "@"
  kDate,  // text: the code in lower case ("yyyy", "mm", "[h]", "ampm", ...)
};

// One piece of a parsed section. A run of the same date letter is a single token and adjoining
// literals are merged, so yyyy/m/d becomes date, slash, date, slash, date.
struct Token {
  Kind kind;
  std::string text;
};

// A test written in brackets: [>=60] has the op ">=" and the operand 60.
struct Condition {
  std::string op;  // "<", "<=", ">", ">=", "=", "<>"
  double operand = 0;
  bool Holds(double value) const {
    if (op == "<") return value < operand;
    if (op == "<=") return value <= operand;
    if (op == ">") return value > operand;
    if (op == ">=") return value >= operand;
    if (op == "=") return value == operand;
    return value != operand;
  }
};

struct Section {
  std::vector<Token> tokens;
  // Empty when the section has no test. Once ChooseSection goes by tests, such a section takes any
  // value that reaches it.
  std::optional<Condition> condition;
};

constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 7> kChineseDays = {"日", "一", "二", "三", "四", "五", "六"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Folds ASCII letters only. The position must not lie beyond the end of the text, because the
// subtraction of sizes is unsigned.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[at + i]) != Lower(prefix[i])) return false;
  }
  return true;
}

// Cuts at semicolons that stand outside quotes and brackets and are not escaped, so 0"a;b";0 has
// two sections. There is at least one section even for an empty code, and callers take the first
// without checking. The views point into the code that was passed in.
std::vector<std::string_view> SplitSections(std::string_view code) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  bool quoted = false;
  bool bracket = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      quoted = c != '"';
    } else if (bracket) {
      bracket = c != ']';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after a backslash, underscore or star belongs to that sign, so a semicolon,
      // quote or bracket there must not act as syntax. ParseSection consumes the same pairs.
      ++i;
    } else if (c == ';') {
      sections.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(code.substr(start));
  return sections;
}

void AddLiteral(std::vector<Token>& tokens, std::string_view text) {
  if (!tokens.empty() && tokens.back().kind == Kind::kLiteral) {
    tokens.back().text += text;
  } else {
    tokens.push_back({Kind::kLiteral, std::string(text)});
  }
}

// What a bracket holds: an elapsed time unit, a currency symbol, a condition, or a colour or
// locale that changes nothing in the text.
void ParseBracket(std::string_view inner, Section& section) {
  if (inner.empty()) return;
  const char first = Lower(inner[0]);
  // The whole bracket must be a run of one letter, which keeps a colour such as [Magenta] from
  // being read as minutes. [hh] and [H] both become "[h]", a code of its own beside the plain h
  // that starts again each day.
  if ((first == 'h' || first == 'm' || first == 's') &&
      inner.find_first_not_of(inner[0]) == std::string_view::npos) {
    section.tokens.push_back({Kind::kDate, std::string("[") + first + "]"});
    return;
  }
  if (inner[0] == '$') {
    const size_t dash = inner.find('-');
    // The symbol lies between the dollar sign and the dash: [$¥-804] gives ¥. Without a dash the
    // whole rest is the symbol.
    AddLiteral(section.tokens, inner.substr(1, dash == std::string_view::npos ? dash : dash - 1));
    return;
  }
  if (first == '<' || first == '>' || first == '=') {
    size_t length = 1;
    if (inner.size() > 1 && (inner[1] == '=' || inner[1] == '>')) length = 2;
    Condition condition{std::string(inner.substr(0, length)), 0};
    // std::stod throws when no number follows the operator; the section then stays without a
    // condition.
    try {
      condition.operand = std::stod(std::string(inner.substr(length)));
      section.condition = condition;
    } catch (const std::exception&) {
    }
  }
}

// Reads from left to right, and each branch moves i forward by at least one byte. The order of the
// tests matters: quoted, escaped and bracketed text comes first, and AM/PM has to be recognised
// before single letters, or its m would be read as a month.
Section ParseSection(std::string_view code) {
  Section section;
  std::vector<Token>& tokens = section.tokens;
  for (size_t i = 0; i < code.size();) {
    const char c = code[i];
    const char lower = Lower(c);
    if (c == '"') {
      const size_t end = code.find('"', i + 1);
      // A quote that is not closed runs to the end of the section; i then passes the end and the
      // loop stops.
      const size_t stop = end == std::string_view::npos ? code.size() : end;
      AddLiteral(tokens, code.substr(i + 1, stop - i - 1));
      i = stop + 1;
    } else if (c == '\\') {
      if (i + 1 < code.size()) {
        // The escaped character may be a multi-byte one.
        size_t length = 1;
        while (i + 1 + length < code.size() && (code[i + 1 + length] & 0xc0) == 0x80) ++length;
        AddLiteral(tokens, code.substr(i + 1, length));
        i += 1 + length;
      } else {
        ++i;
      }
    } else if (c == '_') {
      // An underscore reserves the width of the next character; one blank stands for it and the
      // character itself is skipped. A star and its fill character leave nothing in the text.
      AddLiteral(tokens, " ");
      i += 2;
    } else if (c == '*') {
      i += 2;
    } else if (c == '[') {
      const size_t end = code.find(']', i);
      const size_t stop = end == std::string_view::npos ? code.size() : end;
      ParseBracket(code.substr(i + 1, stop - i - 1), section);
      i = stop + 1;
    } else if (StartsWithNoCase(code, i, "general")) {
      tokens.push_back({Kind::kGeneral, {}});
      i += 7;
    } else if (StartsWithNoCase(code, i, "am/pm")) {
      tokens.push_back({Kind::kDate, c == 'a' ? "ampm-lower" : "ampm"});
      i += 5;
    } else if (StartsWithNoCase(code, i, "a/p")) {
      tokens.push_back({Kind::kDate, c == 'a' ? "ap-lower" : "ap"});
      i += 3;
    } else if (code.substr(i).starts_with("上午/下午")) {
      tokens.push_back({Kind::kDate, "ampm-zh"});
      i += std::string_view("上午/下午").size();
    } else if (c == '0' || c == '#' || c == '?') {
      tokens.push_back({Kind::kDigit, std::string(1, c)});
      ++i;
    } else if (c == '.') {
      tokens.push_back({Kind::kPoint, {}});
      ++i;
    } else if (c == ',') {
      tokens.push_back({Kind::kComma, {}});
      ++i;
    } else if (c == '%') {
      tokens.push_back({Kind::kPercent, {}});
      ++i;
    } else if (lower == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
      // An e with no sign behind it does not get here and ends up as a literal.
      tokens.push_back({Kind::kExponent, std::string(1, code[i + 1])});
      i += 2;
    } else if (c == '/') {
      tokens.push_back({Kind::kSlash, {}});
      ++i;
    } else if (c == '@') {
      tokens.push_back({Kind::kText, {}});
      ++i;
    } else if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's' ||
               lower == 'a') {
      size_t run = 1;
      while (i + run < code.size() && Lower(code[i + run]) == lower) ++run;
      // One or two letters a are plain text; from three on they are the Chinese weekday codes.
      if (lower == 'a' && run < 3) {
        AddLiteral(tokens, code.substr(i, run));
      } else {
        tokens.push_back({Kind::kDate, std::string(run, lower)});
      }
      i += run;
    } else {
      size_t length = 1;
      while (i + length < code.size() && (code[i + length] & 0xc0) == 0x80) ++length;
      AddLiteral(tokens, code.substr(i, length));
      i += length;
    }
  }
  return section;
}

bool HasDateParts(const Section& section) {
  for (const Token& t : section.tokens) {
    if (t.kind == Kind::kDate) return true;
  }
  return false;
}

// The section that shows `value`, and whether it shows the value without its sign.
const Section& ChooseSection(const std::vector<Section>& sections, double value, bool& drop_sign) {
  drop_sign = false;
  // A fourth section is for text only.
  const size_t count = std::min<size_t>(sections.size(), 3);
  // With a test in either of the first two sections, the sections are tried in order, and the
  // first that has no test or whose test holds is taken. Under [>=60]0;0.0 the value 45 goes to
  // the second section and shows as 45.0.
  if (sections[0].condition || (count > 1 && sections[1].condition)) {
    for (size_t i = 0; i < count; ++i) {
      if (!sections[i].condition || sections[i].condition->Holds(value)) {
        // A section after the first has to write a sign of its own: -5 under [>10]0;(0) shows as
        // (5).
        drop_sign = i > 0 && value < 0;
        return sections[i];
      }
    }
    // No test held, so the last numeric section takes the value, and its minus is kept.
    return sections[count - 1];
  }
  // Without tests the position decides: positive, negative, zero. With only two sections zero uses
  // the first, and with only one a negative value uses it too and keeps its minus.
  if (count >= 3 && value == 0) return sections[2];
  if (count >= 2 && value < 0) {
    drop_sign = true;
    return sections[1];
  }
  return sections[0];
}

// The plain form of a number, used for General and @ and wherever a format cannot be laid out.
std::string GeneralText(double value) { return NumberCellText(value); }

// ---- Numbers ----------------------------------------------------------------------------------

std::string FormatNumberSection(double value, const Section& section, bool drop_sign) {
  // The work goes in stages: count the placeholders, scale the value, print it with a fixed number
  // of decimals, deal the digits out to the placeholders in out, and join the tokens in their
  // order.
  const std::vector<Token>& tokens = section.tokens;
  for (const Token& t : tokens) {
    if (t.kind == Kind::kSlash) return GeneralText(value);
  }
  // The digits are worked out without the sign. The minus goes in front of the whole text,
  // literals included, so -5 under "¥"0 shows as -¥5.
  const bool negative = value < 0 && !drop_sign;
  double number = std::fabs(value);

  // Where the integer part ends, and what the placeholders ask for.
  size_t exponent_at = tokens.size();
  // Both positions stay at tokens.size() when there is no such token, so the comparisons below
  // need no separate case. Only a point before the exponent counts.
  size_t point_at = tokens.size();
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == Kind::kExponent && exponent_at == tokens.size()) exponent_at = i;
    if (tokens[i].kind == Kind::kPoint && point_at == tokens.size() && i < exponent_at) {
      point_at = i;
    }
  }
  const size_t integer_end = std::min(point_at, exponent_at);
  int integer_places = 0;
  int integer_zeros = 0;
  bool integer_has_hash = false;
  int fraction_places = 0;
  bool grouping = false;
  int scaling = 0;
  size_t last_integer_digit = tokens.size();
  for (size_t i = 0; i < integer_end; ++i) {
    if (tokens[i].kind != Kind::kDigit) continue;
    ++integer_places;
    if (tokens[i].text == "0") ++integer_zeros;
    if (tokens[i].text == "#") integer_has_hash = true;
    last_integer_digit = i;
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Each percent sign multiplies by 100, so 0.25 under 0% shows as 25%. A quoted one is a
    // literal and does not scale.
    if (tokens[i].kind == Kind::kPercent) number *= 100;
    if (tokens[i].kind == Kind::kDigit && i > point_at && i < exponent_at) ++fraction_places;
    if (tokens[i].kind != Kind::kComma || i >= integer_end) continue;
    // A comma before the last integer placeholder asks for grouping, and each one behind it
    // divides by 1000. So 1234567 shows as 1,234,567 under #,##0 and as 1235 under the code 0
    // followed by one comma.
    if (last_integer_digit != tokens.size() && i < last_integer_digit) {
      grouping = true;
    } else if (last_integer_digit != tokens.size()) {
      ++scaling;
    }
  }
  for (int s = 0; s < scaling; ++s) number /= 1000;

  int exponent = 0;
  // The logarithm of zero is not finite, so zero keeps the exponent 0.
  if (exponent_at < tokens.size() && number != 0) {
    exponent = static_cast<int>(std::floor(std::log10(number)));
    const int places = std::max(integer_places, 1);
    if (integer_has_hash && places > 1) {
      // With a # among several integer places the exponent is rounded down to a multiple of their
      // count. Under ##0.0E+0 the value 12345 has exponent 4, which becomes 3, and 12.345 shows as
      // 12.3E+3. The floor moves negative exponents down as well: -4 becomes -6.
      exponent = static_cast<int>(std::floor(static_cast<double>(exponent) / places)) * places;
    } else {
      // Otherwise the zeros before the point set the number of integer digits: 12345 shows as
      // 1.23E+04 under 0.00E+00, while 00.0E+0 lowers the exponent from 4 to 3 and shows 12.3E+3.
      exponent -= std::max(integer_zeros, 1) - 1;
    }
    number /= std::pow(10.0, exponent);
  }

  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", fraction_places, number);
  std::string_view rounded = buffer;
  const size_t dot = rounded.find('.');
  std::string integer_digits(rounded.substr(0, dot));
  const std::string fraction_digits(dot == std::string_view::npos ? std::string_view()
                                                                  : rounded.substr(dot + 1));
  // A lone zero counts as no digit at all, which leaves it to the placeholders whether to show
  // one: 0.5 is .50 under #.00 and 0.50 under 0.00.
  if (integer_digits == "0") integer_digits.clear();
  if (grouping) {
    // The leading zeros go in before the commas so that they are grouped too: 12 under 0,000
    // becomes 0012 and then 0,012.
    while (static_cast<int>(integer_digits.size()) < integer_zeros) {
      integer_digits.insert(integer_digits.begin(), '0');
    }
    std::string grouped;
    for (size_t i = 0; i < integer_digits.size(); ++i) {
      if (i > 0 && (integer_digits.size() - i) % 3 == 0) grouped += ',';
      grouped += integer_digits[i];
    }
    integer_digits = grouped;
  }

  // Integer placeholders from the right: each takes one digit, the leftmost all that are left.
  std::vector<std::string> out(tokens.size());
  {
    size_t remaining = integer_digits.size();
    int placeholders_left = integer_places;
    // Going from the right keeps literals between placeholders in their place: 1234567 under
    // 000-0000 shows as 123-4567. Under 0000 the value 12 shows as 0012, and 12345 loses nothing
    // because the leftmost placeholder takes "12".
    for (size_t i = integer_end; i-- > 0;) {
      const Token& t = tokens[i];
      if (t.kind != Kind::kDigit) continue;
      --placeholders_left;
      if (grouping) {
        // The commas are already in the digits, so the leftmost placeholder carries the whole text
        // and the others stay empty.
        if (placeholders_left == 0) out[i] = integer_digits;
        continue;
      }
      if (placeholders_left == 0) {
        out[i] = integer_digits.substr(0, remaining);
        if (remaining == 0) out[i] = t.text == "0" ? "0" : (t.text == "?" ? " " : "");
        remaining = 0;
      } else if (remaining > 0) {
        out[i] = integer_digits.substr(remaining - 1, 1);
        --remaining;
      } else {
        out[i] = t.text == "0" ? "0" : (t.text == "?" ? " " : "");
      }
    }
  }
  // Fraction placeholders from the left; trailing zeros under '#' go, under '?' turn blank.
  {
    std::vector<size_t> places;
    for (size_t i = point_at + 1; i < exponent_at && i < tokens.size(); ++i) {
      if (tokens[i].kind == Kind::kDigit) places.push_back(i);
    }
    size_t keep = places.size();
    // 1.5 under 0.0## is printed as 1.500, and the two zeros under # are dropped. The scan stops
    // at another digit or at a 0 placeholder, so 2 under 0.00# still shows as 2.00.
    while (keep > 0 && fraction_digits[keep - 1] == '0' && tokens[places[keep - 1]].text != "0") {
      --keep;
    }
    for (size_t p = 0; p < places.size(); ++p) {
      const std::string& placeholder = tokens[places[p]].text;
      if (p < keep) {
        out[places[p]] = fraction_digits.substr(p, 1);
      } else {
        out[places[p]] = placeholder == "?" ? " " : "";
      }
    }
  }
  // The exponent's own placeholders give its least number of digits.
  if (exponent_at < tokens.size()) {
    int exponent_places = 0;
    for (size_t i = exponent_at + 1; i < tokens.size(); ++i) {
      if (tokens[i].kind == Kind::kDigit && tokens[i].text == "0") ++exponent_places;
    }
    std::string digits = std::to_string(std::abs(exponent));
    while (static_cast<int>(digits.size()) < exponent_places) digits.insert(digits.begin(), '0');
    // E+ writes a plus for an exponent of zero or more; E- writes a sign only for a negative one.
    std::string sign = exponent < 0 ? "-" : (tokens[exponent_at].text == "+" ? "+" : "");
    out[exponent_at] = "E" + sign + digits;
    for (size_t i = exponent_at + 1; i < tokens.size(); ++i) out[i].clear();
  }
  std::string text = negative ? "-" : "";
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    switch (t.kind) {
      case Kind::kLiteral:
        text += t.text;
        break;
      case Kind::kGeneral:
        text += GeneralText(std::fabs(value));
        // The minus is already at the front of the text, so only the magnitude is added, without
        // the percent or comma scaling.
        break;
      case Kind::kPoint:
        if (i == point_at) text += '.';
        break;
      case Kind::kPercent:
        text += '%';
        break;
      case Kind::kText:
        text += GeneralText(std::fabs(value));
        break;
      case Kind::kDigit:
      case Kind::kExponent:
        text += out[i];
        break;
      default:
        // Commas end up here: they have done their work as grouping or scaling and leave no text.
        break;
    }
  }
  return text;
}

// ---- Dates and times --------------------------------------------------------------------------

struct CivilDate {
  long long year;
  int month;
  int day;
  int weekday;  // 0 = Sunday
};

// Days since 1970-01-01 to a calendar date (proleptic Gregorian).
CivilDate FromDays(long long days) {
  // The 11 is 4 for Thursday plus 7, which keeps the sum positive for days before 1970, where the
  // remainder is negative.
  const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  // Moves day zero to 0000-03-01. With years that start in March the leap day comes last, so one
  // formula gives every month's start; January and February are months 10 and 11 and get their
  // year corrected in the return.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  // Traced for serial 45458, which is day 19889 since 1970: era 5, day 8872 of the era, year 24,
  // day 106 of that year, month 3 counted from March. That gives 2024-06-15, weekday 6.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day, weekday};
}

std::string Padded(long long number, size_t width) {
  std::string text = std::to_string(number);
  while (text.size() < width) text.insert(text.begin(), '0');
  return text;
}

std::string FormatDateSection(double value, const Section& section, bool date1904) {
  // Serial days from 1899-12-30 (1904-01-01 in the 1904 system), as the spreadsheets count.
  constexpr long long kDays1899To1970 = 25569;
  constexpr long long kDays1904To1970 = 24107;
  const std::vector<Token>& tokens = section.tokens;
  if (value < 0 || value > 2958466) return GeneralText(value);  // beyond 9999-12-31

  // Fractional seconds: the zeros after the point that follows the seconds.
  int second_decimals = 0;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].kind == Kind::kPoint) {
      for (size_t j = i + 1; j < tokens.size() && tokens[j].kind == Kind::kDigit; ++j) {
        ++second_decimals;
      }
      break;
    }
  }
  // Later places add no digits: ss.0000 shows three decimals, and the loop that writes them skips
  // all four zeros.
  second_decimals = std::min(second_decimals, 3);
  // Time is counted in whole ticks of the smallest part shown, so it is rounded just once. With
  // ss.00 the unit is 100 and half a day is 4320000 ticks.
  const long long unit = static_cast<long long>(std::pow(10, second_decimals));
  long long days = static_cast<long long>(std::floor(value));
  long long ticks = std::llround((value - static_cast<double>(days)) * 86400.0 * unit);
  // Rounding can fill the day: 0.999999 of a day is 86399.91 seconds and becomes 86400. The carry
  // shows 0:00:00 on the next day; without it the hour would be 24 on the old one.
  if (ticks >= 86400 * unit) {
    ++days;
    ticks -= 86400 * unit;
  }
  const CivilDate date = FromDays(days - (date1904 ? kDays1904To1970 : kDays1899To1970));
  const long long seconds_of_day = ticks / unit;
  const long long hour = seconds_of_day / 3600;
  const long long minute = seconds_of_day / 60 % 60;
  const long long second = seconds_of_day % 60;
  const long long fraction = ticks % unit;
  // Counted from serial 0 for the bracketed codes, whichever date system the workbook uses.
  const double total_hours = static_cast<double>(days) * 24 + static_cast<double>(hour);

  bool twelve_hour = false;
  for (const Token& t : tokens) {
    // Matches the AM/PM codes in all their spellings; the weekday codes also start with an a but
    // contain no p.
    if (t.kind == Kind::kDate && t.text.starts_with("a") && t.text.find('p') != std::string::npos) {
      twelve_hour = true;
    }
  }
  // On the twelve-hour clock hour 0 and hour 12 both show as 12, and hour 13 as 1.
  const long long shown_hour = twelve_hour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;

  // An "m" next to hours or seconds is minutes.
  std::vector<size_t> parts;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == Kind::kDate) parts.push_back(i);
  }
  // Only the neighbouring date tokens count, whatever literals or separators stand between. In
  // yyyy/m/d h:mm the first m lies between yyyy and d and is the month, while the second follows h
  // and is minutes; in mm:ss the s behind it decides.
  auto is_minute = [&](size_t index) {
    for (size_t p = 0; p < parts.size(); ++p) {
      if (parts[p] != index) continue;
      const std::string before = p > 0 ? tokens[parts[p - 1]].text : "";
      const std::string after = p + 1 < parts.size() ? tokens[parts[p + 1]].text : "";
      return before.starts_with("h") || before == "[h]" || after.starts_with("s") || after == "[s]";
    }
    return false;
  };

  std::string text;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Kind::kLiteral) {
      text += t.text;
      continue;
    }
    if (t.kind == Kind::kPoint && second_decimals > 0) {
      text += '.' + Padded(fraction, static_cast<size_t>(second_decimals));
      // The zeros after the point were its places.
      while (i + 1 < tokens.size() && tokens[i + 1].kind == Kind::kDigit) ++i;
      continue;
    }
    // Outside numbers these are plain characters.
    if (t.kind == Kind::kSlash) text += '/';
    if (t.kind == Kind::kComma) text += ',';
    if (t.kind == Kind::kPoint) text += '.';
    if (t.kind == Kind::kPercent) text += '%';
    if (t.kind == Kind::kDigit) text += t.text;
    if (t.kind != Kind::kDate) continue;
    const std::string& code = t.text;
    const size_t n = code.size();
    switch (code[0]) {
      case 'y':
        text += n <= 2 ? Padded(date.year % 100, 2) : Padded(date.year, 4);
        break;
      case 'm':
        if (is_minute(i)) {
          text += n >= 2 ? Padded(minute, 2) : std::to_string(minute);
        } else if (n <= 2) {
          text += n == 2 ? Padded(date.month, 2) : std::to_string(date.month);
        } else {
          const std::string name = kMonthNames[static_cast<size_t>(date.month - 1)];
          // For June, three letters give Jun, four give June, and five or more give J.
          text += n == 3 ? name.substr(0, 3) : (n == 4 ? name : name.substr(0, 1));
        }
        break;
      case 'd':
        if (n <= 2) {
          text += n == 2 ? Padded(date.day, 2) : std::to_string(date.day);
        } else {
          const std::string name = kDayNames[static_cast<size_t>(date.weekday)];
          text += n == 3 ? name.substr(0, 3) : name;
        }
        break;
      case 'h':
        text += n >= 2 ? Padded(shown_hour, 2) : std::to_string(shown_hour);
        break;
      case 's':
        text += n >= 2 ? Padded(second, 2) : std::to_string(second);
        break;
      case '[':
        // The bracketed codes run on past a day, an hour or a minute: 1.5 shows as 36 under [h],
        // 2160 under [m] and 129600 under [s].
        if (code == "[h]") text += std::to_string(static_cast<long long>(total_hours));
        if (code == "[m]")
          text += std::to_string(static_cast<long long>(total_hours) * 60 + minute);
        if (code == "[s]") {
          text += std::to_string((static_cast<long long>(total_hours) * 60 + minute) * 60 + second);
        }
        break;
      case 'a':
        if (code == "ampm") {
          text += hour < 12 ? "AM" : "PM";
        } else if (code == "ampm-lower") {
          text += hour < 12 ? "am" : "pm";
        } else if (code == "ap") {
          text += hour < 12 ? "A" : "P";
        } else if (code == "ap-lower") {
          text += hour < 12 ? "a" : "p";
        } else if (code == "ampm-zh") {
          text += hour < 12 ? "上午" : "下午";
        } else {
          // For a Saturday aaa gives 六 and a longer run gives 星期六.
          text +=
              (n == 3 ? "" : "星期") + std::string(kChineseDays[static_cast<size_t>(date.weekday)]);
        }
        break;
      default:
        break;
    }
  }
  return text;
}

}  // namespace

// The views returned refer to string literals, so they stay valid after the call.
std::string_view BuiltInNumberFormat(int id) {
  switch (id) {
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 5:
      // The negative section writes its own escaped minus behind the currency sign, so -1234 shows
      // as ¥-1,234.
      return "\"¥\"#,##0;\"¥\"\\-#,##0";
    case 6:
      return "\"¥\"#,##0;[Red]\"¥\"\\-#,##0";
    case 7:
      return "\"¥\"#,##0.00;\"¥\"\\-#,##0.00";
    case 8:
      return "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ?\?/??";
    case 14:
      return "yyyy/m/d";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "yyyy/m/d h:mm";
    case 27:
    case 36:
    case 50:
    case 52:
    case 57:
      return "yyyy\"年\"m\"月\"";
    case 28:
    case 29:
    case 51:
    case 53:
    case 54:
    case 58:
      return "m\"月\"d\"日\"";
    case 30:
      return "m-d-yy";
    case 31:
      return "yyyy\"年\"m\"月\"d\"日\"";
    case 32:
      return "h\"时\"mm\"分\"";
    case 33:
      return "h\"时\"mm\"分\"ss\"秒\"";
    case 34:
    case 55:
      return "上午/下午h\"时\"mm\"分\"";
    case 35:
    case 56:
      return "上午/下午h\"时\"mm\"分\"ss\"秒\"";
    case 37:
      // Parentheses take the place of the minus: -1234 shows as (1,234).
      return "#,##0 ;(#,##0)";
    case 38:
      return "#,##0 ;[Red](#,##0)";
    case 39:
      return "#,##0.00;(#,##0.00)";
    case 40:
      return "#,##0.00;[Red](#,##0.00)";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      // There is no separator, yet mm is minutes because ss is the next date token.
      return "mmss.0";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      return "General";
  }
}

std::string FormatNumber(double value, std::string_view format_code, bool date1904) {
  // Infinity and NaN have no digits to lay out, so they leave before any parsing.
  if (!std::isfinite(value)) return GeneralText(value);
  // All sections are parsed although one is used, because the choice depends on their tests and
  // their number.
  std::vector<Section> sections;
  for (std::string_view text : SplitSections(format_code)) sections.push_back(ParseSection(text));
  bool drop_sign = false;
  const Section& section = ChooseSection(sections, value, drop_sign);
  // An empty section among several shows nothing; a code without any is a general one.
  if (section.tokens.empty()) return sections.size() > 1 ? std::string() : GeneralText(value);
  // Decided by the chosen section alone, so one code may show a date in one section and a plain
  // number in another.
  if (HasDateParts(section)) return FormatDateSection(value, section, date1904);
  return FormatNumberSection(value, section, drop_sign);
}

// Goes by the first section only. Letters in quotes or behind a backslash are literals and do not
// count, nor do colours such as [Red]; an elapsed time such as [h]:mm does.
bool IsDateFormat(std::string_view format_code) {
  return HasDateParts(ParseSection(SplitSections(format_code).front()));
}

}  // namespace lumora
