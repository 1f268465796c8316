#include "lumora/booth/packager.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include "lumora/booth/booth_settings.h"
#include "lumora/booth/more_inf.h"
#include "lumora/booth/pack_jobs.h"
#include "lumora/common/folder_ops.h"
#include "lumora/common/ini_file.h"
#include "lumora/protocol/ascii.h"
#include "lumora/protocol/http_command.h"
#include "lumora/security/answer_package.h"

namespace lumora::booth {

namespace fs = std::filesystem;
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

std::string RecordingItemText(const DataPacket& items, const std::string& file) {
  for (std::size_t row = 0; row < items.RowCount(); ++row) {
    if (TrimText(items.GetString(row, "FileType")) != "0" ||
        items.GetString(row, "FilePath") != file)
      continue;
    return "第" + items.GetString(row, "ItemID") + "大题第" + items.GetString(row, "SubItemID") +
           "小题";
  }
  return {};
}

ShowBox ErrorBox(std::string text, std::optional<Ticket> answer = std::nullopt) {
  return ShowBox{std::move(text), std::string(kCaptionError), MessageIcon::kError, BoxButtons::kOk,
                 answer};
}

// Room the package needs beside the answers themselves: MoreInf.ini, the answer list, the
// zip's own records and the signature.
constexpr std::uintmax_t kPackingReserve = 256 * 1024;
// A WAV file no longer than its header holds no sound.
constexpr std::uintmax_t kWavHeaderSize = 44;

constexpr std::string_view kSizeFailed = "答案文件大小检测不能通过,  请找监控老师处理!";
constexpr std::string_view kGivenUp = "上传答案失败, 请监考老师手动收集答案!         ";

}  // namespace

// What the worker's jobs hand back. Each Begin() makes a new one, so a job of an earlier
// packing that finishes late writes into its own.
struct Packager::Shared {
  std::vector<RecordingToCheck> recordings;
  RecordingChecks checks;
  std::vector<fs::path> wavs;
  std::vector<AnswerForm> forms;
  ZipOutcome zip;
  PackageVerdict verdict;
};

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

Packager::Packager(PackContext context) : context_(std::move(context)) {
  if (!context_.time_text) context_.time_text = LocalTimeText;
}

fs::path Packager::Temp(std::string_view name) const {
  return LocalPath(context_.drives, input_.folders.TempFolder() + std::string(name));
}

Ticket Packager::Await(Step step) {
  step_ = step;
  awaiting_ = Ticket{FlowId::kPack, ++serial_};
  return awaiting_;
}

void Packager::WriteMoreInf(std::string_view section, std::string_view key, std::string_view value,
                            const std::string& mirror_number, FlowCommands& out) const {
  MoreInf more(Temp(kMoreInfName),
               mirror_number.empty()
                   ? fs::path()
                   : LocalPath(context_.drives, input_.folders.CandidateFolder(mirror_number) +
                                                    std::string(kMoreInfName)));
  try {
    more.Write(section, key, value);
  } catch (const std::exception& error) {
    out.push_back(LogLine{error.what()});
  }
}

void Packager::WriteMoreInf(std::string_view section, std::string_view key, std::string_view value,
                            FlowCommands& out) const {
  WriteMoreInf(section, key, value, ExamNumber(), out);
}

void Packager::LogRequestFailure(std::string_view path, FlowCommands& out) const {
  out.push_back(LogLine{context_.time_text() + "  " + ExamNumber() + "  " + std::string(path)});
}

void Packager::Get(std::string_view command, QueryList query, Step step, FlowCommands& out) {
  TransferRequest request;
  request.kind = TransferRequest::Kind::kGet;
  request.command = std::string(command);
  request.query = std::move(query);
  out.push_back(StartTransfer{Await(step), std::move(request)});
}

void Packager::StopWithBox(const std::string& message, FlowCommands after, FlowCommands& out) {
  out.push_back(ErrorBox(message, Await(Step::kStopBox)));
  after_box_ = std::move(after);
}

void Packager::Fail(std::string_view key, const std::string& message, NumberAfterStop number,
                    FlowCommands& out) {
  WriteMoreInf("Error", key, message, out);
  out.push_back(ReleaseInputLock{});
  FlowCommands after{CloseEndWindow{}};
  if (number == NumberAfterStop::kCleared) after.push_back(ClearExamNumber{});
  StopWithBox(message, std::move(after), out);
}

