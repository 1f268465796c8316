#include "lumora/booth/booth_session.h"

#include <thread>

#include "lumora/booth/more_inf.h"
#include "lumora/datapacket/builtin_tables.h"
#include "lumora/protocol/http_command.h"

namespace lumora::booth {

void SystemClock::Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

BoothSession::BoothSession(const BoothOptions& options_in, BoothServices services_in,
                           BoothShared& shared_in, BroadcastReceiver& receiver_in)
    : options(options_in),
      services(std::move(services_in)),
      shared(shared_in),
      receiver(receiver_in),
      log(options_in.drives,
          [this](std::string_view text, std::string_view caption) {
            services.windows.ShowMessage(text, caption, MessageIcon::kInformation);
          }),
      answers(EmptyAnswerListTable()) {}

std::filesystem::path BoothSession::Local(std::string_view windows_path) const {
  return LocalPath(options.drives, windows_path);
}

void BoothSession::Error(std::string_view text) {
  services.windows.ShowMessage(text, kCaptionError, MessageIcon::kError);
}

void BoothSession::Log(std::string_view text) {
  try {
    log.DebugLog(text);
  } catch (const std::exception&) {
    // A log that cannot be written never stops the exam.
  }
}

void BoothSession::LogRequestFailure(std::string_view path) {
  Log(LocalTimeText() + "  " + ExamNumber() + "  " + std::string(path));
}

CurlTransferConfig BoothSession::TransferConfig() const {
  CurlTransferConfig config;
  config.server_host = options.server.host;
  config.http_port = PortNumber(options.server.http_port, 80);
  config.local_address = options.bind;
  config.ftp_password = ftp_password;
  config.limits = transfer_limits;
  return config;
}

std::string BoothSession::RecordingItemText(const std::string& file) const {
  for (std::size_t row = 0; row < items.RowCount(); ++row) {
    if (TrimText(items.GetString(row, "FileType")) != "0" ||
        items.GetString(row, "FilePath") != file)
      continue;
    return "第" + items.GetString(row, "ItemID") + "大题第" + items.GetString(row, "SubItemID") +
           "小题";
  }
  return {};
}

void BoothSession::ReportRecordingFailure(const std::string& file, int code) {
  failed_recordings.emplace_back(file, code);
  const std::string result = "录音错误 " + std::to_string(code);
  Log(result + " " + file);
  if (!http) return;
  // No "," or ";" in either text: the console joins its reports with them.
  const QueryList query = {{"user", ExamNumber()},
                           {"username", name},
                           {"ip", shared.LocalAddress()},
                           {"checkstr", "|[" + RecordingItemText(file) + "]"},
                           {"checkrst", result}};
  try {
    if (http->Get(protocol::HttpCommandPath(protocol::HttpCommand::kRecordFail), query).ok())
      return;
  } catch (const std::exception&) {
  }
  LogRequestFailure("/RecordFail");
}

}  // namespace lumora::booth
