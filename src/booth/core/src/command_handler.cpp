#include "lumora/booth/command_handler.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "lumora/archive/zip_writer.h"
#include "lumora/booth/booth_settings.h"
#include "lumora/booth/booth_ui.h"
#include "lumora/booth/more_inf.h"
#include "lumora/booth/unfinished_exam.h"
#include "lumora/common/folder_ops.h"
#include "lumora/common/ini_file.h"
#include "lumora/common/text_codec.h"
#include "lumora/protocol/ascii.h"

namespace lumora::booth {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kZipExtension = ".zip";
constexpr std::string_view kExamRunningState = "4";

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         protocol::EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec)) && !ec;
}

// A text cut to a zero-terminated field of `field` bytes in GBK, at a whole character; a text
// GBK cannot hold goes as an empty field.
std::string CutToField(const std::string& text, std::size_t field) {
  std::string out = text;
  while (!out.empty()) {
    try {
      if (Utf8ToGbk(out).size() < field) return out;
    } catch (const std::exception&) {
      return std::string();
    }
    std::size_t i = out.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) --i;
    out.resize(i);
  }
  return out;
}

std::string ControlCodeText(int code) { return std::to_string(code); }

}  // namespace

std::string LastTwoParts(std::string_view address) {
  const std::size_t last = address.rfind('.');
  if (last == std::string_view::npos || last == 0) return std::string(address);
  const std::size_t before = address.rfind('.', last - 1);
  return std::string(before == std::string_view::npos ? address : address.substr(before + 1));
}

CommandHandler::CommandHandler(BoothShared& shared, BroadcastReceiver& receiver,
                               const DriveMap& drives, AudioTools* audio, std::string check_key,
                               std::function<void()> posted)
    : shared_(shared),
      receiver_(receiver),
      drives_(drives),
      audio_(audio),
      check_key_(std::move(check_key)),
      posted_(std::move(posted)) {}

void CommandHandler::Posted() {
  if (posted_) posted_();
}

DatagramOutcome CommandHandler::OnDatagram(protocol::ByteView datagram, std::string_view sender) {
  DatagramOutcome outcome;
  const bool from_server = sender == shared_.ServerHost();
  if (!from_server && !shared_.Snapshot().all_server_response) return outcome;
  outcome.handled = true;
  if (datagram.size() < protocol::kClientCommandMaxSize) {
    const std::string text = protocol::DecodeCommandText(datagram);
    outcome.status_reply = protocol::ClassifyClientCommand(text) == protocol::ClientCommand::kQuery;
    OnCommand(text, from_server);
    return outcome;
  }
  if (auto chunk = protocol::DecodeChunkRecord(datagram)) {
    outcome.reply = receiver_.OnChunk(*chunk);
  }
  return outcome;
}

void CommandHandler::OnCommand(std::string_view text, bool from_server) {
  using protocol::ClientCommand;
  switch (protocol::ClassifyClientCommand(text)) {
    case ClientCommand::kQuery:
      // Answered by the listener after the reply delay (DatagramOutcome::status_reply).
      break;
    case ClientCommand::kExitAll:
      if (from_server) {
        shared_.SetExamNumber({});
        shared_.RequestExit(shared_.ExitAll());
        Posted();
      }
      break;
    case ClientCommand::kExitAddress: {
      const std::string& local = shared_.LocalAddress();
      if (!from_server || local.empty()) break;
      const auto part = protocol::ExitAddressOf(text);
      if (part && protocol::EqualsIgnoreCase(*part, LastTwoParts(local))) {
        shared_.SetExamNumber({});
        shared_.RequestExit(shared_.ExitAll());
        Posted();
      }
      break;
    }
    case ClientCommand::kShut:
      shared_.RequestShut();
      Posted();
      break;
    case ClientCommand::kUpload: {
      // Text after "Upload?" up to ";", and after ";". A number that does not convert leaves
      // its value (and a failing first one both).
      const std::size_t at = text.find(protocol::kUploadCommand);
      const std::string_view rest = text.substr(at + protocol::kUploadCommand.size());
      const std::size_t semicolon = rest.find(';');
      UploadStagger stagger = shared_.Stagger();
      int64_t value = 0;
      if (!ParseIniInteger(rest.substr(0, semicolon), value)) break;
      stagger.modulus = static_cast<int>(value);
      if (semicolon != std::string_view::npos &&
          ParseIniInteger(rest.substr(semicolon + 1), value)) {
        stagger.step = static_cast<int>(value);
      }
      shared_.SetStagger(stagger);
      break;
    }
    case ClientCommand::kNone:
      break;
  }
}

