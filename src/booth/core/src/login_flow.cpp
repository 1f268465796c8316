#include "lumora/booth/login_flow.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "lumora/archive/archive_error.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/booth/more_inf.h"
#include "lumora/booth/unfinished_exam.h"
#include "lumora/booth/work_folders.h"
#include "lumora/common/folder_ops.h"
#include "lumora/common/ini_file.h"
#include "lumora/datapacket/builtin_tables.h"
#include "lumora/protocol/http_command.h"
#include "lumora/security/test_package.h"

namespace lumora::booth {

namespace fs = std::filesystem;
namespace cmd = protocol;

namespace {

constexpr std::string_view kItemTableName = "Information.xml";
constexpr std::string_view kDecryptedName = "ZUKTemp";

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string Format(std::string_view pattern, std::string_view a) {
  std::string out(pattern);
  const auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, a);
  return out;
}

std::string FormatInt(std::string_view pattern, int value) {
  std::string out(pattern);
  const auto at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(value));
  return out;
}

// An exam number from the server names the candidate's folders and files: one that would
// climb out of them, or name a folder of its own, stops the login.
std::string UnsafeNumberMessage(std::string_view number) {
  return "服务器发来的考号 '" + std::string(number) + "' 不能用作文件名, 请找监考老师处理!   ";
}

std::string ItemTableMessage() {
  return Format("试题解压错误： 不能解压考生信息表文件'%s'  。", kItemTableName);
}

// The first entry of a ";"-joined list (the server sends lists when the booth may choose).
std::string FirstOf(const std::string& list) { return list.substr(0, list.find(';')); }

StartTransfer Get(Ticket ticket, cmd::HttpCommand command, QueryList query,
                  std::optional<fs::path> body_file = {}) {
  TransferRequest request;
  request.command = cmd::HttpCommandPath(command);
  request.query = std::move(query);
  request.file = std::move(body_file);
  return {ticket, std::move(request)};
}

}  // namespace

// What the decryption on the worker leaves for the flow.
struct LoginFlow::DecryptJob {
  int result = 0;
  std::string check_text;
  std::exception_ptr error;
};

// What the unpacking on the worker leaves for the flow.
struct LoginFlow::UnpackJob {
  enum class Outcome { kDone, kIncomplete, kNoItemTable, kNotIntact };
  Outcome outcome = Outcome::kDone;
  bool extracted = false;  // past the first extraction: the status text moves on
  std::optional<DataPacket> items;
  std::exception_ptr error;
};

LoginFlow::LoginFlow(BoothSession& session)
    : s_(session), poll_(session), restore_(session.services.audio) {}

LoginFlow::~LoginFlow() = default;

bool ParseServerTime(std::string_view text, std::tm& local) {
  int v[7];
  std::size_t pos = 0;
  for (int i = 0; i < 7; ++i) {
    const std::size_t dash = i < 6 ? text.find('-', pos) : text.size();
    if (dash == std::string_view::npos) return false;
    int64_t value = 0;
    if (!ParseIniInteger(text.substr(pos, dash - pos), value)) return false;
    v[i] = static_cast<int>(value);
    pos = dash + 1;
  }
  local = {};
  local.tm_year = v[0] - 1900;
  local.tm_mon = v[1] - 1;
  local.tm_wday = v[2];
  local.tm_mday = v[3];
  local.tm_hour = v[4];
  local.tm_min = v[5];
  local.tm_sec = v[6];
  return v[1] >= 1 && v[1] <= 12 && v[3] >= 1 && v[3] <= 31 && v[4] >= 0 && v[4] < 24 &&
         v[5] >= 0 && v[5] < 60 && v[6] >= 0 && v[6] < 61;
}

Ticket LoginFlow::Await(Step step) {
  step_ = step;
  return {FlowId::kLogin, ++ticket_step_};
}

