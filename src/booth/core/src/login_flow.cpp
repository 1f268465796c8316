#include "lumora/booth/login_flow.h"

#include <cstdio>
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
using namespace std::chrono_literals;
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

// The first entry of a ";"-joined list (the server sends lists when the booth may choose).
std::string FirstOf(const std::string& list) { return list.substr(0, list.find(';')); }

}  // namespace

std::string LoginFlow::FailureText(const std::exception& error) {
  s_.Log(error.what());
  if (dynamic_cast<const BoothFailure*>(&error)) return error.what();
  // A library's own text is in English: the box says in Chinese what happened, the cause
  // follows for the proctor.
  return std::string("考试机发生错误, 请找监考老师处理!\n") + error.what();
}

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

void LoginFlow::Stop(std::string_view message, bool clear_number, bool enable_login,
                     bool release_lock, bool hide_status) {
  phase_ = LoginPhase::kIdle;
  if (clear_number) s_.ClearExamNumber();
  if (release_lock && s_.services.platform.InputLockEngaged()) {
    s_.services.platform.ReleaseInputLock();
  }
  if (!message.empty()) s_.Error(message);
  if (enable_login) s_.services.windows.SetLoginEnabled(true);
  if (hide_status) s_.services.windows.HideStatus();
}

void LoginFlow::Login(std::string_view typed_number) {
  auto& windows = s_.services.windows;
  // Preparation.
  windows.SetLoginEnabled(false);
  phase_ = LoginPhase::kIdle;
  s_.receiver.Reset();
  s_.start_seen = false;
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
  s_.log.TrimDebugLog();
  if (s_.services.platform.InputLockEngaged()) s_.services.platform.ReleaseInputLock();
  const std::string typed = TrimText(typed_number);
  if (typed.empty()) {
    s_.Error("请输入 \"准考证号\"   ");
    windows.SetLoginEnabled(true);
    return;
  }
  try {
    if (!Check(typed)) return;
    if (!DoLogin()) return;
  } catch (const std::exception& error) {
    // A full or read-only work disk and the like: the candidate sees the cause and may retry.
    Stop(FailureText(error), true, true, true, true);
  }
}

bool LoginFlow::Check(const std::string& typed) {
  auto& windows = s_.services.windows;
  const std::string& host = s_.options.server.host;
  // Check.
  s_.http = s_.services.make_transfer(s_.TransferConfig());
  const HttpReply reply =
      s_.http->Get(cmd::HttpCommandPath(cmd::HttpCommand::kCheck), {{"user", typed}});
  if (!reply.ok()) {
    s_.LogRequestFailure("/Check");
    Stop("不能连接http服务器(checkUser) ,  " + host, true, true, false, false);
    return false;
  }
  const CheckResult check = ApplyCheckReply(reply, s_.settings);
  s_.log.SetDebugFlag(s_.settings.debug ? "true" : "false");
  s_.shared.SetExamNumber(check.id);
  s_.name = check.name;
  if (check.id == cmd::kCheckStartedId) {
    Stop("已经开始考试,不允许再登陆!  " + typed, true, true, false, false);
    return false;
  }
  if (check.id.empty()) {
    Stop("准考证号输入有误  " + typed, true, true, false, false);
    return false;
  }
  if (!IsSafeOutsideName(check.id)) {
    Stop(UnsafeNumberMessage(check.id), true, true, false, false);
    return false;
  }
  if (!check.status.empty()) {
    Stop("该考号已登陆！请找监考老师处理.   ", true, true, false, false);
    return false;
  }
  if (!ApplyCheckSettings(check)) return false;
  // Photo.
  const std::string number = s_.ExamNumber();
  s_.photo = s_.folders.TempFolder() + number + ".jpg";
  const fs::path photo = s_.Local(s_.photo);
  const HttpReply image =
      s_.http->Get(cmd::HttpCommandPath(cmd::HttpCommand::kImage), {{"user", number}}, &photo);
  if (!image.ok()) {
    s_.LogRequestFailure("/Image");
    Stop("不能连接http服务器(getImage),   " + host, true, true, false, false);
    return false;
  }
  // Confirmation.
  if (s_.shared.ExitRequested()) {
    Stop({}, true, true, false, false);
    return false;
  }
  if (!windows.ConfirmExamNumber(number, s_.name, s_.photo, s_.system_test ? typed : "")) {
    Stop({}, true, true, false, false);
    return false;
  }
  return true;
}

