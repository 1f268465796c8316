#include "lumora/server/sitting/record_fail_log.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "lumora/common/text_codec.h"

namespace lumora::server {

namespace fs = std::filesystem;

// Records end at ';' and fields at ','. "a,b;;c" gives two records: one with a, b and four empty
// fields, one with c and five empty fields.
std::vector<RecordFailRecord> SplitRecordFailText(std::string_view text) {
  std::vector<RecordFailRecord> records;
  while (!text.empty()) {
    const std::size_t end = text.find(';');
    std::string_view record = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (record.empty()) continue;
    std::array<std::string, 6> fields;
    // Only the first five commas separate fields; the sixth field takes the rest, commas included,
    // so "a,b,c,d,e,f,g" ends with "f,g".
    for (std::size_t i = 0; i < 5; ++i) {
      const std::size_t comma = record.find(',');
      fields[i] = std::string(record.substr(0, comma));
      record = comma == std::string_view::npos ? std::string_view{} : record.substr(comma + 1);
    }
    fields[5] = std::string(record);
    records.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2]),
                       std::move(fields[3]), std::move(fields[4]), std::move(fields[5])});
  }
  return records;
}

std::string RosterBaseName(const fs::path& roster_file) {
  std::string name = roster_file.filename().string();
  // Shorter names must skip this, because size() - 4 would wrap around. The ending is lowered
  // before comparing, so "Room1.XML" gives "Room1".
  if (name.size() >= 4) {
    std::string ending = name.substr(name.size() - 4);
    for (char& c : ending) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (ending == ".xml") name.resize(name.size() - 4);
  }
  return name;
}

std::string RecordFailLogName(std::string_view roster_name, std::string_view time_ymdhm) {
  return std::string(roster_name) + "_" + std::string(time_ymdhm) + "_RecordFailLog.xml";
}

RecordFailLog LoadRecordFailText(std::string_view text, const fs::path& template_file,
                                 const fs::path& folder, std::string_view roster_name,
                                 std::string_view time_ymdhm) {
  DataPacket table = DataPacket::LoadFromFile(template_file);
  table.ClearFilter();
  table.EmptyTable();
  RecordFailLog log;
  int id = 0;
  for (const RecordFailRecord& record : SplitRecordFailText(text)) {
    // Numbering starts at 1 and skips empty records; the ID column and the display line carry the
    // same number.
    const std::string number = std::to_string(++id);
    table.AppendRow({{"ID", number},
                     {"Ks_h", record.exam_number},
                     {"Xm", record.name},
                     {"ip", record.address},
                     {"checkstr", record.check_str},
                     {"checkrst", record.check_rst},
                     {"checktime", record.check_time}});
    log.lines.push_back(number + "," + record.exam_number + "," + record.name + "," +
                        record.address + "," + record.check_str + "," + record.check_rst + "," +
                        record.check_time);
  }
  std::error_code ec;
  // A folder that cannot be made fails the save below, which says so.
  fs::create_directories(folder, ec);
  log.file = folder / RecordFailLogName(roster_name, time_ymdhm);
  table.SaveToFile(log.file, PacketEncoding::kUtf8);
  // Returns the table as read back from disk, not the one built in memory.
  log.table = DataPacket::LoadFromFile(log.file);
  return log;
}

fs::path TextExportName(const fs::path& chosen) {
  const std::string name = chosen.string();
  // The comparison is case-sensitive: "log" becomes "log.txt", and "log.TXT" becomes
  // "log.TXT.txt".
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0) return chosen;
  return fs::path(name + ".txt");
}

fs::path ExportRecordFailLines(const std::vector<std::string>& lines, const fs::path& chosen) {
  const fs::path target = TextExportName(chosen);
  std::string bytes;
  // Every line is converted before the target is opened, so a conversion that throws leaves an
  // existing file untouched.
  for (const std::string& line : lines) bytes += Utf8ToGbk(line) + "\r\n";
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches a write that fails only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + target.string());
  return target;
}

std::vector<IncidentFormRow> IncidentFormRows(const DataPacket& table) {
  std::vector<IncidentFormRow> rows;
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    IncidentFormRow form;
    // Counts the rows of this form from 1; the table's ID column is not used.
    form.number = static_cast<int>(rows.size()) + 1;
    form.exam_number = table.GetString(row, "Ks_h");
    form.name = table.GetString(row, "Xm");
    form.description = table.GetString(row, "checkstr");
    // A choice that contains kRetestChoice anywhere is replaced by the fixed kRetestText; other
    // choices are copied unchanged.
    const std::string& choice = table.GetString(row, "checkrst");
    form.handling =
        choice.find(kRetestChoice) == std::string::npos ? choice : std::string(kRetestText);
    rows.push_back(std::move(form));
  }
  return rows;
}

std::vector<IncidentFormRow> IncidentFormRowsFromFile(const fs::path& file) {
  std::error_code ec;
  // A missing file means no incidents, so the result is an empty list and not an error.
  if (!fs::is_regular_file(file, ec)) return {};
  return IncidentFormRows(DataPacket::LoadFromFile(file));
}

}  // namespace lumora::server
