#include "lumora/server/core/answer_collection.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "lumora/datapacket/data_packet.h"
#include "lumora/server/core/candidate_package.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/package_check.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/server_core.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPathTooLong = "请求路径超过32字节，未收集: ";
// The per-row lines of "答案收集".
constexpr std::string_view kCollectedLine = "收集完毕: ";
constexpr std::string_view kNotCollectedLine = "未收集: ";

bool CopyReplacing(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const fs::path partial = target.string() + ".part";
  fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(partial, target, ec);
  if (!ec) return true;
  // The copy failed, whatever the clean-up below says; a ".part" left behind is never read.
  std::error_code ignored;
  fs::remove(partial, ignored);
  return false;
}

bool NonEmptyZip(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // `ec` has to be tested first: for a missing file file_size reports an error and its size is a
  // huge number, not 0.
  return !ec && size != 0 && IsReadableZip(file);
}

// A temporary download: one that will not go costs disk space only, and the next receive into
// the same name replaces it.
void Remove(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

enum class Received { kKept, kNothing, kNotAZip, kPathTooLong };

// Receives into `temp` and keeps it as `target` only when it is a readable zip; `temp` is
// deleted in every case, so garbage or half a file never replaces anything.
Received Receive(ClientLink& link, std::int32_t code, const std::string& path, const fs::path& temp,
                 const fs::path& target, const std::string& exam_number, const StatusLine& status) {
  const ClientLink::Result result = link.Request(code, path, &temp);
  if (result == ClientLink::Result::kPathTooLong) {
    if (status) status(std::string(kPathTooLong) + exam_number + " (" + path + ")");
    return Received::kPathTooLong;
  }
  std::error_code ec;
  const auto size = fs::file_size(temp, ec);
  if (ec || size == 0) {
    Remove(temp);
    return Received::kNothing;
  }
  const bool kept = IsReadableZip(temp) && CopyReplacing(temp, target);
  Remove(temp);
  return kept ? Received::kKept : Received::kNotAZip;
}

}  // namespace

// Turns the stored disk index into a drive: "2" gives 'c' + 1, so "d:", and "24" gives "z:".
// Anything below 2 or above 24 gives "c:", as does text that std::stoi cannot read or that
// overflows an int.
std::string ClientDisk(std::string_view work_disk) {
  int index = 0;
  try {
    index = std::stoi(std::string(work_disk));
  } catch (const std::exception&) {
    index = 0;
  }
  if (index < 2 || index > 24) return "c:";
  return std::string(1, static_cast<char>('c' + index - 1)) + ":";
}