bool LoginFlow::Awaited(const Ticket& ticket) const {
  return step_ != Step::kIdle && ticket.flow == FlowId::kLogin && ticket.step == ticket_step_;
}

LoginPhase LoginFlow::Phase() const {
  if (step_ == Step::kAwaitBroadcast) return LoginPhase::kAwaitBroadcast;
  if (poll_.Polling()) return LoginPhase::kPollingStart;
  return LoginPhase::kIdle;
}

void LoginFlow::Cancel() {
  step_ = Step::kIdle;
  ++ticket_step_;
  poll_.Cancel();
  free_user_.reset();
  retry_due_.reset();
  retrying_ = false;
  dkey_.clear();
  saved_.clear();
  restore_.Cancel();
  after_box_.clear();
}

std::string LoginFlow::FailureText(const std::exception& error, FlowCommands& out) {
  out.push_back(LogLine{error.what()});
  if (dynamic_cast<const BoothFailure*>(&error)) return error.what();
  // A library's own text is in English: the box says in Chinese what happened, the cause
  // follows for the proctor.
  return std::string("考试机发生错误, 请找监考老师处理!\n") + error.what();
}

void LoginFlow::Error(std::string_view text, FlowCommands& out, std::optional<Ticket> answer) {
  out.push_back(ShowBox{std::string(text), std::string(kCaptionError), MessageIcon::kError,
                        BoxButtons::kOk, answer});
}

void LoginFlow::ErrorThen(std::string_view text, FlowCommands then, FlowCommands& out) {
  if (then.empty()) {
    Error(text, out);
    return;
  }
  after_box_ = std::move(then);
  Error(text, out, Await(Step::kStopBox));
}

void LoginFlow::LogRequestFailure(std::string_view path, FlowCommands& out) {
  out.push_back(LogLine{RequestFailureLine(s_.ExamNumber(), path)});
}

void LoginFlow::Stop(std::string_view message, bool clear_number, bool enable_login,
                     bool release_lock, bool hide_status, FlowCommands& out) {
  step_ = Step::kIdle;
  ++ticket_step_;
  dkey_.clear();
  if (clear_number) s_.ClearExamNumber();
  if (release_lock) out.push_back(ReleaseInputLock{});
  FlowCommands after;
  if (enable_login) after.push_back(SetLoginEnabled{true});
  if (hide_status) after.push_back(HideStatusWindow{});
  if (message.empty()) {
    out.insert(out.end(), std::make_move_iterator(after.begin()),
               std::make_move_iterator(after.end()));
    return;
  }
  ErrorThen(message, std::move(after), out);
}

fs::path LoginFlow::PackagePath() const { return s_.Local(s_.folders.TestFolder() + s_.efile); }

FlowCommands LoginFlow::Login(std::string_view typed_number, BoothClock::TimePoint now) {
  FlowCommands out;
  login_time_ = now;
  after_box_.clear();
  // Preparation.
  out.push_back(SetLoginEnabled{false});
  step_ = Step::kIdle;
  ++ticket_step_;
  downloading_ = false;
  poll_.Cancel();
  s_.receiver.Reset();
  s_.shared.ClearExitFlags();
  // A candidate reset by "Shut*" never went back to idle: the new one's status records start
  // without that one's section, hint and result.
  s_.shared.SetTexts({});
  s_.shared.SetPauseCommand({});  // a pause of an earlier exam holds no new one
  s_.settings.check_size = 0;
  s_.settings.check_zip_size = 0;
  s_.settings.testing = false;
  s_.answers = EmptyAnswerListTable();
  s_.failed_recordings.clear();
  s_.failed_pages.clear();
  s_.first_exam_row = 0;
  saved_.clear();
  s_.log.TrimDebugLog();
  out.push_back(ReleaseInputLock{});
  typed_ = TrimText(typed_number);
  if (typed_.empty()) {
    ErrorThen("请输入 \"准考证号\"   ", {SetLoginEnabled{true}}, out);
    return out;
  }
  try {
    // The exam's answer reports (record-fail, listen answers) still go through the session's
    // own transfer.
    s_.http = s_.services.make_transfer(s_.TransferConfig());
  } catch (const std::exception& error) {
    Stop(FailureText(error, out), true, true, true, true, out);
    return out;
  }
  // Check.
  out.push_back(Get(Await(Step::kCheck), cmd::HttpCommand::kCheck, {{"user", typed_}}));
  return out;
}

