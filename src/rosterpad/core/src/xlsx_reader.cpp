// ".xlsx" workbooks: the first sheet read from the zip container with pugixml. Only what the
// import needs: shared strings, inline strings, and the values of columns A to E as the sheet
// shows them (numbers under their cells' number formats).
#include <map>
#include <pugixml.hpp>
#include <string>

#include "lumora/archive/zip_reader.h"
#include "lumora/rosterpad/import_source.h"
#include "lumora/rosterpad/number_format.h"
#include "lumora/rosterpad/roster_error.h"
#include "sheet_cells.h"
#include "text_util.h"

namespace lumora {
namespace {

constexpr std::string_view kWorkbook = "xl/workbook.xml";
constexpr std::string_view kWorkbookRels = "xl/_rels/workbook.xml.rels";
constexpr std::string_view kSharedStrings = "xl/sharedStrings.xml";
constexpr std::string_view kStyles = "xl/styles.xml";

class XlsxSource {
 public:
  explicit XlsxSource(const std::filesystem::path& file) : file_(file), zip_(Open(file)) {}

  pugi::xml_document Load(std::string_view entry) const {
    const auto bytes =
        CatchArchiveError([&] { return zip_.ReadEntry(entry, NameCase::kIgnoreCase); });
    if (!bytes) Fail(std::string("缺少或损坏了 ") + std::string(entry) + "：" + bytes.cause());
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes->data(), bytes->size());
    if (!parsed) Fail(std::string(entry) + " 不是正确的 XML：" + parsed.description());
    return doc;
  }

  bool Has(std::string_view entry) const { return zip_.Find(entry, NameCase::kIgnoreCase) >= 0; }

  [[noreturn]] void Fail(const std::string& why) const {
    throw RosterError(RosterErrc::kBadSource,
                      "文件 \"" + PathText(file_) + "\" 不是可读的 Excel 工作簿：" + why);
  }

 private:
  static ZipReader Open(const std::filesystem::path& file) {
    auto zip = CatchArchiveError([&] { return ZipReader(file); });
    if (!zip) {
      throw RosterError(RosterErrc::kBadSource,
                        "文件 \"" + PathText(file) + "\" 不是可读的 Excel 工作簿：" + zip.cause());
    }
    return std::move(zip).value();
  }

  std::filesystem::path file_;
  ZipReader zip_;
};

// All text runs of an <si> or <is> element, in order (rich text has several).
std::string RunText(const pugi::xml_node& node) {
  std::string text;
  for (const pugi::xpath_node& t : node.select_nodes(".//*[local-name()='t']")) {
    text += t.node().text().get();
  }
  return text;
}

std::string FirstSheetEntry(const XlsxSource& source) {
  const pugi::xml_document book = source.Load(kWorkbook);
  const pugi::xml_node sheet =
      book.select_node(
              "/*[local-name()='workbook']/*[local-name()='sheets']/*[local-name()='sheet']")
          .node();
  if (!sheet) source.Fail("工作簿没有工作表");
  std::string id;
  for (const pugi::xml_attribute& a : sheet.attributes()) {
    const std::string_view name = a.name();
    if (name.size() > 3 && name.substr(name.size() - 3) == ":id") id = a.value();
  }
  const pugi::xml_document rels = source.Load(kWorkbookRels);
  for (const pugi::xml_node& rel : rels.document_element().children()) {
    if (id != rel.attribute("Id").value()) continue;
    std::string target = rel.attribute("Target").value();
    // Targets are relative to "xl/" unless they start at the package root.
    if (!target.empty() && target.front() == '/') return target.substr(1);
    return "xl/" + target;
  }
  source.Fail("找不到第一个工作表");
}

std::vector<std::string> SharedStrings(const XlsxSource& source) {
  std::vector<std::string> strings;
  if (!source.Has(kSharedStrings)) return strings;
  const pugi::xml_document doc = source.Load(kSharedStrings);
  for (const pugi::xml_node& si : doc.document_element().children()) {
    if (std::string_view(si.name()).ends_with("si")) strings.push_back(RunText(si));
  }
  return strings;
}

// The number format of every cell style (cellXfs, by the cells' "s" index), and the date
// system of the workbook.
struct CellFormats {
  std::vector<std::string> by_style;
  bool date1904 = false;