bool LoginFlow::ApplyCheckSettings(const CheckResult& check) {
  auto& windows = s_.services.windows;
  // The local clock follows the server.
  std::tm local{};
  if (!check.server_time.empty() && ParseServerTime(check.server_time, local)) {
    s_.services.platform.SetLocalClock(local);
  }
  // Version. A console that names no client version (a fresh one) asks for no upgrade: the
  // text would send the candidate to a browser's folder for nothing at every login.
  if (!TrimText(check.client_vision).empty() &&
      (check.client_vision.find(s_.version) == std::string::npos || s_.version.empty())) {
    windows.ShowMessage(
        "\n" + Format("由于自动升级失败，需要手动升级当前客户端版本到'%s' ", check.client_vision) +
            "\n\n" +
            "升级方法： 先关闭客户端(ie浏览器)，然后到目录'系统盘->Windows/Winnt->Downloaded "
            "Program Files'，" +
            "删除该目录下的 'KWQActiveX Control' "
            "文件后，打开客户端(ie浏览器)，连接服务器便可自动升级。",
        kCaptionInfo, MessageIcon::kInformation);
  }
  // Work disk.
  std::string disk(kSystemDrive);
  if (auto chosen = WorkDiskFromSetting(check.work_disk)) {
    if (s_.options.drives.Exists(*chosen)) {
      disk = *chosen;
    } else {
      std::string text = Format(
          "服务器制定目录不存在'%s' , 客户机将指定到系统盘下'%s' . 请检查服务器设置 .", *chosen);
      text = Format(text, kSystemDrive);
      s_.Error(text);
    }
  }
  s_.folders.work_disk = disk;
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
  PrepareWorkFolders(s_.options.drives, s_.folders, s_.ExamNumber());
  return true;
}

bool LoginFlow::DoLogin() {
  auto& windows = s_.services.windows;
  const std::string host = s_.options.server.host;
  std::string number = s_.ExamNumber();
  // Login.
  const HttpReply reply = s_.http->Get(cmd::HttpCommandPath(cmd::HttpCommand::kLogin),
                                       {{"user", number}, {"ip", s_.shared.LocalAddress()}});
  LoginResult login;
  if (reply.ok()) login = ApplyLoginReply(reply, s_.settings);
  if (!reply.ok()) {
    s_.LogRequestFailure("/login");
    Stop("不能连接http服务器(userLogin)" + host +
             "\r\n  错位代码:" + std::to_string(login.fields_read),
         true, true, false, false);
    return false;
  }
  s_.shared.SetExamNumber(login.id);
  s_.shared.SetAllServerResponse(s_.settings.all_server_response);
  s_.name = login.name;
  s_.efile = FirstOf(login.efile);
  s_.qid = FirstOf(login.qid);
  dkey_ = FirstOf(login.dkey);
  if (login.id.empty()) {
    Stop("准考证号输入有误   ", false, true, false, false);
    return false;
  }
  if (!IsSafeOutsideName(login.id)) {
    Stop(UnsafeNumberMessage(login.id), true, true, false, false);
    return false;
  }
  if (!login.status.empty()) {
    Stop("该考号已登陆！请找监考老师处理.   ", true, false, false, false);
    return false;
  }
  // The file name comes from the network: it must name a file inside the test folder.
  if (!IsSafeOutsideName(s_.efile)) {
    Stop("不能确定试题文件名称   ", true, true, false, false);
    return false;
  }
  number = login.id;
  s_.shared.SetEFile(s_.efile);
  s_.SetState("1");
  s_.receiver.Start(s_.settings.udp_send_tq, s_.Local(s_.folders.TestFolder()),
                    s_.settings.rewrite);
  s_.Log("-----" + number + " 登陆系统-----");
  MoreInf more(s_.Local(s_.folders.TempFolder() + std::string(kMoreInfName)),
               s_.Local(s_.folders.CandidateFolder(number) + std::string(kMoreInfName)));
  more.WriteUserInf(s_.efile, number, s_.check_key, false);
  // Equipment check and lock.
  if (s_.shared.ExitRequested()) {
    Stop({}, true, true, false, false);
    return false;
  }
  if (!s_.settings.testing && !windows.RunEquipmentCheck(s_.folders.TempFolder())) {
    Stop({}, true, true, false, false);
    return false;
  }
  s_.services.platform.EngageInputLock();
  s_.SetState("2");
  windows.ShowStatus(number, s_.name);
  windows.SetStatusText("正在下载试题.");
  if (s_.settings.udp_send_tq) {
    s_.receiver.ClearReceivedCount();
    window_start_ = s_.services.clock.Now();
    phase_ = LoginPhase::kAwaitBroadcast;
    return true;
  }
  s_.receiver.Stop();
  ContinueAfterBroadcast();
  return true;
}