FlowCommands LoginFlow::On(const FlowEvent& event) {
  if (const auto* tick = std::get_if<TickEvent>(&event)) return OnTick(tick->now);
  const Ticket ticket = std::visit(
      [](const auto& e) -> Ticket {
        if constexpr (requires { e.ticket; }) {
          return e.ticket;
        } else {
          return {};
        }
      },
      event);
  if (const auto* done = std::get_if<TransferDone>(&event);
      done && free_user_ && done->ticket == *free_user_) {
    return OnFreeUser(done->reply);
  }
  if (const auto* job = std::get_if<JobDone>(&event); job && job->ticket == unpack_ticket_) {
    unpack_ticket_.reset();
    s_.shared.SetUnpacking(false);
  }
  if (!Awaited(ticket)) return {};
  if (const auto* progress = std::get_if<TransferProgress>(&event)) {
    if (step_ != Step::kDownload && step_ != Step::kFtpDownload && step_ != Step::kRedownload)
      return {};
    return {ShowTransferProgress{progress->bytes, progress->total}};
  }
  return Continue(event);
}

FlowCommands LoginFlow::Continue(const FlowEvent& event) {
  FlowCommands out;
  try {
    Handle(event, out);
  } catch (const std::exception& error) {
    // A full or read-only work disk and the like: the candidate sees the cause and, before
    // the download, may retry at once.
    FlowCommands stop;
    const std::string text = FailureText(error, stop);
    if (downloading_) {
      Stop(text, true, false, true, false, stop);
    } else {
      Stop(text, true, true, true, true, stop);
    }
    out.insert(out.end(), std::make_move_iterator(stop.begin()),
               std::make_move_iterator(stop.end()));
  }
  return out;
}

void LoginFlow::Handle(const FlowEvent& event, FlowCommands& out) {
  const auto* done = std::get_if<TransferDone>(&event);
  const auto* answered = std::get_if<WindowAnswered>(&event);
  const bool job_done = std::holds_alternative<JobDone>(event);
  switch (step_) {
    case Step::kCheck:
      if (done) AfterCheck(done->reply, out);
      break;
    case Step::kUpgradeBox:
      if (answered) ChooseWorkDisk(out);
      break;
    case Step::kWorkDiskBox:
      if (answered) PrepareFolders(out);
      break;
    case Step::kImage:
      if (done) AfterImage(done->reply, out);
      break;
    case Step::kConfirm:
      if (!answered) break;
      if (!answered->accepted) {
        Stop({}, true, true, false, false, out);
        break;
      }
      // Login.
      out.push_back(Get(Await(Step::kLogin), cmd::HttpCommand::kLogin,
                        {{"user", s_.ExamNumber()}, {"ip", s_.shared.LocalAddress()}}));
      break;
    case Step::kLogin:
      if (done) AfterLogin(done->reply, out);
      break;
    case Step::kEquipmentCheck:
      if (!answered) break;
      if (!answered->accepted) {
        Stop({}, true, true, false, false, out);
        break;
      }
      Lock(out);
      break;
    case Step::kDownload:
    case Step::kFtpDownload:
    case Step::kRedownload:
      if (done) AfterDownload(done->reply, out);
      break;
    case Step::kDecrypt:
    case Step::kDecryptAgain:
      if (job_done) AfterDecrypt(out);
      break;
    case Step::kUnpack:
      if (job_done) AfterUnpack(out);
      break;
    case Step::kStopBox:
      if (!answered) break;
      step_ = Step::kIdle;
      ++ticket_step_;
      out.insert(out.end(), std::make_move_iterator(after_box_.begin()),
                 std::make_move_iterator(after_box_.end()));
      after_box_.clear();
      break;
    case Step::kIdle:
    case Step::kAwaitBroadcast:
    case Step::kRestore:  // its answers come through OnRestore
      break;
  }
}