FlowCommands Packager::Begin(PackingInput input) {
  FlowCommands out;
  step_ = Step::kIdle;
  awaiting_ = Ticket{FlowId::kPack, ++serial_};
  if (context_.shared.ExitRequested()) return out;
  input_ = std::move(input);
  if (input_.no_sound_rate.empty()) input_.no_sound_rate = "0.5";
  work_ = std::make_shared<Shared>();
  next_tick_.reset();
  after_box_.clear();
  // The end window comes up first, so the candidate sees the packing begin.
  out.push_back(ShowEndWindow{});
  hint_ = opening_hint_;
  const std::string number = TrimText(ExamNumber());
  if (number.empty()) {
    out.push_back(ErrorBox("设备发生异常!"));
    return out;
  }
  try {
    MakeRoom(out);
  } catch (const std::exception& error) {
    out.push_back(LogLine{error.what()});
  }
  MoreInf more(Temp(kMoreInfName),
               LocalPath(context_.drives,
                         input_.folders.CandidateFolder(number) + std::string(kMoreInfName)));
  try {
    more.WriteUserInf(input_.efile, number, input_.check_key, true);
  } catch (const std::exception& error) {
    out.push_back(LogLine{error.what()});
  }
  package_ = LocalPath(context_.drives, input_.folders.SaveFolder() + number + ".zip");
  std::error_code ec;
  fs::remove(package_, ec);
  files_.clear();
  expected_ = 0;
  problems_.clear();
  CollectStart(out);
  return out;
}

int Packager::FailedRecordingCode(const std::string& file) const {
  for (const auto& [failed, code] : input_.failed_recordings) {
    if (failed == file) return code;
  }
  return 0;
}

void Packager::MakeRoom(FlowCommands& out) const {
  // A drive that filled during the exam has no room left for the package. Once the exam and
  // its replay are over the test's own media in the temp folder are not needed (the test
  // package stays in the test folder), so when the free space is below what the answers
  // take, they are removed to make that room.
  const DataPacket& items = input_.items;
  const fs::path temp = Temp("");
  std::uintmax_t need = kPackingReserve;
  for (std::size_t row = 0; row < items.RowCount(); ++row) {
    const std::string type = TrimText(items.GetString(row, "FileType"));
    const std::string file = items.GetString(row, "FilePath");
    if (type == "0") need += FileSize(Temp(file));
    if (type == "7") need += FileSize(Temp(file + ".w"));
  }
  std::error_code ec;
  const fs::space_info space = fs::space(temp, ec);
  if (ec || space.available >= need) return;
  int removed = 0;
  for (std::size_t row = 0; row < items.RowCount(); ++row) {
    const std::string type = TrimText(items.GetString(row, "FileType"));
    if (type != "1" && type != "2" && type != "3" && type != "4") continue;
    const auto local =
        context_.drives.ToLocal(input_.folders.TempFolder() + items.GetString(row, "FilePath"));
    if (local && IsInsideFolder(temp, *local) && fs::is_regular_file(*local, ec) &&
        fs::remove(*local, ec)) {
      ++removed;
    }
  }
  out.push_back(LogLine{"answer package needs " + std::to_string(need) + " bytes, " +
                        std::to_string(space.available) + " free: " + std::to_string(removed) +
                        " test media files removed from the temp folder"});
}

void Packager::CollectStart(FlowCommands& out) {
  auto add = [&](const fs::path& file) {
    files_.push_back(file);
    ++expected_;
  };
  // The extra-information file and the equipment check's own recording and picture.
  add(Temp(kMoreInfName));
  for (const char* name : {"\\Test\\Test.wav", "\\Test\\Test.bmp"}) {
    const auto local = context_.drives.ToLocal(input_.folders.work_disk + name);
    if (local && Exists(*local)) add(*local);
  }
  // The answer list, told to the console before it goes into the package.
  collect_number_ = ExamNumber();
  joined_.clear();
  for (std::size_t row = 0; row < input_.answers.RowCount(); ++row) {
    joined_ += TrimText(input_.answers.GetString(row, "value")) + ";";
  }
  Get(cmd::HttpCommandPath(cmd::HttpCommand::kListenAnswer),
      {{"user", collect_number_}, {"answer", joined_}}, Step::kListenAnswer, out);
}