void LoginFlow::ContinueAfterBroadcast() {
  try {
    if (!Download()) return;
    if (!Unpack()) return;
    WaitForStart();
  } catch (const std::exception& error) {
    Stop(FailureText(error), true, false, true, false);
  }
}

bool LoginFlow::DownloadOnce(bool force_http) {
  const std::string number = s_.ExamNumber();
  const std::string host = s_.options.server.host;
  const fs::path package = s_.Local(s_.folders.TestFolder() + s_.efile);
  if (force_http || !s_.FtpMode()) {
    const HttpReply reply = s_.http->Get(cmd::HttpCommandPath(cmd::HttpCommand::kTestFile),
                                         {{"file", s_.efile}, {"user", number}}, &package);
    if (!reply.ok()) {
      s_.LogRequestFailure("/TestFile");
      Stop("不能连接服务器(http://" + host +
               std::to_string(PortNumber(s_.options.server.http_port, 80)),
           true, true, true, true);
      return false;
    }
    return true;
  }
  auto ftp = s_.services.make_transfer(s_.TransferConfig());
  const HttpReply reply = ftp->FtpRetrieve(s_.FtpPort(), s_.efile + "&" + number, package);
  s_.services.windows.SetStatusText("正在下载试题...");
  if (!reply.ok()) {
    s_.Log(reply.outcome.cause());
    Stop("不能连接服务器(ftp://" + host + std::to_string(s_.FtpPort()), true, true, true, true);
    return false;
  }
  return true;
}

bool LoginFlow::Download() {
  auto& windows = s_.services.windows;
  // Download the test package unless the one already here is this test's and no fresh copy is asked
  // for.
  windows.SetStatusText("正在下载试题..");
  const fs::path package = s_.Local(s_.folders.TestFolder() + s_.efile);
  bool need = true;
  if (Exists(package)) {
    if (CheckTestPackageId(package, s_.qid) < 1 || s_.settings.rewrite) {
      std::error_code ec;
      fs::remove(package, ec);
    } else {
      need = false;
    }
  }
  if (need && !DownloadOnce(false)) return false;
  // Decrypt and verify.
  windows.SetStatusText("正在装载试题....");
  const fs::path archive = package.parent_path() / std::string(kDecryptedName);
  s_.services.clock.Sleep(100ms);
  int result = DecryptTestPackage(package, archive, dkey_, &s_.check_text);
  if (result < 1) {
    if (!DownloadOnce(true)) return false;
    s_.services.clock.Sleep(100ms);
    result = DecryptTestPackage(package, archive, dkey_, &s_.check_text);
  }
  dkey_.clear();  // kept only for the login
  if (result < 1) {
    Stop(FormatInt("试题解密失败(Http下载)!  错误代码 %d .       ", result), true, false, true,
         false);
    return false;
  }
  return true;
}

bool LoginFlow::Unpack() {
  auto& windows = s_.services.windows;
  const fs::path temp = s_.Local(s_.folders.TempFolder());
  const fs::path archive = s_.Local(s_.folders.TestFolder() + std::string(kDecryptedName));
  struct UnpackMark {
    BoothShared& shared;
    explicit UnpackMark(BoothShared& s) : shared(s) { shared.SetUnpacking(true); }
    ~UnpackMark() { shared.SetUnpacking(false); }
  } mark(s_.shared);
  // Unpack, once more when the count differs.
  try {
    ZipReader reader(archive);
    const int listed = static_cast<int>(reader.Entries().size());
    int extracted = reader.ExtractAll(temp).extracted;
    if (extracted != listed && listed > 0) extracted = reader.ExtractAll(temp).extracted;
    if (extracted != listed) {
      Stop("试题解压不完整", false, false, true, false);
      return false;
    }
    // The item table.
    const fs::path table = s_.Local(s_.folders.TempFolder() + std::string(kItemTableName));
    if (!Exists(table)) {
      windows.SetStatusText("正在下载试题.....");
      if (reader.ExtractSelected(temp, {std::string(kItemTableName)}, NameCase::kIgnoreCase)
              .extracted == 0) {
        Stop(Format("试题解压错误： 不能解压考生信息表文件'%s'  。", kItemTableName), true, false,
             true, false);
        return false;
      }
    } else {
      windows.SetStatusText("正在下载试题.....");
    }
    // Every media file present.
    try {
      s_.items =
          DataPacket::LoadFromFile(s_.Local(s_.folders.TempFolder() + std::string(kItemTableName)));
    } catch (const std::exception&) {
      Stop(Format("试题解压错误： 不能解压考生信息表文件'%s'  。", kItemTableName), true, false,
           true, false);
      return false;
    }
    s_.items.ClearFilter();
    std::vector<std::string> missing;
    for (std::size_t row = 0; row < s_.items.RowCount(); ++row) {
      const std::string type = TrimText(s_.items.GetString(row, "FileType"));
      if (type != "1" && type != "2" && type != "3" && type != "4") continue;
      const std::string file = s_.items.GetString(row, "FilePath");
      const auto local = s_.options.drives.ToLocal(s_.folders.TempFolder() + file);
      if (!local || !IsInsideFolder(temp, *local) || !Exists(*local)) missing.push_back(file);
    }
    for (const std::string& file : missing) {
      const auto local = s_.options.drives.ToLocal(s_.folders.TempFolder() + file);
      if (!local || !IsInsideFolder(temp, *local) ||
          reader.ExtractSelected(temp, {file}, NameCase::kIgnoreCase).extracted == 0) {
        Stop("试题解压错误： 完整性验证不能通过。", true, false, true, false);
        return false;
      }
    }
  } catch (const ArchiveError&) {
    // A damaged archive cannot be listed or read.
    Stop("试题解压不完整", false, false, true, false);
    return false;
  }
  // The decrypted archive is not left on the candidate's disk.
  std::error_code ec;
  fs::remove(archive, ec);
  return true;
}