std::optional<protocol::Bytes> CommandHandler::StatusRecord() const {
  const BoothSnapshot booth = shared_.Snapshot();
  if (TrimText(booth.exam_number).empty()) return std::nullopt;
  protocol::StatusRecord record;
  record.exam_number = CutToField(booth.exam_number, 21);
  record.server_address = CutToField(shared_.ServerHost(), 21);
  record.state = CutToField(booth.state, 21);
  record.progress = CutToField(booth.texts.section, 51);
  record.behaviour = CutToField(booth.texts.hint, 21);
  record.remark = CutToField(booth.texts.result, 51);
  try {
    return protocol::EncodeStatusRecord(record);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ControlOutcome CommandHandler::OnControlRecord(const protocol::ControlRecord& record,
                                               std::string_view peer) {
  using protocol::ControlCode;
  if (peer != shared_.ServerHost()) {
    shared_.PostNotice("TCP 控制命令 " + ControlCodeText(record.code) + " 来自 " +
                       std::string(peer) + ", 不是服务器 " + shared_.ServerHost() + ", 已拒绝");
    Posted();
    return {.close = true, .send = {}};
  }
  const std::string argument = record.argument;
  const auto same_candidate = [&] {
    const std::string mine = TrimText(shared_.ExamNumber());
    return !mine.empty() && protocol::EqualsIgnoreCase(TrimText(argument), mine);
  };
  switch (static_cast<ControlCode>(record.code)) {
    case ControlCode::kReset:
      if (same_candidate()) {
        shared_.RequestExit(false);
        Posted();
      }
      return {};
    case ControlCode::kExit:
      shared_.RequestExit(true);
      Posted();
      return {};
    case ControlCode::kFetchAnswer:
      return HandOverPackage(argument);
    case ControlCode::kPause:
    case ControlCode::kContinue:
      // From the start on: a pause that comes during the start countdown, before the display
      // exists, waits for the display's first tick and holds the exam there.
      if (same_candidate() &&
          (shared_.Snapshot().display_exists || shared_.State() == kExamRunningState)) {
        shared_.SetPauseCommand(record.code == static_cast<int>(ControlCode::kPause) ? "PAUSE"
                                                                                     : "CONTINUE");
      }
      return {};
    case ControlCode::kCollectAnswer:
      return HandOverMp3(argument);
    case ControlCode::kCleanFolders:
      CleanFolders(argument);
      return {};
  }
  return {};
}

std::optional<fs::path> CommandHandler::ResolveOnDrives(std::string_view windows_path) const {
  auto local = drives_.ToLocal(windows_path);
  if (!local) return std::nullopt;
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(*local, ec);
  if (ec) return std::nullopt;
  for (const fs::path& root : drives_.Roots()) {
    const fs::path real_root = fs::weakly_canonical(root, ec);
    if (ec) continue;
    const auto [root_end, unused] =
        std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
    (void)unused;
    if (root_end == real_root.end()) return *local;
  }
  return std::nullopt;
}

ControlOutcome CommandHandler::HandOverPackage(std::string_view text) {
  ControlOutcome outcome;
  outcome.close = true;
  const BoothSnapshot booth = shared_.Snapshot();
  std::string package_text(text);
  auto package = ResolveOnDrives(package_text);
  if (!package || !IsFile(*package)) {
    // Re-rooted on the work disk: the text after the first ":\".
    const std::size_t root = package_text.find(":\\");
    if (root != std::string::npos) {
      package_text = booth.work_disk + "\\" + package_text.substr(root + 2);
      package = ResolveOnDrives(package_text);
    }
  }
  if (!package || !IsFile(*package)) {
    if (!EndsWithIgnoreCase(package_text, kZipExtension)) return outcome;
    const std::string folder_text =
        package_text.substr(0, package_text.size() - kZipExtension.size());
    const std::size_t slash = package_text.find_last_of('\\');
    const std::string file_name =
        slash == std::string::npos ? package_text : package_text.substr(slash + 1);
    const auto folder = ResolveOnDrives(folder_text);
    package = ResolveOnDrives(folder_text + "\\" + file_name);
    if (!folder || !package) return outcome;
    if (!IsFile(*package)) {
      std::vector<ZipSource> files;
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(*folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsFolder(entry.path()) || EndsWithIgnoreCase(name, kZipExtension) ||
            protocol::EqualsIgnoreCase(name, kMoreInfName)) {
          continue;
        }
        files.push_back({entry.path(), name});
      }
      // A recording of this candidate's exam that has not reached the candidate folder yet
      // (the one being recorded, or one whose copy failed) goes from the temp folder, as far
      // as it is there: the collection takes every answer the booth holds rather than none.
      // The temp folder must be this candidate's: another one may have logged in since.
      const auto temp = ResolveOnDrives(booth.work_disk + "\\ZUKTemp\\");
      const std::string candidate = folder->filename().empty()
                                        ? folder->parent_path().filename().string()
                                        : folder->filename().string();
      if (temp && protocol::EqualsIgnoreCase(TempFolderOwner(*temp), candidate)) {
        std::vector<std::string> names = booth.recorded_files;
        for (std::string& name : AnswerFileNames(*temp)) names.push_back(std::move(name));
        for (const std::string& name : names) {
          if (!IsPlainFileName(name) || IsFile(*folder / name) || !IsFile(*temp / name)) continue;
          const bool listed = std::any_of(files.begin(), files.end(),
                                          [&](const ZipSource& f) { return f.entry_name == name; });
          if (!listed) files.push_back({*temp / name, name});
        }
      }
      if (!files.empty()) {
        try {
          const fs::path more_path = *folder / std::string(kMoreInfName);
          std::string efile = booth.efile;
          std::string number = booth.exam_number;
          if (TrimText(number).empty() && IsFile(more_path)) {
            // A station started again after its exam broke off knows no candidate: the
            // folder's own file names them.
            const IniFile known(more_path);
            efile = known.ReadString("UserInf", "ItemID", "");
            number = known.ReadString("UserInf", "UserID", "");
          }
          MoreInf more(more_path, {});
          more.WriteUserInf(efile, number, check_key_, false, kCollectionFrom);
          files.push_back({more.Working(), std::string(kMoreInfName)});
          // The hand-over packs with its own writer, never the packager's.
          WriteZip(*package, files);
        } catch (const std::exception&) {
          return outcome;
        }
      }
    }
  }
  if (package && IsFile(*package)) outcome.send = ReadWhole(*package);
  return outcome;
}

ControlOutcome CommandHandler::HandOverMp3(std::string_view text) {
  ControlOutcome outcome;
  outcome.close = true;
  const std::size_t amp = text.find('&');
  const std::string folder_text(text.substr(0, amp));
  const std::string test_id(amp == std::string_view::npos ? std::string_view()
                                                          : text.substr(amp + 1));
  const auto folder = ResolveOnDrives(folder_text);
  const auto package = ResolveOnDrives(folder_text + std::string(kZipExtension));
  if (!folder || !package) return outcome;
  const fs::path more = *folder / std::string(kMoreInfName);
  std::string item;
  try {
    item = IniFile(more).ReadString("UserInf", "ItemID", "");
  } catch (const std::exception&) {
    return outcome;
  }
  item = item.size() >= 4 ? item.substr(0, item.size() - 4) : std::string();
  if (!protocol::EqualsIgnoreCase(item, test_id)) return outcome;
  if (!IsFile(*package) || !IsFolder(*folder)) return outcome;
  std::vector<ZipSource> sources;
  std::error_code ec;
  std::vector<fs::path> waves;
  for (const auto& entry : fs::directory_iterator(*folder, ec)) {
    if (EndsWithIgnoreCase(entry.path().filename().string(), ".wav") && IsFile(entry.path())) {
      waves.push_back(entry.path());
    }
  }
  std::sort(waves.begin(), waves.end());
  for (const fs::path& wav : waves) {
    fs::path mp3 = wav;
    mp3.replace_extension(".mp3");
    const bool converted = audio_ && audio_->ConvertWavToMp3(wav, mp3) >= 1 && IsFile(mp3);
    const fs::path& chosen = converted ? mp3 : wav;
    sources.push_back({chosen, chosen.filename().string()});
  }
  sources.push_back({more, std::string(kMoreInfName)});
  // Built under its own name beside the package and removed once read: the signed package
  // the exam left on the disk stays as it is.
  fs::path archive = *package;
  archive += ".mp3.tmp";
  try {
    WriteZip(archive, sources);
    outcome.send = ReadWhole(archive);
  } catch (const std::exception&) {
    outcome.send.clear();
  }
  fs::remove(archive, ec);
  return outcome;
}

void CommandHandler::CleanFolders(std::string_view prefix) {
  for (std::string_view name : {"ZUKTest", "ZUKSave", "ZUKTemp"}) {
    const auto folder = ResolveOnDrives(std::string(prefix) + std::string(name));
    if (!folder || !IsFolder(*folder)) continue;
    try {
      DeleteDirectory(*folder, drives_);
    } catch (const std::exception&) {
      // A folder that cannot be removed is left; the cleaning does not fail for it.
    }
  }
}

}  // namespace lumora::booth