void LoginFlow::AfterCheck(const HttpReply& reply, FlowCommands& out) {
  const std::string& host = s_.options.server.host;
  if (!reply.ok()) {
    LogRequestFailure("/Check", out);
    Stop("不能连接http服务器(checkUser) ,  " + host, true, true, false, false, out);
    return;
  }
  const CheckResult check = ApplyCheckReply(reply, s_.settings);
  s_.log.SetDebugFlag(s_.settings.debug ? "true" : "false");
  s_.shared.SetExamNumber(check.id);
  s_.name = check.name;
  if (check.id == cmd::kCheckStartedId) {
    Stop("已经开始考试,不允许再登陆!  " + typed_, true, true, false, false, out);
    return;
  }
  if (check.id.empty()) {
    Stop("准考证号输入有误  " + typed_, true, true, false, false, out);
    return;
  }
  if (!IsSafeOutsideName(check.id)) {
    Stop(UnsafeNumberMessage(check.id), true, true, false, false, out);
    return;
  }
  if (!check.status.empty()) {
    Stop("该考号已登陆！请找监考老师处理.   ", true, true, false, false, out);
    return;
  }
  // The local clock follows the server.
  std::tm local{};
  if (!check.server_time.empty() && ParseServerTime(check.server_time, local)) {
    out.push_back(SetLocalClock{local});
  }
  work_disk_setting_ = check.work_disk;
  // Version. A console that names no client version (a fresh one) asks for no upgrade: the
  // text would send the candidate to a browser's folder for nothing at every login.
  if (!TrimText(check.client_vision).empty() &&
      (check.client_vision.find(s_.version) == std::string::npos || s_.version.empty())) {
    out.push_back(ShowBox{
        "\n" + Format("由于自动升级失败，需要手动升级当前客户端版本到'%s' ", check.client_vision) +
            "\n\n" +
            "升级方法： 先关闭客户端(ie浏览器)，然后到目录'系统盘->Windows/Winnt->Downloaded "
            "Program Files'，" +
            "删除该目录下的 'KWQActiveX Control' "
            "文件后，打开客户端(ie浏览器)，连接服务器便可自动升级。",
        std::string(kCaptionInfo), MessageIcon::kInformation, BoxButtons::kOk,
        Await(Step::kUpgradeBox)});
    return;
  }
  ChooseWorkDisk(out);
}

void LoginFlow::ChooseWorkDisk(FlowCommands& out) {
  std::string disk(kSystemDrive);
  if (auto chosen = WorkDiskFromSetting(work_disk_setting_)) {
    if (s_.options.drives.Exists(*chosen)) {
      disk = *chosen;
    } else {
      std::string text = Format(
          "服务器制定目录不存在'%s' , 客户机将指定到系统盘下'%s' . 请检查服务器设置 .", *chosen);
      text = Format(text, kSystemDrive);
      s_.folders.work_disk = disk;
      Error(text, out, Await(Step::kWorkDiskBox));
      return;
    }
  }
  s_.folders.work_disk = disk;
  PrepareFolders(out);
}