void LoginFlow::WaitForStart() {
  s_.SetState("3");
  s_.services.windows.SetStatusText("请等待监考老师下达开考指令...");
  if (!s_.http->Get(cmd::HttpCommandPath(cmd::HttpCommand::kWait), {{"user", s_.ExamNumber()}})
           .ok()) {
    s_.LogRequestFailure("/Wait");
  }
  phase_ = LoginPhase::kPollingStart;
  next_poll_ = s_.services.clock.Now() + kStartPollInterval;
}

TickResult LoginFlow::OnTick() {
  // The window thread goes on with its timers while a request of this tick runs (and while
  // its countdown shows): a tick that comes meanwhile waits for the step under way.
  if (in_tick_) return TickResult::kNothing;
  struct InTick {
    bool& flag;
    explicit InTick(bool& f) : flag(f) { flag = true; }
    ~InTick() { flag = false; }
  } in_tick(in_tick_);
  const auto now = s_.services.clock.Now();
  if (phase_ == LoginPhase::kAwaitBroadcast) {
    if (now - window_start_ < kBroadcastQuietWindow) return TickResult::kNothing;
    if (s_.receiver.ReceivedCount() != 0) {
      s_.receiver.ClearReceivedCount();
      window_start_ = now;
      return TickResult::kNothing;
    }
    s_.receiver.Stop();
    phase_ = LoginPhase::kIdle;
    ContinueAfterBroadcast();
    return TickResult::kNothing;
  }
  if (phase_ != LoginPhase::kPollingStart || now < next_poll_) return TickResult::kNothing;
  next_poll_ = now + kStartPollInterval;
  auto& windows = s_.services.windows;
  if (!s_.start_seen) {
    windows.RaiseStatus();
    const HttpReply reply = s_.http->Get(cmd::HttpCommandPath(cmd::HttpCommand::kStart), {});
    if (!reply.ok()) {
      s_.LogRequestFailure("/Start");
      return TickResult::kNothing;
    }
    if (reply.Field(cmd::header::kStart) != cmd::kNotStartedAnswer) {
      s_.start_seen = true;
      s_.SetState("4");
    }
    return TickResult::kNothing;
  }
  s_.start_seen = false;
  phase_ = LoginPhase::kIdle;
  s_.SetState("4");
  if (!s_.http->Get(cmd::HttpCommandPath(cmd::HttpCommand::kWork), {{"user", s_.ExamNumber()}})
           .ok()) {
    s_.LogRequestFailure("/Work");
  }
  windows.HideStatus();
  windows.RunCountdown(kCountdownSeconds);
  if (s_.shared.ExitRequested()) return TickResult::kNothing;
  return TickResult::kStartExam;
}

bool LoginFlow::AutoLogin() {
  try {
    auto http = s_.services.make_transfer(s_.TransferConfig());
    const HttpReply reply = http->Get(cmd::HttpCommandPath(cmd::HttpCommand::kFreeUser), {});
    if (!reply.ok()) return false;
    const std::string number = reply.Field(cmd::header::kFreeUserId);
    s_.services.windows.SetExamNumberField(number);
    if (TrimText(number).empty()) return false;
    s_.system_test = true;
    Login(number);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace lumora::booth
