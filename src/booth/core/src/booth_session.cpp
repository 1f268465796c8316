#include "lumora/booth/booth_session.h"

#include <thread>

#include "lumora/booth/more_inf.h"
#include "lumora/datapacket/builtin_tables.h"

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

}  // namespace lumora::booth