void Packager::CollectChecks(FlowCommands& out) {
  WriteMoreInf("Listen", "Answer", joined_, out);
  const fs::path ksda = Temp("ksda.xml");
  try {
    input_.answers.SaveToFile(ksda, PacketEncoding::kUtf8);
  } catch (const std::exception& error) {
    out.push_back(LogLine{error.what()});
  }
  files_.push_back(ksda);
  ++expected_;
  // The recordings, checked on the worker.
  DataPacket& items = input_.items;
  items.SetFilter("FileType=0");
  std::vector<RecordingToCheck>& rows = work_->recordings;
  rows.clear();
  for (std::size_t row : items.VisibleRows()) {
    RecordingToCheck recording;
    recording.file = items.GetString(row, "FilePath");
    if (!recording.file.empty()) {
      recording.local = context_.drives.ToLocal(input_.folders.TempFolder() + recording.file);
    }
    recording.play_time = IntegerOr(items.GetString(row, "PlayTime"), 0);
    rows.push_back(std::move(recording));
  }
  items.ClearFilter();
  // A recording that failed during the exam (reported then) travels with what it holds, or
  // stays out when nothing of it was written; it does not hold back the others.
  for (RecordingToCheck& recording : rows) {
    if (recording.file.empty()) continue;
    if (FailedRecordingCode(recording.file) != 0) {
      recording.size_checked = false;
      if (recording.local && FileSize(*recording.local) > kWavHeaderSize) {
        files_.push_back(*recording.local);
        ++expected_;
      }
    } else if (recording.local) {
      files_.push_back(*recording.local);
      ++expected_;
    }
  }
  auto work = work_;
  AudioTools* audio = &context_.audio;
  const int rate = input_.sample_rate;
  out.push_back(RunJob{Await(Step::kChecking), [work, audio, rate] {
                         work->checks = CheckRecordings(*audio, work->recordings, rate);
                         return Status<BoothErrc>{};
                       }});
}

void Packager::AfterChecks(FlowCommands& out) {
  const std::string& number = collect_number_;
  std::string failures;
  for (const RecordingToCheck& recording : work_->recordings) {
    if (recording.file.empty() || recording.size_checked) continue;
    if (!failures.empty()) failures += ";";
    failures += RecordingItemText(input_.items, recording.file) + " 录音错误 " +
                std::to_string(FailedRecordingCode(recording.file));
  }
  if (!failures.empty()) WriteMoreInf("Error", "RecordError", failures, out);
  // A recording below its size limit stops the packing here.
  if (work_->checks.size_failed) {
    out.push_back(ClearExamNumber{});
    out.push_back(LogLine{number + " 答案文件大小检测不能通过."});
    WriteMoreInf("Error", "CheckWaveSize", kSizeFailed, number, out);
    out.push_back(ReleaseInputLock{});
    StopWithBox(std::string(kSizeFailed), {CloseEndWindow{}}, out);
    return;
  }
  // Sound check.
  std::string results;
  int rows = 0;
  const auto& codes = work_->checks.sound_codes;
  const std::vector<std::size_t> recording_rows = [&] {
    input_.items.SetFilter("FileType=0");
    auto visible = input_.items.VisibleRows();
    input_.items.ClearFilter();
    return visible;
  }();
  for (std::size_t i = 0; i < work_->recordings.size(); ++i) {
    ++rows;
    if (i >= codes.size() || !codes[i]) continue;
    const int code = *codes[i];
    const std::string text = CheckCodeText(code);
    out.push_back(LogLine{text});
    if (code == kNoSound || code == kNoUsableSound) {
      const std::size_t row = recording_rows[i];
      problems_.push_back(work_->recordings[i].file + "[第" +
                          input_.items.GetString(row, "ItemID") + "大题第" +
                          input_.items.GetString(row, "SubItemID") + "小题](点击试听)");
    }
    if (!results.empty()) results += ",";
    results += text;
  }
  double rate = 0.5;
  try {
    rate = std::stod(input_.no_sound_rate);
  } catch (const std::exception&) {
    rate = 0.5;
  }
  if (static_cast<double>(problems_.size()) <= rate * rows) problems_.clear();
  WriteMoreInf("CheckWave", "WaveStr", results, out);
  // HTML answer pages.
  input_.items.SetFilter("FileType=7");
  for (std::size_t row : input_.items.VisibleRows()) {
    const std::string file = input_.items.GetString(row, "FilePath");
    if (file.empty()) continue;
    const std::string page = input_.folders.TempFolder() + file + ".w";
    const auto local = context_.drives.ToLocal(page);
    // A page whose save failed (a full disk) and left no file: its radio answers are in the
    // answer list and already with the console.
    const auto& failed = input_.failed_pages;
    if (local && !Exists(*local) &&
        std::find(failed.begin(), failed.end(), BaseName(file) + ".w") != failed.end()) {
      out.push_back(LogLine{"缺少文件：" + page + " "});
      continue;
    }
    if (local) {
      files_.push_back(*local);
      ++expected_;
    }
    out.push_back(LogLine{"添加文件：" + page + " "});
  }
  input_.items.ClearFilter();
  // Conversion to ".wov" on the worker; a recording that fails to convert travels as ".WAV".
  work_->wavs.clear();
  for (const fs::path& file : files_) {
    if (IsWav(file)) work_->wavs.push_back(file);
  }
  auto work = work_;
  AudioTools* audio = &context_.audio;
  out.push_back(RunJob{Await(Step::kConverting), [work, audio] {
                         work->forms.clear();
                         for (const fs::path& wav : work->wavs) {
                           work->forms.push_back(ConvertAnswer(*audio, wav));
                         }
                         return Status<BoothErrc>{};
                       }});
}

