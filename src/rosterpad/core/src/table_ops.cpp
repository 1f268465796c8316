#include "lumora/rosterpad/table_ops.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "lumora/datapacket/filter.h"
#include "text_util.h"

namespace lumora {

std::optional<int> ParseWholeNumber(std::string_view text) {
  std::string_view digits = TrimBlanks(text);
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<int> ParseSittingNumber(std::string_view text) {
  const std::optional<int> value = ParseWholeNumber(text);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

std::string BuildFilterText(const FilterChoice& choice) {
  if (choice.no_filter) return {};
  const std::pair<std::string_view, const std::string*> edits[] = {
      {"kc_h", &choice.centre}, {"ss_h", &choice.room}, {"cc_h", &choice.sitting}};
  std::string condition;
  for (const auto& [field, text] : edits) {
    if (text->empty()) continue;
    if (!condition.empty()) condition += " and ";
    condition += std::string(field) + "=" + QuoteFilterLiteral(*text);
  }
  return condition;
}

void FillSampleRecords(DataPacket& table, int count) {
  const size_t ks = table.RequireField("Ks_h");
  const size_t xm = table.RequireField("Xm");
  const size_t kc = table.RequireField("Kc_h");
  const size_t ss = table.RequireField("Ss_h");
  const size_t cc = table.RequireField("Cc_h");
  table.EmptyTable();
  char text[64];
  for (int i = 1; i <= count; ++i) {
    const size_t row = table.AppendRow();
    std::snprintf(text, sizeof text, "%.4d", i);
    table.SetString(row, ks, text);
    std::snprintf(text, sizeof text, "姓名 %.4d", i);
    table.SetString(row, xm, text);
    std::snprintf(text, sizeof text, "%.2d", (i + 1000) / 1000);
    table.SetString(row, kc, text);
    std::snprintf(text, sizeof text, "%.3d", (i + 100) / 100);
    table.SetString(row, ss, text);
    table.SetString(row, cc, "1");
  }
}

}  // namespace lumora