void LoginFlow::PrepareFolders(FlowCommands& out) {
  const std::string disk = s_.folders.work_disk;
  s_.shared.SetWorkDisk(disk);
  s_.log.SetWorkDisk(disk);
  // Folders. An exam that never finished left answers in the temp folder, which is emptied
  // next: they are kept first.
  if (auto kept = KeepUnfinishedAnswers(s_.options.drives, s_.folders, KeptStamp())) {
    try {
      s_.log.Notice(KeptAnswersLine(*kept));
    } catch (const std::exception&) {
      // A log that cannot be written never stops the login.
    }
  }
  number_ = s_.ExamNumber();
  PrepareWorkFolders(s_.options.drives, s_.folders, number_);
  // Photo.
  s_.photo = s_.folders.TempFolder() + number_ + ".jpg";
  out.push_back(
      Get(Await(Step::kImage), cmd::HttpCommand::kImage, {{"user", number_}}, s_.Local(s_.photo)));
}

void LoginFlow::AfterImage(const HttpReply& reply, FlowCommands& out) {
  if (!reply.ok()) {
    LogRequestFailure("/Image", out);
    Stop("不能连接http服务器(getImage),   " + s_.options.server.host, true, true, false, false,
         out);
    return;
  }
  // Confirmation.
  if (s_.shared.ExitRequested()) {
    Stop({}, true, true, false, false, out);
    return;
  }
  out.push_back(ConfirmExamNumber{Await(Step::kConfirm), number_, s_.name, s_.photo,
                                  s_.system_test ? typed_ : ""});
}

void LoginFlow::AfterLogin(const HttpReply& reply, FlowCommands& out) {
  const std::string& host = s_.options.server.host;
  LoginResult login;
  if (reply.ok()) login = ApplyLoginReply(reply, s_.settings);
  if (!reply.ok()) {
    LogRequestFailure("/login", out);
    Stop("不能连接http服务器(userLogin)" + host +
             "\r\n  错位代码:" + std::to_string(login.fields_read),
         true, true, false, false, out);
    return;
  }
  s_.shared.SetExamNumber(login.id);
  s_.shared.SetAllServerResponse(s_.settings.all_server_response);
  s_.name = login.name;
  s_.efile = FirstOf(login.efile);
  s_.qid = FirstOf(login.qid);
  dkey_ = FirstOf(login.dkey);
  saved_ = login.saved_answers;
  if (login.id.empty()) {
    Stop("准考证号输入有误   ", false, true, false, false, out);
    return;
  }
  if (!IsSafeOutsideName(login.id)) {
    Stop(UnsafeNumberMessage(login.id), true, true, false, false, out);
    return;
  }
  if (!login.status.empty()) {
    Stop("该考号已登陆！请找监考老师处理.   ", true, false, false, false, out);
    return;
  }
  // The file name comes from the network: it must name a file inside the test folder.
  if (!IsSafeOutsideName(s_.efile)) {
    Stop("不能确定试题文件名称   ", true, true, false, false, out);
    return;
  }
  number_ = login.id;
  const std::string& number = number_;
  s_.shared.SetEFile(s_.efile);
  out.push_back(SetStateNumber{"1"});
  s_.receiver.Start(s_.settings.udp_send_tq, s_.Local(s_.folders.TestFolder()),
                    s_.settings.rewrite);
  out.push_back(LogLine{"-----" + number + " 登陆系统-----"});
  MoreInf more(s_.Local(s_.folders.TempFolder() + std::string(kMoreInfName)),
               s_.Local(s_.folders.CandidateFolder(number) + std::string(kMoreInfName)));
  more.WriteUserInf(s_.efile, number, s_.check_key, false);
  // Equipment check and lock.
  if (s_.shared.ExitRequested()) {
    Stop({}, true, true, false, false, out);
    return;
  }
  if (!s_.settings.testing) {
    out.push_back(RunEquipmentCheck{Await(Step::kEquipmentCheck), s_.folders.TempFolder()});
    return;
  }
  Lock(out);
}

void LoginFlow::Lock(FlowCommands& out) {
  out.push_back(EngageInputLock{});
  out.push_back(SetStateNumber{"2"});
  out.push_back(ShowStatusWindow{number_, s_.name});
  out.push_back(SetStatusText{"正在下载试题."});
  if (s_.settings.udp_send_tq) {
    s_.receiver.ClearReceivedCount();
    window_start_ = Now();
    Await(Step::kAwaitBroadcast);
    return;
  }
  s_.receiver.Stop();
  Download(out);
}