void Packager::AfterConversion(FlowCommands& out) {
  std::set<fs::path> keep;
  for (std::size_t i = 0; i < work_->wavs.size() && i < work_->forms.size(); ++i) {
    const fs::path& wav = work_->wavs[i];
    if (work_->forms[i] == AnswerForm::kWov) {
      files_.push_back(WovFor(wav));
      ++expected_;
    } else if (work_->forms[i] == AnswerForm::kWav) {
      keep.insert(wav);
    }
  }
  for (std::size_t i = files_.size(); i-- > 0;) {
    if (IsWav(files_[i]) && !keep.count(files_[i])) {
      files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(i));
      --expected_;
    }
  }
  // The archive, under a fresh password when answers are encrypted.
  password_.clear();
  package_id_.clear();
  if (input_.answer_encrypt) {
    const PackageId id = NewPackageId();
    package_id_ = id.id;
    password_ = id.password;
  }
  upload_number_ = ExamNumber();
  auto work = work_;
  out.push_back(RunJob{Await(Step::kZipping),
                       [work, package = package_, files = files_, password = password_] {
                         work->zip = WritePackage(package, files, password);
                         return Status<BoothErrc>{};
                       }});
}

void Packager::AfterZip(FlowCommands& out) {
  if (!work_->zip.error.empty()) out.push_back(LogLine{work_->zip.error});
  out.push_back(LogLine{"答案打包完毕!"});
  // The no-sound hint.
  if (!input_.system_test) {
    if (problems_.empty()) {
      out.push_back(HideCheckLabel{});
    } else {
      out.push_back(ReleaseInputLock{});
      out.push_back(ShowNoSoundHint{Await(Step::kNoSoundHint), problems_});
      return;
    }
  }
  StartVerify(out);
}

void Packager::StartVerify(FlowCommands& out) {
  PackageToCheck job;
  job.package = package_;
  job.files = files_;
  job.password = password_;
  job.encrypted = input_.answer_encrypt;
  job.package_id = package_id_;
  job.version = input_.version;
  job.added = work_->zip.added;
  job.expected = expected_;
  job.minimum_size = input_.check_zip_size;
  job.check_text = input_.check_text;
  job.exam_number = upload_number_;
  job.test_id = input_.qid;
  auto work = work_;
  out.push_back(RunJob{Await(Step::kVerifying), [work, job = std::move(job)] {
                         work->verdict = VerifyPackage(job);
                         return Status<BoothErrc>{};
                       }});
}

