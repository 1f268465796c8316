// The roster of the sitting: its import, its copy, and the candidate list filled from it.
#include "lumora/server/core/sitting_roster.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "lumora/common/ascii_text.h"
#include "lumora/common/diagnostic_log.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/datapacket/filter.h"
#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/core/sitting_state.h"
#include "lumora/server/core/status_bar.h"

namespace lumora::server {
namespace {

constexpr std::string_view kRosterFields[] = {"Ks_h", "Xm",   "Kc_h",  "Ss_h",
                                              "Cc_h", "Zw_h", "Kt_mc", "Status"};

// Places the chosen file at the copy path: copied when no copy is there, copied over an
// existing one only when `rewrite` is set. A copy that cannot be made is not reported; the
// import goes on with whatever file is at the copy path.
void PlaceRosterCopy(const std::filesystem::path& chosen, const std::filesystem::path& copy,
                     bool rewrite) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(copy, ec);
  if (!exists || rewrite) {
    if (!std::filesystem::equivalent(chosen, copy, ec)) {
      // A read-only copy would refuse to be replaced.
      std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
      std::filesystem::copy_file(chosen, copy, std::filesystem::copy_options::overwrite_existing,
                                 ec);
    }
  }
  std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, ec);
}

// The distinct sitting numbers in the order met (exact comparison).
std::vector<std::string> SittingNumbers(const DataPacket& roster) {
  const std::size_t field = roster.RequireField("Cc_h");
  std::vector<std::string> values;
  for (std::size_t row = 0; row < roster.RowCount(); ++row) {
    const std::string& value = roster.GetString(row, field);
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
  }
  return values;
}

// The roster file with the roster's fields; kRosterUnreadable (the file and the reader's
// words as the cause) when it cannot be read or lacks one of them.
Result<std::unique_ptr<DataPacket>, CoreErrc> LoadRoster(const std::filesystem::path& file) {
  try {
    auto roster = std::make_unique<DataPacket>(DataPacket::LoadFromFile(file));
    roster->RequireFields(kRosterFields);
    return roster;
  } catch (const std::exception& failure) {
    return Fail(CoreErrc::kRosterUnreadable, file.string() + ": " + failure.what());
  }
}

}  // namespace

SittingRoster::SittingRoster(SittingRosterParts parts) : parts_(parts) {}

SittingRoster::~SittingRoster() = default;

bool SittingRoster::Import(const std::filesystem::path& chosen, Prompts& prompts) {
  copy_path_ = parts_.paths.roster_copies / chosen.filename();
  {
    // A folder that cannot be made fails the copy, and the import reports the roster it reads.
    std::error_code ignored;
    std::filesystem::create_directories(parts_.paths.roster_copies, ignored);
  }
  PlaceRosterCopy(chosen, copy_path_, parts_.settings.Get()->rewrite_xml);

  if (copy_path_.extension() == ".xml") {
    table_.reset();
    auto loaded = LoadRoster(copy_path_);
    if (!loaded) {
      parts_.state.SetRosterImported(false);
      parts_.diagnostics.Write(kDiagnosticCore,
                               "the roster was not imported: " + loaded.Describe());
      prompts.Message(kCaptionError, kRosterLoadError);
      return false;
    }
    std::unique_ptr<DataPacket> roster = std::move(loaded).value();
    const std::vector<std::string> sittings = SittingNumbers(*roster);
    std::optional<std::string> sitting;
    if (sittings.size() == 1) {
      sitting = sittings.front();
    } else if (!sittings.empty()) {
      const auto chosen_index =
          prompts.ChooseFromList("导入考生信息", "请选择场次号, 导入该场次所有考生:", sittings, 0);
      if (chosen_index) sitting = sittings[*chosen_index];
    }
    if (sitting) roster->SetFilter("Cc_h=" + QuoteFilterLiteral(*sitting));
    Show(std::move(roster));
  }
  parts_.state.SetRosterImported(true);
  return true;
}

Status<CoreErrc> SittingRoster::Restore(const std::filesystem::path& copy,
                                        const std::string& filter) {
  table_.reset();
  parts_.state.SetRosterImported(false);
  auto loaded = LoadRoster(copy);
  if (!loaded) return loaded.failure();
  std::unique_ptr<DataPacket> roster = std::move(loaded).value();
  if (!filter.empty()) {
    try {
      roster->SetFilter(filter);
    } catch (const std::exception& failure) {
      return Fail(CoreErrc::kRosterUnreadable,
                  copy.string() + ": the sitting filter " + filter + ": " + failure.what());
    }
  }
  copy_path_ = copy;
  Show(std::move(roster));
  parts_.state.SetRosterImported(true);
  return {};
}

void SittingRoster::Show(std::unique_ptr<DataPacket> table) {
  table_ = std::move(table);
  FillCandidateList();
  parts_.status.SetImported(static_cast<int>(table_->VisibleCount()));
}

void SittingRoster::FillCandidateList() {
  std::vector<CandidateRow> rows;
  if (table_) {
    const DataPacket& table = *table_;
    const std::size_t ks_h = table.RequireField("Ks_h");
    // Sub-items 0 to 6 in the order the list shows them.
    const std::size_t fields[] = {table.RequireField("Xm"),    table.RequireField("Kc_h"),
                                  table.RequireField("Ss_h"),  table.RequireField("Cc_h"),
                                  table.RequireField("Kt_mc"), table.RequireField("Zw_h"),
                                  table.RequireField("Status")};
    for (std::size_t index : table.VisibleRows()) {
      CandidateRow row;
      row.caption = Trim(table.GetString(index, ks_h));
      for (std::size_t sub = 0; sub < std::size(fields); ++sub) {
        row.sub_items[sub] = Trim(table.GetString(index, fields[sub]));
      }
      rows.push_back(std::move(row));
    }
  }
  parts_.candidates.Fill(std::move(rows));
}

}  // namespace lumora::server