// Empty parts are dropped, because AddWebClientIP ends every address with a comma: "a,b," gives
// "a" and "b". After that last comma `from` equals the size, which substr still accepts.
std::vector<std::string> SplitClientAddresses(std::string_view web_client_ips) {
  std::vector<std::string> addresses;
  std::size_t from = 0;
  while (from <= web_client_ips.size()) {
    const std::size_t comma = web_client_ips.find(',', from);
    const std::string_view part = web_client_ips.substr(from, comma - from);
    if (!part.empty()) addresses.emplace_back(part);
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return addresses;
}

AnswerCollectionParts CoreAnswerCollectionParts(ServerCore& core) {
  return {core.Paths(),  core.RunningSettings(), core.Candidates(), core.Status(),
          core.Roster(), core.Diagnostics(),     core.Tests()};
}

AnswerCollector::AnswerCollector(AnswerCollectionParts parts, ClientConnector& connector)
    : parts_(parts), connector_(connector) {}

bool AnswerCollector::MayCollect(Prompts& prompts) const {
  const auto rows = parts_.candidates.Snapshot();
  if (rows.empty()) {
    prompts.Message(kCaptionInfo, kImportRosterFirst);
    return false;
  }
  for (const CandidateRow& row : rows) {
    if (!row.CollectionAddress().empty()) return true;
  }
  prompts.Message(kCaptionInfo, kNoAddresses);
  return false;
}

CollectionTally AnswerCollector::CollectTicked(
    const std::vector<std::string>& ticked, Prompts& prompts, const StatusLine& status,
    const std::function<void(std::size_t, std::size_t)>& progress) {
  const CollectionTally tally = FetchTicked(ticked, status, progress);
  ReportCollected(parts_.status, parts_.paths, tally, prompts);
  return tally;
}

CollectionTally AnswerCollector::FetchTicked(
    const std::vector<std::string>& ticked, const StatusLine& status,
    const std::function<void(std::size_t, std::size_t)>& progress) {
  const ServerPaths& paths = parts_.paths;
  const std::string disk = ClientDisk(parts_.settings.Get()->work_disk);
  const auto tests = parts_.tests.Get();
  const auto rows = parts_.candidates.Snapshot();
  if (status) status(kCollecting);
  CollectionTally tally;
  std::size_t position = 0;
  for (const CandidateRow& row : rows) {
    if (progress) progress(++position, rows.size());
    bool is_ticked = false;
    for (const std::string& number : ticked) is_ticked = is_ticked || number == row.caption;
    // A row emptied by "当前考生" is still collected from the machine it had.
    const std::string& address = row.CollectionAddress();
    if (!is_ticked || address.empty()) continue;
    const std::string& number = row.caption;
    const fs::path uploaded = paths.upload_dir / (number + ".zip");
    const fs::path target = paths.abnormal / (number + ".zip");
    const fs::path temp = paths.abnormal / ("Temp" + number + ".zip");
    // The package the row ends with, once one holds a recording; the last whole one without.
    std::optional<CandidatePackage> got;
    std::optional<CandidatePackage> without_recording;
    std::string failure;
    const auto consider = [&](const fs::path& file) {
      const CandidatePackage found = ExamineCandidatePackage(file, number, *tests);
      if (found.HasRecording()) return std::optional<CandidatePackage>(found);
      if (found.whole) without_recording = found;
      return std::optional<CandidatePackage>();
    };
    if (IsReadableZip(uploaded)) {
      auto found = consider(uploaded);
      if (found && CopyReplacing(uploaded, target)) got = found;
    }
    if (!got) {
      Remove(temp);
      if (NonEmptyZip(target)) got = consider(target);
    }
    if (!got) {
      if (auto link = connector_.Connect(address)) {
        const std::string path = disk + "\\ZUKSave\\" + number + ".zip";
        switch (Receive(*link, kFetchAnswerCode, path, temp, target, number, status)) {
          case Received::kKept:
            got = consider(target);
            break;
          case Received::kNothing:
            failure = "客户机没有发送答案包";
            break;
          case Received::kNotAZip:
            failure = "收到的文件不是完整的zip答案包";
            break;
          case Received::kPathTooLong:
            failure = "请求路径过长";
            break;
        }
      } else {
        failure = "无法连接客户机 " + address;
      }
    }
    if (!got) {
      if (without_recording) {
        const std::string line = number + "  " + DescribeHoldings(*without_recording);
        tally.without_recording.push_back(line);
        if (status) status(std::string(kNotCollectedLine) + line);
      } else if (status) {
        status(std::string(kNotCollectedLine) + number + "  " + failure);
      }
      continue;
    }
    parts_.candidates.ForEachRow([&](std::size_t, CandidateRow& r) {
      if (r.caption != number) return;
      r.sub_items[kSubStatus] = kCollectedStatus;
      r.sub_items[kSubStageMark] = "4";
    });
    parts_.candidates.AddViewChanges();
    ++tally.collected;
    if (status) status(std::string(kCollectedLine) + number + "  " + DescribeHoldings(*got));
  }
  return tally;
}

void ReportCollected(StatusBar& status, const ServerPaths& paths, const CollectionTally& tally,
                     Prompts& prompts) {
  if (tally.collected > 0) {
    status.SetCollected(tally.collected);
    prompts.Message(kCaptionInfo, "收集完毕 " + std::to_string(tally.collected) +
                                      " 人,  收集的答案存放于： " + paths.abnormal.string() + "/ ");
  } else {
    prompts.Message(kCaptionInfo, kNothingCollected);
  }
  if (!tally.without_recording.empty()) {
    std::string text = std::string(kWithoutRecordingHeader) + "\r\n";
    for (const std::string& line : tally.without_recording) text += line + "\r\n";
    prompts.Message(kCaptionError, text);
  }
}

// Returns -1 when no roster was imported, which keeps that case apart from a run that found 0
// answers.
int AnswerCollector::CollectAndPackage(Prompts& prompts, const StatusLine& status) {
  if (!MayPackage(prompts)) return -1;
  const PackagedRoster roster = PackageFromClients(status);
  ReportPackaged(roster, prompts, status);
  return roster.records;
}

bool AnswerCollector::MayPackage(Prompts& prompts) const {
  if (!parts_.roster.CopyPath().empty()) return true;
  prompts.Message(kCaptionInfo, kImportRosterFirst);
  return false;
}

PackagedRoster AnswerCollector::PackageFromClients(const StatusLine& status) {
  const fs::path roster = parts_.roster.CopyPath();
  PackagedRoster packaged;
  const std::string disk = ClientDisk(parts_.settings.Get()->work_disk);
  status("开始收集...");
  const std::string name = roster.stem().string();
  const fs::path folder = parts_.paths.abnormal / name;
  const auto rows = parts_.candidates.Snapshot();
  for (const CandidateRow& row : rows) {
    const std::string& number = row.caption;
    const fs::path temp = folder / "Temp.zip";
    const fs::path target = folder / (number + ".zip");
    std::error_code ec;
    // A folder that cannot be made fails the receive, and the row is not collected.
    fs::create_directories(folder, ec);
    if (row.Address().empty()) continue;
    auto link = connector_.Connect(row.Address());
    if (!link) continue;
    if (fs::exists(target, ec)) {
      status(number + "  已存在");
      continue;
    }
    const std::string path = disk + "\\ZUKSave\\" + number + "&" + row.sub_items[kSubTestName];
    if (Receive(*link, kCollectAnswerCode, path, temp, target, number, status) == Received::kKept) {
      status(number + "  收集成功");
    }
  }

  DataPacket table({StringField("Ks_h", 20), StringField("Xm", 20), StringField("Kc_h", 256),
                    StringField("Ss_h", 20), StringField("Cc_h", 100), StringField("Zw_h", 100),
                    StringField("Kt_mc", 256), StringField("IP", 100), StringField("Status", 100),
                    StringField("ksda", 256)},
                   {{"PRIMARY_KEY", "1"}});
  for (const CandidateRow& row : rows) {
    std::error_code ec;
    if (!fs::exists(folder / (row.caption + ".zip"), ec)) continue;
    table.AppendRow({{"Ks_h", row.caption},
                     {"Xm", row.sub_items[kSubName]},
                     {"Kc_h", row.sub_items[kSubCentre]},
                     {"Ss_h", row.sub_items[kSubRoom]},
                     {"Cc_h", row.sub_items[kSubSitting]},
                     {"Zw_h", "1"},
                     {"IP", row.Address()},
                     {"Kt_mc", row.sub_items[kSubTestName]},
                     {"Status", "考试完毕"}});
  }
  try {
    table.SaveToFile(folder / (name + ".xml"), PacketEncoding::kUtf8);
  } catch (const std::exception& e) {
    parts_.diagnostics.Write(kDiagnosticPostExam,
                             std::string("cannot save the collected roster: ") + e.what());
    packaged.roster_saved = false;
  }
  packaged.records = static_cast<int>(table.RowCount());
  return packaged;
}

void ReportPackaged(const PackagedRoster& roster, Prompts& prompts, const StatusLine& status) {
  if (!roster.roster_saved) prompts.Message(kCaptionError, kCollectedRosterNotSaved);
  prompts.Message(kCaptionInfo, "信息表中有" + std::to_string(roster.records) + "个考生");
  if (status) status("收集完毕！");
}

std::vector<std::string> AnswerCollector::CleanClients(const std::vector<std::string>& addresses,
                                                       Prompts& prompts) {
  const std::optional<std::string> root = AskClean(addresses, prompts);
  if (!root) return std::vector<std::string>(addresses.size(), std::string(kCleanNotHandled));
  std::vector<std::string> handled = SendCleaning(addresses, *root);
  ReportCleaning(handled, prompts);
  return handled;
}

std::optional<std::string> AnswerCollector::AskClean(const std::vector<std::string>& addresses,
                                                     Prompts& prompts) const {
  if (addresses.empty()) {
    prompts.Message(kCaptionInfo, kNoKnownClients);
    return std::nullopt;
  }
  const std::string root = ClientDisk(parts_.settings.Get()->work_disk) + "\\";
  if (!prompts.Ask(kCaptionWarning,
                   "将清除客户端 " + root + " 盘下的ZUKSave,ZUKTest,ZUKTemp目录 , 确认删除? ",
                   true)) {
    return std::nullopt;
  }
  return root;
}

// Sends the deletion without asking, so `root` should come from AskClean. An entry changes to
// kCleanHandled only when the client's request ends in kDone; `handled_row` then gets the index
// within `addresses`.
std::vector<std::string> AnswerCollector::SendCleaning(
    const std::vector<std::string>& addresses, const std::string& root,
    const std::function<void(std::size_t row)>& handled_row) {
  std::vector<std::string> handled(addresses.size(), std::string(kCleanNotHandled));
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    auto link = connector_.Connect(addresses[i]);
    if (!link) continue;
    if (link->Request(kCleanFoldersCode, root, nullptr) == ClientLink::Result::kDone) {
      handled[i] = kCleanHandled;
      if (handled_row) handled_row(i);
    }
  }
  return handled;
}

std::string CleaningSummary(const std::vector<std::string>& handled) {
  const auto done = std::count(handled.begin(), handled.end(), kCleanHandled);
  const auto left = static_cast<std::ptrdiff_t>(handled.size()) - done;
  std::string text = "清除命令已发送：" + std::to_string(done) + " 台客户端已处理";
  if (left > 0) text += "，" + std::to_string(left) + " 台客户端无法连接，未处理";
  return text + "。";
}

void ReportCleaning(const std::vector<std::string>& handled, Prompts& prompts) {
  prompts.Message(kCaptionInfo, CleaningSummary(handled));
}

}  // namespace lumora::server