FlowCommands LoginFlow::OnTick(BoothClock::TimePoint now) {
  last_tick_ = now;
  FlowCommands out;
  if (retry_due_ && now >= *retry_due_ && !free_user_) {
    retry_due_.reset();
    out = AutoLogin(now);
    retrying_ = true;
  }
  if (step_ != Step::kAwaitBroadcast || now - window_start_ < kBroadcastQuietWindow) return out;
  if (s_.receiver.ReceivedCount() != 0) {
    s_.receiver.ClearReceivedCount();
    window_start_ = now;
    return out;
  }
  s_.receiver.Stop();
  try {
    Download(out);
  } catch (const std::exception& error) {
    Stop(FailureText(error, out), true, false, true, false, out);
  }
  return out;
}

void LoginFlow::Download(FlowCommands& out) {
  downloading_ = true;
  // Download the test package unless the one already here is this test's and no fresh copy
  // is asked for.
  out.push_back(SetStatusText{"正在下载试题.."});
  const fs::path package = PackagePath();
  if (Exists(package)) {
    if (CheckTestPackageId(package, s_.qid) < 1 || s_.settings.rewrite) {
      std::error_code ec;
      fs::remove(package, ec);
    } else {
      Decrypt(out);
      return;
    }
  }
  DownloadOnce(false, out);
}

void LoginFlow::DownloadOnce(bool force_http, FlowCommands& out) {
  const std::string number = s_.ExamNumber();
  if (force_http || !s_.FtpMode()) {
    out.push_back(Get(Await(force_http ? Step::kRedownload : Step::kDownload),
                      cmd::HttpCommand::kTestFile, {{"file", s_.efile}, {"user", number}},
                      PackagePath()));
    return;
  }
  TransferRequest request;
  request.kind = TransferRequest::Kind::kFtpRetrieve;
  request.file = PackagePath();
  request.ftp_port = s_.FtpPort();
  request.remote_name = s_.efile + "&" + number;
  out.push_back(StartTransfer{Await(Step::kFtpDownload), std::move(request)});
}

void LoginFlow::AfterDownload(const HttpReply& reply, FlowCommands& out) {
  const std::string& host = s_.options.server.host;
  const bool again = step_ == Step::kRedownload;
  if (step_ == Step::kFtpDownload) {
    out.push_back(SetStatusText{"正在下载试题..."});
    if (!reply.ok()) {
      out.push_back(LogLine{reply.outcome.cause()});
      Stop("不能连接服务器(ftp://" + host + std::to_string(s_.FtpPort()), true, true, true, true,
           out);
      return;
    }
  } else if (!reply.ok()) {
    LogRequestFailure("/TestFile", out);
    Stop("不能连接服务器(http://" + host +
             std::to_string(PortNumber(s_.options.server.http_port, 80)),
         true, true, true, true, out);
    return;
  }
  if (again) {
    Await(Step::kDecryptAgain);
    RunDecryptJob(out);
    return;
  }
  Decrypt(out);
}

void LoginFlow::Decrypt(FlowCommands& out) {
  // Decrypt and verify.
  out.push_back(SetStatusText{"正在装载试题...."});
  Await(Step::kDecrypt);
  RunDecryptJob(out);
}

void LoginFlow::RunDecryptJob(FlowCommands& out) {
  decrypt_ = std::make_shared<DecryptJob>();
  decrypt_->check_text = s_.check_text;
  const fs::path package = PackagePath();
  const fs::path archive = package.parent_path() / std::string(kDecryptedName);
  out.push_back(RunJob{{FlowId::kLogin, ticket_step_},
                       [job = decrypt_, package, archive, key = dkey_]() -> Status<BoothErrc> {
                         try {
                           job->result =
                               DecryptTestPackage(package, archive, key, &job->check_text);
                         } catch (...) {
                           job->error = std::current_exception();
                         }
                         return {};
                       }});
}

