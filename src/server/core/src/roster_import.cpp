// Roster import and the candidate list filled from the roster.
#include <algorithm>
#include <system_error>

#include "lumora/common/ascii_text.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/datapacket/filter.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/server_core.h"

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

}  // namespace

std::filesystem::path ServerCore::RosterCopyPath() const { return roster_copy_path_; }

DataPacket* ServerCore::RosterTable() { return roster_.get(); }

bool ServerCore::ImportRoster(const std::filesystem::path& chosen, Prompts& prompts) {
  roster_copy_path_ = paths_.roster_copies / chosen.filename();
  {
    std::error_code ignored;
    std::filesystem::create_directories(paths_.roster_copies, ignored);
  }
  PlaceRosterCopy(chosen, roster_copy_path_, settings_.Get()->rewrite_xml);

  if (roster_copy_path_.extension() == ".xml") {
    roster_.reset();
    try {
      auto roster = std::make_unique<DataPacket>(DataPacket::LoadFromFile(roster_copy_path_));
      roster->RequireFields(kRosterFields);
      const std::vector<std::string> sittings = SittingNumbers(*roster);
      std::optional<std::string> sitting;
      if (sittings.size() == 1) {
        sitting = sittings.front();
      } else if (!sittings.empty()) {
        const auto chosen_index = prompts.ChooseFromList(
            "导入考生信息", "请选择场次号, 导入该场次所有考生:", sittings, 0);
        if (chosen_index) sitting = sittings[*chosen_index];
      }
      if (sitting) roster->SetFilter("Cc_h=" + QuoteFilterLiteral(*sitting));
      roster_ = std::move(roster);
      FillCandidateList();
      status_bar_.SetImported(static_cast<int>(roster_->VisibleCount()));
    } catch (const std::exception&) {
      roster_.reset();
      state_.SetRosterImported(false);
      prompts.Message(kCaptionError, kRosterLoadError);
      return false;
    }
  }
  state_.SetRosterImported(true);
  return true;
}

bool ServerCore::RestoreRoster(const std::filesystem::path& copy, const std::string& filter,
                               std::string& error) {
  roster_.reset();
  state_.SetRosterImported(false);
  try {
    auto roster = std::make_unique<DataPacket>(DataPacket::LoadFromFile(copy));
    roster->RequireFields(kRosterFields);
    if (!filter.empty()) roster->SetFilter(filter);
    roster_copy_path_ = copy;
    roster_ = std::move(roster);
    FillCandidateList();
    status_bar_.SetImported(static_cast<int>(roster_->VisibleCount()));
  } catch (const std::exception& failure) {
    roster_.reset();
    error = std::string(kRosterLoadError) + " " + copy.string() + ": " + failure.what();
    return false;
  }
  state_.SetRosterImported(true);
  return true;
}

void ServerCore::FillCandidateList() {
  std::vector<CandidateRow> rows;
  if (roster_) {
    const DataPacket& table = *roster_;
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
  candidates_.Fill(std::move(rows));
}

}  // namespace lumora::server