void Packager::AfterVerify(FlowCommands& out) {
  // The number the archive was packed for.
  const std::string& number = upload_number_;
  const PackageVerdict& verdict = work_->verdict;
  const std::string damaged = Fill("考生(%s)答案文件损坏, 请找监控老师处理!        ", number);
  switch (verdict.check) {
    case PackageCheck::kOk:
      break;
    case PackageCheck::kIncomplete: {
      out.push_back(LogLine{number + " 答案包不完整."});
      char text[256];
      std::snprintf(
          text, sizeof text,
          "考生答案包不完整, 禁止上传, 请找监控老师处理!  (实际答案文件数%d, 打包文件数%d )      ",
          expected_, work_->zip.added);
      Fail("NoSound", text, NumberAfterStop::kCleared, out);
      return;
    }
    case PackageCheck::kMissing:
      out.push_back(LogLine{number + " 答案包打包失败."});
      Fail("NoSound", "考生答案包打包失败,  请找监控老师处理!" + number, NumberAfterStop::kCleared,
           out);
      return;
    case PackageCheck::kTooSmall:
      out.push_back(LogLine{number + " 答案包大小检测不能通过."});
      Fail("NoSound", "答案包大小检测不能通过,  请找监控老师处理!        ",
           NumberAfterStop::kCleared, out);
      return;
    case PackageCheck::kDamaged:
      Fail("NoSound", damaged, NumberAfterStop::kKept, out);
      return;
    case PackageCheck::kUnreadable:
      out.push_back(LogLine{number + " 答案打包出错."});
      Fail("NoSound", damaged, NumberAfterStop::kCleared, out);
      return;
    case PackageCheck::kNotSigned:
      out.push_back(LogLine{number + " 答案签名失败."});
      Fail("NoSound", "考生答案签名失败,  请找监控老师处理!          ", NumberAfterStop::kCleared,
           out);
      return;
  }
  for (const std::string& line : verdict.log) out.push_back(LogLine{line});
  StartUpload(out);
}

void Packager::StartUpload(FlowCommands& out) {
  const std::string number = ExamNumber();
  // Tell the server an upload is coming.
  out.push_back(SetStateNumber{"5"});
  out.push_back(LogLine{number + " 等待上传答案."});
  Get(cmd::HttpCommandPath(cmd::HttpCommand::kUpload), {{"user", number}}, Step::kUploadNotice,
      out);
}

void Packager::AfterUploadNotice(FlowCommands& out) {
  // Uploads are staggered by the machine's address, so a full room does not upload at once.
  const UploadStagger stagger = context_.shared.Stagger();
  wait_ = StaggerSeconds(context_.shared.LocalAddress(), stagger.modulus, stagger.step);
  if (wait_ <= 0) {
    Upload(out);
    return;
  }
  Await(Step::kStaggering);
  next_tick_.reset();
  if (now_) next_tick_ = *now_ + kStaggerTick;
}

FlowCommands Packager::OnTick(BoothClock::TimePoint now) {
  FlowCommands out;
  now_ = now;
  if (step_ != Step::kStaggering) return out;
  // A stagger that began before any tick counts from the first one.
  if (!next_tick_) next_tick_ = now + kStaggerTick;
  if (now < *next_tick_) return out;
  next_tick_ = now + kStaggerTick;
  if (wait_ == 0) {
    Upload(out);
    return out;
  }
  if (wait_ % 10 != 0) {
    hint_ += ".";
  } else {
    hint_ = kLeaveHint;
  }
  out.push_back(SetEndHint{hint_});
  --wait_;
  return out;
}

void Packager::Upload(FlowCommands& out) {
  upload_number_ = ExamNumber();
  if (upload_number_.empty()) {
    step_ = Step::kIdle;
    out.push_back(ErrorBox("该考生已经被服务器初始化, 禁止上传答案！        "));
    return;
  }
  // Two tries to reach the server, then the package.
  attempt_ = 0;
  SendPackage(out);
}

void Packager::SendPackage(FlowCommands& out) {
  TransferRequest request;
  request.file = package_;
  if (input_.ftp) {
    request.kind = TransferRequest::Kind::kFtpStore;
    request.ftp_port = input_.ftp_port;
    request.remote_folder = "UploadDir";
    request.remote_name = upload_number_ + ".zip";
  } else {
    request.kind = TransferRequest::Kind::kPostFile;
    request.command = cmd::HttpCommandPath(cmd::HttpCommand::kUploadFile);
    request.query = {{"file", upload_number_ + ".zip"}};
  }
  out.push_back(StartTransfer{Await(Step::kUploading), std::move(request)});
}