void LoginFlow::AfterDecrypt(FlowCommands& out) {
  const auto job = std::move(decrypt_);
  if (job->error) std::rethrow_exception(job->error);
  s_.check_text = job->check_text;
  if (job->result < 1 && step_ == Step::kDecrypt) {
    DownloadOnce(true, out);
    return;
  }
  dkey_.clear();  // kept only for the login
  if (job->result < 1) {
    Stop(FormatInt("试题解密失败(Http下载)!  错误代码 %d .       ", job->result), true, false, true,
         false, out);
    return;
  }
  Unpack(out);
}

void LoginFlow::Unpack(FlowCommands& out) {
  const std::string temp_folder = s_.folders.TempFolder();
  const fs::path temp = s_.Local(temp_folder);
  const fs::path archive = s_.Local(s_.folders.TestFolder() + std::string(kDecryptedName));
  const fs::path table = s_.Local(temp_folder + std::string(kItemTableName));
  unpack_ = std::make_shared<UnpackJob>();
  const Ticket ticket = Await(Step::kUnpack);
  unpack_ticket_ = ticket;
  // A shutdown waits until the unpacking is over.
  s_.shared.SetUnpacking(true);
  out.push_back(RunJob{ticket,
                       [job = unpack_, drives = s_.options.drives, temp_folder, temp, archive,
                        table]() -> Status<BoothErrc> {
                         try {
                           UnpackTest(drives, temp_folder, temp, archive, table, *job);
                         } catch (...) {
                           job->error = std::current_exception();
                         }
                         return {};
                       }});
}

void LoginFlow::AfterUnpack(FlowCommands& out) {
  const auto job = std::move(unpack_);
  if (job->extracted) out.push_back(SetStatusText{"正在下载试题....."});
  if (job->items) {
    s_.items = std::move(*job->items);
    s_.items.ClearFilter();
  }
  if (job->error) std::rethrow_exception(job->error);
  switch (job->outcome) {
    case UnpackJob::Outcome::kIncomplete:
      Stop("试题解压不完整", false, false, true, false, out);
      return;
    case UnpackJob::Outcome::kNoItemTable:
      Stop(ItemTableMessage(), true, false, true, false, out);
      return;
    case UnpackJob::Outcome::kNotIntact:
      Stop("试题解压错误： 完整性验证不能通过。", true, false, true, false, out);
      return;
    case UnpackJob::Outcome::kDone:
      break;
  }
  Restore(out);
}

void LoginFlow::Restore(FlowCommands& out) {
  step_ = Step::kRestore;
  ++ticket_step_;
  if (!saved_.empty()) {
    out.push_back(LogLine{"续考: 服务器存有 " + std::to_string(saved_.size()) + " 个答案"});
  }
  FlowCommands fetch = restore_.Begin(number_, std::move(saved_), s_.Local(s_.folders.TempFolder()),
                                      s_.Local(s_.folders.CandidateFolder(number_)));
  saved_.clear();
  out.insert(out.end(), std::make_move_iterator(fetch.begin()),
             std::make_move_iterator(fetch.end()));
  if (restore_.Done()) AfterRestore(out);
}

FlowCommands LoginFlow::OnRestore(const FlowEvent& event) {
  if (step_ != Step::kRestore) return {};
  FlowCommands out = restore_.On(event);
  if (restore_.Done()) AfterRestore(out);
  return out;
}

void LoginFlow::AfterRestore(FlowCommands& out) {
  if (!restore_.Restored().empty()) {
    // The exam goes on after the answers that came back.
    s_.first_exam_row = ContinuationStartRow(ExamRows(s_.items, false, 0), restore_.Restored());
    out.push_back(LogLine{"续考: 取回 " + std::to_string(restore_.Restored().size()) +
                          " 个答案, 从第 " + std::to_string(s_.first_exam_row + 1) + " 行开始"});
  }
  step_ = Step::kIdle;
  ++ticket_step_;
  FlowCommands begun = poll_.Begin(Now());
  out.insert(out.end(), std::make_move_iterator(begun.begin()),
             std::make_move_iterator(begun.end()));
}

