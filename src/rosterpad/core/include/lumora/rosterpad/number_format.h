#pragma once
// Spreadsheet number formats: the text a sheet shows for a number cell under its format code,
// so that an exam number shown as "0012" (format 0000) or a date shown as "2024/6/15" arrives
// as that text and not as the stored 12 or 45458. Covers what rosters use: digit placeholders
// (0 # ?), decimals, thousands separators, percent, scientific notation, quoted and escaped
// literals, sections (positive;negative;zero;text) and conditions, colours and currency
// brackets, and the date and time codes (Excel's and the Chinese ones). Fractions are shown
// as in a general-format cell.

#include <string>
#include <string_view>

namespace lumora {

// The format code of a built-in number format id as a zh-CN spreadsheet shows it (14 is
// "yyyy/m/d"); "General" for ids it does not know.
std::string_view BuiltInNumberFormat(int id);

// The text shown for `value` under `format_code`. `date1904`: dates count from 1904-01-01
// (the workbook's date system) instead of 1899-12-30.
std::string FormatNumber(double value, std::string_view format_code, bool date1904 = false);

// True when the format code shows a date or time.
bool IsDateFormat(std::string_view format_code);

}  // namespace lumora