void Packager::AfterSend(const HttpReply& reply, FlowCommands& out) {
  if (reply.ConnectFailed() && ++attempt_ < 2) {
    SendPackage(out);
    return;
  }
  if (reply.ok()) {
    Get(cmd::HttpCommandPath(cmd::HttpCommand::kUploadOver), {{"user", upload_number_}},
        Step::kUploadOver, out);
    return;
  }
  out.push_back(LogLine{reply.outcome.cause()});
  // A failed upload asks whether to try again, with the input lock released for the answer.
  out.push_back(ReleaseInputLock{});
  question_ = reply.ConnectFailed() ? "不能连接ftp服务器,  是否要再试一次?        "
                                    : "上传答案失败,  是否要再试一次?        ";
  out.push_back(ShowBox{question_, std::string(kCaptionError), MessageIcon::kError,
                        BoxButtons::kYesNo, Await(Step::kRetryQuestion)});
}

void Packager::Finish(FlowCommands& out) {
  Get(cmd::HttpCommandPath(cmd::HttpCommand::kOver), {{"user", ExamNumber()}}, Step::kOver, out);
}

void Packager::AfterOver(FlowCommands& out) {
  out.push_back(SetStateNumber{"6"});
  out.push_back(AnnounceUploaded{});
  out.push_back(ReleaseInputLock{});
  // The next candidate's login waits until the folder is gone, so it never loses files of
  // its own to this removal.
  const std::string temp = input_.folders.TempFolder();
  out.push_back(RunJob{Await(Step::kRemovingTemp), [drives = context_.drives, temp] {
                         try {
                           DeleteDirectory(LocalPath(drives, temp), drives);
                         } catch (const std::exception&) {
                           // A temporary folder that cannot be removed is left; the packing
                           // is already done.
                         }
                         return Status<BoothErrc>{};
                       }});
}

FlowCommands Packager::On(const FlowEvent& event) {
  if (const auto* tick = std::get_if<TickEvent>(&event)) return OnTick(tick->now);
  if (const auto* done = std::get_if<TransferDone>(&event)) {
    if (done->ticket != awaiting_) return {};
    return OnTransfer(done->reply);
  }
  if (const auto* job = std::get_if<JobDone>(&event)) {
    if (job->ticket != awaiting_) return {};
    return OnJob(job->outcome);
  }
  if (const auto* answer = std::get_if<WindowAnswered>(&event)) {
    if (answer->ticket != awaiting_) return {};
    return OnAnswer(answer->accepted);
  }
  // The upload's progress is not shown: the end window, not the status window, is up.
  return {};
}

FlowCommands Packager::OnTransfer(const HttpReply& reply) {
  FlowCommands out;
  switch (step_) {
    case Step::kListenAnswer:
      if (!reply.ok()) LogRequestFailure("/ListenAnswer", out);
      CollectChecks(out);
      break;
    case Step::kUploadNotice:
      if (!reply.ok()) LogRequestFailure("/Upload", out);
      AfterUploadNotice(out);
      break;
    case Step::kUploading:
      AfterSend(reply, out);
      break;
    case Step::kUploadOver:
      if (!reply.ok()) LogRequestFailure("/UploadOver", out);
      Finish(out);
      break;
    case Step::kOver:
      if (!reply.ok()) LogRequestFailure("/Over", out);
      AfterOver(out);
      break;
    default:
      break;
  }
  return out;
}

FlowCommands Packager::OnJob(const Status<BoothErrc>& outcome) {
  FlowCommands out;
  if (!outcome.ok()) out.push_back(LogLine{outcome.cause()});
  switch (step_) {
    case Step::kChecking:
      AfterChecks(out);
      break;
    case Step::kConverting:
      AfterConversion(out);
      break;
    case Step::kZipping:
      AfterZip(out);
      break;
    case Step::kVerifying:
      AfterVerify(out);
      break;
    case Step::kRemovingTemp:
      step_ = Step::kIdle;
      out.push_back(ResetToIdle{});
      break;
    default:
      break;
  }
  return out;
}

FlowCommands Packager::OnAnswer(bool accepted) {
  FlowCommands out;
  switch (step_) {
    case Step::kNoSoundHint:
      StartVerify(out);
      break;
    case Step::kStopBox:
      step_ = Step::kIdle;
      out = std::move(after_box_);
      after_box_.clear();
      break;
    case Step::kRetryQuestion:
      if (accepted) {
        out.push_back(LogLine{question_});
        Upload(out);
        break;
      }
      step_ = Step::kIdle;
      out.push_back(ClearExamNumber{});
      out.push_back(LogLine{std::string(kGivenUp)});
      out.push_back(ErrorBox(std::string(kGivenUp)));
      break;
    default:
      break;
  }
  return out;
}

}  // namespace lumora::booth
