#pragma once
// The state of one booth run that the user-interface thread owns, and the services the flows
// reach through it. The login flow, the packager and the core share one session.

#include <functional>
#include <memory>
#include <string>

#include "lumora/booth/booth_settings.h"
#include "lumora/booth/booth_shared.h"
#include "lumora/booth/booth_ui.h"
#include "lumora/booth/broadcast_receiver.h"
#include "lumora/booth/command_line.h"
#include "lumora/booth/curl_transfer.h"
#include "lumora/booth/work_folders.h"
#include "lumora/common/debug_log.h"
#include "lumora/datapacket/data_packet.h"

namespace lumora::booth {

using TransferFactory = std::function<std::unique_ptr<Transfer>(const CurlTransferConfig&)>;

// Where the executor runs transfers (StartTransfer) and jobs (RunJob): at once on the window
// thread, their answers delivered before the command list that started them returns (tests on
// the injected clock), or on the transfer thread and the worker, their answers posted back.
enum class WorkThreads { kInline, kBackground };

struct BoothServices {
  BoothWindows& windows;
  BoothPlatform& platform;
  ExamDisplay& exam;
  AudioTools& audio;
  BoothClock& clock;
  // Called on the thread that runs the transfer.
  TransferFactory make_transfer;
  WorkThreads work_threads = WorkThreads::kInline;
};

struct BoothSession {
  BoothSession(const BoothOptions& options, BoothServices services, BoothShared& shared,
               BroadcastReceiver& receiver);

  const BoothOptions& options;
  BoothServices services;
  BoothShared& shared;
  BroadcastReceiver& receiver;
  ClientDebugLog log;

  // Settings of Part "start-up" and those the server sends.
  ExamSettings settings;
  WorkFolders folders;
  std::string check_key{LUMORA_BOOTH_CHECK_KEY};
  std::string ftp_password = "booth@lumora";
  TransferLimits transfer_limits;  // of every HTTP and FTP transfer
  std::string version;             // "major.minor" of the program

  // The exam in progress.
  std::string name, efile, qid, photo;
  std::string check_text;  // from the test decryption; the answer signature's key text
  DataPacket items;        // Information.xml
  DataPacket answers;      // ksda
  std::vector<std::string> recorded_files;
  // Recordings (FilePath texts) that failed while the exam ran, with the recorder's code, and
  // answer pages (FilePath + ".w") whose save failed: the exam goes on, and the packing takes
  // what each holds instead of refusing the whole package.
  std::vector<std::pair<std::string, int>> failed_recordings;
  std::vector<std::string> failed_pages;
  bool system_test = false;
  bool replay_mode = false;
  std::unique_ptr<Transfer> http;

  // Helpers every flow uses.
  std::string ExamNumber() const { return shared.ExamNumber(); }
  void ClearExamNumber() { shared.SetExamNumber({}); }
  void SetState(std::string_view state) { shared.SetState(std::string(state)); }
  std::filesystem::path Local(std::string_view windows_path) const;
  void Error(std::string_view text);  // system-modal error box, caption "错误信息"
  void Log(std::string_view text);    // debug log, errors of the log swallowed
  // A failed request that never stops a flow: "%s  %s  %s" (date-time, number, path).
  void LogRequestFailure(std::string_view path);
  CurlTransferConfig TransferConfig() const;
  // A recording that failed (`code` < 0, shown to the candidate by the display): kept on the
  // failed list, logged, and reported to the console as a record-fail report with the item
  // ("|[第%s大题第%s小题]") and "录音错误 %d" as the result.
  void ReportRecordingFailure(const std::string& file, int code);
  // The "第%s大题第%s小题" text of the item table row that records into `file`; empty when
  // no row does.
  std::string RecordingItemText(const std::string& file) const;
  std::uint16_t FtpPort() const { return PortNumber(settings.ftp_port, 21); }
  bool FtpMode() const { return settings.file_server == "FTP"; }
};

}  // namespace lumora::booth