  std::string Show(double number, const pugi::xml_node& cell) const {
    const unsigned style = cell.attribute("s").as_uint(0);
    if (style >= by_style.size()) return FormatNumber(number, "General", date1904);
    return FormatNumber(number, by_style[style], date1904);
  }
};

CellFormats ReadCellFormats(const XlsxSource& source) {
  CellFormats formats;
  const pugi::xml_document book = source.Load(kWorkbook);
  const std::string_view date1904 =
      book.document_element().child("workbookPr").attribute("date1904").value();
  formats.date1904 = date1904 == "1" || date1904 == "true";
  if (!source.Has(kStyles)) return formats;
  const pugi::xml_document styles = source.Load(kStyles);
  const pugi::xml_node sheet = styles.document_element();
  std::map<unsigned, std::string> custom;
  for (const pugi::xml_node& format : sheet.child("numFmts").children("numFmt")) {
    custom[format.attribute("numFmtId").as_uint()] = format.attribute("formatCode").value();
  }
  for (const pugi::xml_node& xf : sheet.child("cellXfs").children("xf")) {
    const unsigned id = xf.attribute("numFmtId").as_uint(0);
    const auto it = custom.find(id);
    formats.by_style.emplace_back(
        it != custom.end() ? it->second : std::string(BuiltInNumberFormat(static_cast<int>(id))));
  }
  return formats;
}

std::string CellText(const pugi::xml_node& cell, const std::vector<std::string>& strings,
                     const CellFormats& formats, const XlsxSource& source) {
  const std::string_view type = cell.attribute("t").value();
  const pugi::xml_node value = cell.child("v");
  if (type == "inlineStr") return RunText(cell.child("is"));
  if (type == "s") {
    const std::string index_text = value.text().get();
    size_t index = 0;
    try {
      index = std::stoul(index_text);
    } catch (const std::exception&) {
      source.Fail("共享字符串序号 \"" + index_text + "\" 不正确");
    }
    if (index >= strings.size()) source.Fail("共享字符串序号 " + index_text + " 超出范围");
    return strings[index];
  }
  if (type == "b") return std::string_view(value.text().get()) == "1" ? "TRUE" : "FALSE";
  if (type == "str" || type == "e" || type == "d") return value.text().get();
  // A number (a formula's too: its cached result): as the sheet shows it under its format.
  const std::string text = value.text().get();
  if (text.empty()) return text;
  try {
    size_t used = 0;
    const double number = std::stod(text, &used);
    if (used == text.size()) return formats.Show(number, cell);
  } catch (const std::exception&) {
  }
  return text;
}

}  // namespace

std::vector<SheetRow> ReadXlsxSheet(const std::filesystem::path& file) {
  const XlsxSource source(file);
  const std::string sheet_entry = FirstSheetEntry(source);
  const std::vector<std::string> strings = SharedStrings(source);
  const CellFormats formats = ReadCellFormats(source);
  const pugi::xml_document sheet = source.Load(sheet_entry);
  const pugi::xml_node data = sheet.document_element().child("sheetData");

  // Rows by number; rows and cells without a reference follow the previous one.
  std::map<long, SheetRow> rows;
  long row_number = 0;
  for (const pugi::xml_node& row : data.children("row")) {
    const pugi::xml_attribute r = row.attribute("r");
    row_number = r ? r.as_int() : row_number + 1;
    if (row_number < 2) continue;
    SheetRow& cells = rows[row_number];
    int column = -1;
    for (const pugi::xml_node& cell : row.children("c")) {
      long cell_row = row_number;
      const pugi::xml_attribute reference = cell.attribute("r");
      if (!reference) {
        ++column;
      } else if (!ParseCellReference(reference.value(), column, cell_row)) {
        source.Fail(std::string("单元格地址 \"") + reference.value() + "\" 不正确");
      }
      if (column >= 0 && column < kRosterSlotCount) {
        cells[static_cast<size_t>(column)] = CellText(cell, strings, formats, source);
      }
    }
  }
  std::vector<SheetRow> out;
  for (long number = 2;; ++number) {
    const auto it = rows.find(number);
    if (it == rows.end() || it->second[0].empty()) break;
    out.push_back(it->second);
  }
  return out;
}

}  // namespace lumora