void LoginFlow::UnpackTest(const DriveMap& drives, const std::string& temp_folder,
                           const fs::path& temp, const fs::path& archive, const fs::path& table,
                           UnpackJob& job) {
  using Outcome = UnpackJob::Outcome;
  try {
    // Unpack, once more when the count differs.
    ZipReader reader(archive);
    const int listed = static_cast<int>(reader.Entries().size());
    int extracted = reader.ExtractAll(temp).extracted;
    if (extracted != listed && listed > 0) extracted = reader.ExtractAll(temp).extracted;
    if (extracted != listed) {
      job.outcome = Outcome::kIncomplete;
      return;
    }
    job.extracted = true;
    // The item table.
    if (!Exists(table) &&
        reader.ExtractSelected(temp, {std::string(kItemTableName)}, NameCase::kIgnoreCase)
                .extracted == 0) {
      job.outcome = Outcome::kNoItemTable;
      return;
    }
    // Every media file present.
    try {
      job.items = DataPacket::LoadFromFile(table);
    } catch (const std::exception&) {
      job.outcome = Outcome::kNoItemTable;
      return;
    }
    DataPacket& items = *job.items;
    items.ClearFilter();
    std::vector<std::string> missing;
    for (std::size_t row = 0; row < items.RowCount(); ++row) {
      const std::string type = TrimText(items.GetString(row, "FileType"));
      if (type != "1" && type != "2" && type != "3" && type != "4") continue;
      const std::string file = items.GetString(row, "FilePath");
      const auto local = drives.ToLocal(temp_folder + file);
      if (!local || !IsInsideFolder(temp, *local) || !Exists(*local)) missing.push_back(file);
    }
    for (const std::string& file : missing) {
      const auto local = drives.ToLocal(temp_folder + file);
      if (!local || !IsInsideFolder(temp, *local) ||
          reader.ExtractSelected(temp, {file}, NameCase::kIgnoreCase).extracted == 0) {
        job.outcome = Outcome::kNotIntact;
        return;
      }
    }
  } catch (const ArchiveError&) {
    // A damaged archive cannot be listed or read.
    job.outcome = Outcome::kIncomplete;
    return;
  }
  // The decrypted archive is not left on the candidate's disk.
  std::error_code ec;
  fs::remove(archive, ec);
}

FlowCommands LoginFlow::AutoLogin(BoothClock::TimePoint now) {
  attempt_time_ = now;
  free_user_ = Ticket{FlowId::kLogin, --free_user_step_};
  retrying_ = false;
  return {Get(*free_user_, cmd::HttpCommand::kFreeUser, {})};
}

void LoginFlow::RetryAutoLogin(BoothClock::TimePoint from) { retry_due_ = from + kAutoLoginRetry; }

FlowCommands LoginFlow::OnFreeUser(const HttpReply& reply) {
  free_user_.reset();
  const bool retrying = retrying_;
  retrying_ = false;
  FlowCommands out;
  const std::string number = reply.ok() ? reply.Field(cmd::header::kFreeUserId) : "";
  if (reply.ok()) out.push_back(SetExamNumberField{number});
  if (!reply.ok() || TrimText(number).empty()) {
    if (retrying) retry_due_ = attempt_time_ + kAutoLoginRetry;
    return out;
  }
  s_.system_test = true;
  FlowCommands login = Login(number, std::max(attempt_time_, last_tick_));
  out.insert(out.end(), std::make_move_iterator(login.begin()),
             std::make_move_iterator(login.end()));
  return out;
}

}  // namespace lumora::booth
