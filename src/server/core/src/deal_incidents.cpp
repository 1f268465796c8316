// "异常处理", incidents page: the record-fail logs of the sittings and the table of the chosen
// ones ("recordfailall.xml") that the grid, the sheet export and the printed form read.
#include <array>
#include <string>
#include <system_error>

#include "lumora/common/file_search.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/server/core/exception_console.h"
#include "lumora/server/core/prompts.h"

namespace lumora::server {
namespace fs = std::filesystem;

namespace {

// Files whose only attribute is the archive bit: plain files, no folders, hidden or
// read-only ones.
constexpr uint32_t kArchiveOnly = 32;
constexpr std::array<std::string_view, 6> kCopiedFields{"Ks_h",     "Xm",       "ip",
                                                        "checkstr", "checkrst", "checktime"};

}  // namespace

std::vector<fs::path> IncidentLogFiles(const fs::path& speech_folder) {
  return ListFiles(speech_folder / "*.xml", true, kArchiveOnly);
}

DealResult MergeIncidentLogs(const fs::path& template_file, std::span<const fs::path> logs,
                             const fs::path& merged_file, Prompts& prompts) {
  DataPacket merged;
  // The file at work when a load or the save fails, and what the proctor is told then.
  fs::path current = template_file;
  std::string_view failed = kIncidentLogNotReadable;
  try {
    merged = DataPacket::LoadFromFile(template_file);
    merged.EmptyTable();
    merged.RequireField("ID");
    int id = 0;
    for (const fs::path& log : logs) {
      current = log;
      const DataPacket table = DataPacket::LoadFromFile(log);
      for (std::size_t row = 0; row < table.RowCount(); ++row) {
        const std::size_t added = merged.AppendRow();
        merged.SetInteger(added, "ID", ++id);
        for (std::string_view field : kCopiedFields) {
          if (table.HasField(field) && merged.HasField(field)) {
            merged.SetString(added, field, table.GetString(row, field));
          }
        }
      }
    }
    current = merged_file;
    failed = kMergedIncidentsNotSaved;
    merged.SaveToFile(merged_file, PacketEncoding::kUtf8);
  } catch (const std::exception& error) {
    prompts.Message(kCaptionError, failed);
    return {failed == kMergedIncidentsNotSaved ? CoreErrc::kWriteFailed : CoreErrc::kUnreadableFile,
            std::string(failed), current, error.what()};
  }
  return {std::nullopt, {}, merged_file, {}};
}

}  // namespace lumora::server
