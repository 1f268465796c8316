#include "lumora/booth/packager.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include "lumora/archive/zip_reader.h"
#include "lumora/archive/zip_writer.h"
#include "lumora/booth/more_inf.h"
#include "lumora/booth/work_folders.h"
#include "lumora/common/folder_ops.h"
#include "lumora/common/ini_file.h"
#include "lumora/protocol/ascii.h"
#include "lumora/protocol/http_command.h"
#include "lumora/security/answer_package.h"

namespace lumora::booth {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace cmd = protocol;

namespace {

constexpr int kNoSound = 0x7007;
constexpr int kNoUsableSound = 0x7001;

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string Fill(std::string text, std::string_view value) {
  const auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

bool IsWav(const fs::path& path) {
  return protocol::EqualsIgnoreCase(path.extension().string(), ".wav");
}

std::uintmax_t FileSize(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// FilePath texts use "\" between folders.
std::string BaseName(const std::string& path) {
  const auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Room the package needs beside the answers themselves: MoreInf.ini, the answer list, the
// zip's own records and the signature.
constexpr std::uintmax_t kPackingReserve = 256 * 1024;
// A WAV file no longer than its header holds no sound.
constexpr std::uintmax_t kWavHeaderSize = 44;

}  // namespace

int StaggerSeconds(std::string_view local_address, int modulus, int step) {
  const std::size_t dot = local_address.rfind('.');
  std::string_view last =
      dot == std::string_view::npos ? local_address : local_address.substr(dot + 1);
  int64_t number = 1;
  if (local_address.empty() || !ParseIniInteger(last, number)) number = 1;
  // A modulus of 0 from "Upload?" would divide by zero; one of 1 uploads every booth at once.
  if (modulus < 1) modulus = 1;
  return static_cast<int>((number % modulus) * step);
}

std::string CheckCodeText(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "0X%x", static_cast<unsigned>(code));
  return text;
}

fs::path Packager::Temp(std::string_view name) const {
  return s_.Local(s_.folders.TempFolder() + std::string(name));
}

void Packager::WriteMoreInf(std::string_view section, std::string_view key,
                            std::string_view value) {
  const std::string number = s_.ExamNumber();
  MoreInf more(Temp(kMoreInfName), number.empty() ? fs::path()
                                                  : s_.Local(s_.folders.CandidateFolder(number) +
                                                             std::string(kMoreInfName)));
  try {
    more.Write(section, key, value);
  } catch (const std::exception& error) {
    s_.Log(error.what());
  }
}

void Packager::Fail(std::string_view key, const std::string& message) {
  WriteMoreInf("Error", key, message);
  if (s_.services.platform.InputLockEngaged()) s_.services.platform.ReleaseInputLock();
  s_.Error(message);
  s_.services.windows.CloseEndWindow();
}

PackResult Packager::PackAndUpload() {
  if (s_.shared.ExitRequested()) return PackResult::kStopped;
  auto& windows = s_.services.windows;
  // The end window comes up first, so the candidate sees the packing begin.
  windows.ShowEndWindow();
  const std::string number = TrimText(s_.ExamNumber());
  if (!number.empty()) {
    try {
      MakeRoom();
    } catch (const std::exception& error) {
      s_.Log(error.what());
    }
  }
  if (!number.empty()) {
    MoreInf more(Temp(kMoreInfName),
                 s_.Local(s_.folders.CandidateFolder(number) + std::string(kMoreInfName)));
    try {
      more.WriteUserInf(s_.efile, number, s_.check_key, true);
    } catch (const std::exception& error) {
      s_.Log(error.what());
    }
  }
  if (number.empty()) {
    s_.Error("设备发生异常!");
    return PackResult::kStopped;
  }
  package_ = s_.Local(s_.folders.SaveFolder() + number + ".zip");
  std::error_code ec;
  fs::remove(package_, ec);
  files_.clear();
  expected_ = 0;
  problems_.clear();
  if (!Collect()) return PackResult::kStopped;
  if (!Pack()) return PackResult::kStopped;
  return StartUpload();
}

int Packager::FailedRecordingCode(const std::string& file) const {
  for (const auto& [failed, code] : s_.failed_recordings) {
    if (failed == file) return code;
  }
  return 0;
}

void Packager::MakeRoom() {
  const fs::path temp = Temp("");
  std::uintmax_t need = kPackingReserve;
  for (std::size_t row = 0; row < s_.items.RowCount(); ++row) {
    const std::string type = TrimText(s_.items.GetString(row, "FileType"));
    const std::string file = s_.items.GetString(row, "FilePath");
    if (type == "0") need += FileSize(Temp(file));
    if (type == "7") need += FileSize(Temp(file + ".w"));
  }
  std::error_code ec;
  const fs::space_info space = fs::space(temp, ec);
  if (ec || space.available >= need) return;
  int removed = 0;
  for (std::size_t row = 0; row < s_.items.RowCount(); ++row) {
    const std::string type = TrimText(s_.items.GetString(row, "FileType"));
    if (type != "1" && type != "2" && type != "3" && type != "4") continue;
    const auto local =
        s_.options.drives.ToLocal(s_.folders.TempFolder() + s_.items.GetString(row, "FilePath"));
    if (local && IsInsideFolder(temp, *local) && fs::is_regular_file(*local, ec) &&
        fs::remove(*local, ec)) {
      ++removed;
    }
  }
  s_.Log("answer package needs " + std::to_string(need) + " bytes, " +
         std::to_string(space.available) + " free: " + std::to_string(removed) +
         " test media files removed from the temp folder");
}

bool Packager::Collect() {
  const std::string number = s_.ExamNumber();
  auto add = [&](const fs::path& file) {
    files_.push_back(file);
    ++expected_;
  };
  // The extra-information file and the equipment check's own recording and picture.
  add(Temp(kMoreInfName));
  for (const char* name : {"\\Test\\Test.wav", "\\Test\\Test.bmp"}) {
    const auto local = s_.options.drives.ToLocal(s_.folders.work_disk + name);
    if (local && Exists(*local)) add(*local);
  }
  // The answer list.
  std::string joined;
  for (std::size_t row = 0; row < s_.answers.RowCount(); ++row) {
    joined += TrimText(s_.answers.GetString(row, "value")) + ";";
  }
  if (!s_.http
           ->Get(cmd::HttpCommandPath(cmd::HttpCommand::kListenAnswer),
                 {{"user", number}, {"answer", joined}})
           .ok()) {
    s_.LogRequestFailure("/ListenAnswer");
  }
  WriteMoreInf("Listen", "Answer", joined);
  const fs::path ksda = Temp("ksda.xml");
  try {
    s_.answers.SaveToFile(ksda, PacketEncoding::kUtf8);
  } catch (const std::exception& error) {
    s_.Log(error.what());
  }
  add(ksda);
  // Recordings and their sizes.
  s_.items.SetFilter("FileType=0");
  const std::vector<std::size_t> recordings = s_.items.VisibleRows();
  bool size_failed = false;
  std::string failures;
  for (std::size_t row : recordings) {
    const std::string file = s_.items.GetString(row, "FilePath");
    if (file.empty()) continue;
    const auto local = s_.options.drives.ToLocal(s_.folders.TempFolder() + file);
    // A recording that failed during the exam (reported then) travels with what it holds,
    // or stays out when nothing of it was written; it does not hold back the others.
    if (const int code = FailedRecordingCode(file)) {
      if (!failures.empty()) failures += ";";
      failures += s_.RecordingItemText(file) + " 录音错误 " + std::to_string(code);
      if (local && FileSize(*local) > kWavHeaderSize) add(*local);
      continue;
    }
    if (!local) {
      size_failed = true;
      continue;
    }
    add(*local);
    const int play_time = IntegerOr(s_.items.GetString(row, "PlayTime"), 0);
    if (!Exists(*local) ||
        !s_.services.audio.AnswerSizeOk(*local, play_time, s_.settings.sample_rate))
      size_failed = true;
  }
  if (!failures.empty()) WriteMoreInf("Error", "RecordError", failures);
  // A recording below its size limit stops the packing here.
  if (size_failed) {
    s_.ClearExamNumber();
    s_.Log(number + " 答案文件大小检测不能通过.");
    s_.shared.SetExamNumber(number);  // the mirror goes to the candidate's folder
    WriteMoreInf("Error", "CheckWaveSize", "答案文件大小检测不能通过,  请找监控老师处理!");
    s_.ClearExamNumber();
    if (s_.services.platform.InputLockEngaged()) s_.services.platform.ReleaseInputLock();
    s_.Error("答案文件大小检测不能通过,  请找监控老师处理!");
    s_.services.windows.CloseEndWindow();
    s_.items.ClearFilter();
    return false;
  }
  // Sound check.
  std::string results;
  int rows = 0;
  for (std::size_t row : recordings) {
    ++rows;
    const std::string file = s_.items.GetString(row, "FilePath");
    const auto local = s_.options.drives.ToLocal(s_.folders.TempFolder() + file);
    if (file.empty() || !local || !Exists(*local)) continue;
    const int code = s_.services.audio.CheckWavProcess(*local);
    const std::string text = CheckCodeText(code);
    s_.Log(text);
    if (code == kNoSound || code == kNoUsableSound) {
      problems_.push_back(file + "[第" + s_.items.GetString(row, "ItemID") + "大题第" +
                          s_.items.GetString(row, "SubItemID") + "小题](点击试听)");
    }
    if (!results.empty()) results += ",";
    results += text;
  }
  if (s_.settings.no_sound_rate.empty()) s_.settings.no_sound_rate = "0.5";
  double rate = 0.5;
  try {
    rate = std::stod(s_.settings.no_sound_rate);
  } catch (const std::exception&) {
    rate = 0.5;
  }
  if (static_cast<double>(problems_.size()) <= rate * rows) problems_.clear();
  WriteMoreInf("CheckWave", "WaveStr", results);
  // HTML answer pages.
  s_.items.SetFilter("FileType=7");
  for (std::size_t row : s_.items.VisibleRows()) {
    const std::string file = s_.items.GetString(row, "FilePath");
    if (file.empty()) continue;
    const std::string page = s_.folders.TempFolder() + file + ".w";
    const auto local = s_.options.drives.ToLocal(page);
    // A page whose save failed (a full disk) and left no file: its radio answers are in the
    // answer list and already with the console.
    const auto& failed = s_.failed_pages;
    if (local && !Exists(*local) &&
        std::find(failed.begin(), failed.end(), BaseName(file) + ".w") != failed.end()) {
      s_.Log("缺少文件：" + page + " ");
      continue;
    }
    if (local) add(*local);
    s_.Log("添加文件：" + page + " ");
  }
  s_.items.ClearFilter();
  // Conversion to ".wov"; a recording that fails to convert travels as ".WAV".
  std::set<fs::path> keep;
  const std::vector<fs::path> listed = files_;
  for (const fs::path& file : listed) {
    if (!IsWav(file) || !Exists(file)) continue;
    fs::path wov = file;
    wov.replace_extension(".wov");
    int result = 0;
    try {
      result = s_.services.audio.Encode2Wov(file, wov);
    } catch (const std::exception&) {
      result = 0;
    }
    if (result == 1 && Exists(wov)) {
      add(wov);
      s_.services.clock.Sleep(100ms);
    } else {
      keep.insert(file);
    }
  }
  for (std::size_t i = files_.size(); i-- > 0;) {
    if (IsWav(files_[i]) && !keep.count(files_[i])) {
      files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(i));
      --expected_;
    }
  }
  return true;
}

bool Packager::Pack() {
  const std::string number = s_.ExamNumber();
  // The archive, under a fresh password when answers are encrypted.
  password_.clear();
  package_id_.clear();
  if (s_.settings.answer_encrypt) {
    const PackageId id = NewPackageId();
    package_id_ = id.id;
    password_ = id.password;
  }
  ZipWriteOptions options;
  options.password = password_;
  int added = 0;
  try {
    added = WriteZip(package_, files_, options).added;
  } catch (const std::exception& error) {
    s_.Log(error.what());
  }
  s_.Log("答案打包完毕!");
  // The no-sound hint.
  if (!s_.system_test) {
    if (problems_.empty()) {
      s_.services.windows.HideCheckLabel();
    } else {
      if (s_.services.platform.InputLockEngaged()) s_.services.platform.ReleaseInputLock();
      s_.services.windows.ShowNoSoundHint(problems_);
    }
  }
  // Incomplete: a file of the list that did not make it into the archive.
  if (added < expected_ && Exists(package_)) {
    s_.Log(number + " 答案包不完整.");
    char text[256];
    std::snprintf(
        text, sizeof text,
        "考生答案包不完整, 禁止上传, 请找监控老师处理!  (实际答案文件数%d, 打包文件数%d )      ",
        expected_, added);
    Fail("NoSound", text);
    s_.ClearExamNumber();
    return false;
  }
  // Missing.
  if (!Exists(package_)) {
    s_.Log(number + " 答案包打包失败.");
    Fail("NoSound", "考生答案包打包失败,  请找监控老师处理!" + number);
    s_.ClearExamNumber();
    return false;
  }
  // Too small.
  std::error_code ec;
  const auto size = fs::file_size(package_, ec);
  if (ec || size < static_cast<std::uintmax_t>(std::max(0, s_.settings.check_zip_size))) {
    s_.Log(number + " 答案包大小检测不能通过.");
    Fail("NoSound", "答案包大小检测不能通过,  请找监控老师处理!        ");
    s_.ClearExamNumber();
    return false;
  }
  // Verify.
  const std::string damaged = Fill("考生(%s)答案文件损坏, 请找监控老师处理!        ", number);
  try {
    if (!TestZip(package_, password_).ok()) {
      Fail("NoSound", damaged);
      return false;
    }
  } catch (const std::exception&) {
    s_.Log(number + " 答案打包出错.");
    fs::remove(package_, ec);
    Fail("NoSound", damaged);
    s_.ClearExamNumber();
    return false;
  }
  // Sign with the check text kept from the test decryption.
  const int signed_code = SignAnswerPackage(package_, s_.check_text, number, s_.qid);
  if (signed_code != kAnswerSignOk) {
    s_.Log(number + " 答案签名失败.");
    Fail("NoSound", "考生答案签名失败,  请找监控老师处理!          ");
    s_.ClearExamNumber();
    return false;
  }
  // Tail tag.
  if (s_.settings.answer_encrypt) {
    std::string tail;
    try {
      tail = AppendIdTail(package_, package_id_, s_.version);
    } catch (const std::exception&) {
      tail.clear();
    }
    if (tail != "ok") {
      fs::remove(package_, ec);
      password_.clear();
      try {
        WriteZip(package_, files_);
      } catch (const std::exception& error) {
        s_.Log(error.what());
      }
    }
  }
  return true;
}

PackResult Packager::StartUpload() {
  const std::string number = s_.ExamNumber();
  // Tell the server an upload is coming.
  s_.SetState("5");
  s_.Log(number + " 等待上传答案.");
  if (!s_.http->Get(cmd::HttpCommandPath(cmd::HttpCommand::kUpload), {{"user", number}}).ok()) {
    s_.LogRequestFailure("/Upload");
  }
  // Uploads are staggered by the machine's address, so a full room does not upload at once.
  const UploadStagger stagger = s_.shared.Stagger();
  wait_ = StaggerSeconds(s_.shared.LocalAddress(), stagger.modulus, stagger.step);
  if (wait_ <= 0) return Upload();
  staggering_ = true;
  next_tick_ = s_.services.clock.Now() + kStaggerTick;
  return PackResult::kStaggered;
}

PackResult Packager::OnTick() {
  if (!staggering_) return PackResult::kStopped;
  const auto now = s_.services.clock.Now();
  if (now < next_tick_) return PackResult::kStaggered;
  next_tick_ = now + kStaggerTick;
  if (wait_ == 0) {
    staggering_ = false;
    return Upload();
  }
  auto& windows = s_.services.windows;
  if (wait_ % 10 != 0) {
    windows.SetEndHint(windows.EndHint() + ".");
  } else {
    windows.SetEndHint(kLeaveHint);
  }
  --wait_;
  return PackResult::kStaggered;
}

PackResult Packager::Upload() {
  auto& windows = s_.services.windows;
  for (;;) {
    const std::string number = s_.ExamNumber();
    // Two tries to reach the server, then the package.
    int error = 0;
    if (number.empty()) {
      s_.Error("该考生已经被服务器初始化, 禁止上传答案！        ");
      return PackResult::kStopped;
    }
    HttpReply reply;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (s_.FtpMode()) {
        auto ftp = s_.services.make_transfer(s_.TransferConfig());
        s_.services.clock.Sleep(100ms);
        reply = ftp->FtpStore(s_.FtpPort(), "UploadDir", number + ".zip", package_);
        s_.services.clock.Sleep(100ms);
      } else {
        reply = s_.http->PostFile(cmd::HttpCommandPath(cmd::HttpCommand::kUploadFile),
                                  {{"file", number + ".zip"}}, package_);
        s_.services.clock.Sleep(300ms);
      }
      if (!reply.ConnectFailed()) break;
    }
    if (reply.ok()) {
      if (!s_.http->Get(cmd::HttpCommandPath(cmd::HttpCommand::kUploadOver), {{"user", number}})
               .ok()) {
        s_.LogRequestFailure("/UploadOver");
      }
      return Finish();
    }
    error = reply.ConnectFailed() ? 1 : 2;
    s_.Log(reply.outcome.cause());
    // A failed upload asks whether to try again, with the input lock released for the answer.
    if (s_.services.platform.InputLockEngaged()) s_.services.platform.ReleaseInputLock();
    const std::string question = error == 1 ? "不能连接ftp服务器,  是否要再试一次?        "
                                            : "上传答案失败,  是否要再试一次?        ";
    if (windows.AskYesNo(question, kCaptionError, MessageIcon::kError)) {
      s_.Log(question);
      continue;
    }
    s_.ClearExamNumber();
    const std::string given_up = "上传答案失败, 请监考老师手动收集答案!         ";
    s_.Log(given_up);
    s_.Error(given_up);
    return PackResult::kStopped;
  }
}

PackResult Packager::Finish() {
  if (!s_.http->Get(cmd::HttpCommandPath(cmd::HttpCommand::kOver), {{"user", s_.ExamNumber()}})
           .ok()) {
    s_.LogRequestFailure("/Over");
  }
  s_.SetState("6");
  s_.services.windows.AnnounceUploaded();
  if (s_.services.platform.InputLockEngaged()) s_.services.platform.ReleaseInputLock();
  try {
    DeleteDirectory(s_.Local(s_.folders.TempFolder()), s_.options.drives);
  } catch (const std::exception&) {
    // A temporary folder that cannot be removed is left; the packing is already done.
  }
  return PackResult::kFinished;
}

}  // namespace lumora::booth
