#pragma once
// Answer packaging and upload: after the exam the recordings, the HTML answers, MoreInf.ini
// and the answer list become one signed answer package, which is checked, uploaded over HTTP
// or FTP after the stagger the server chose, and announced; then the booth goes back to idle.
// Every failed check writes its message into MoreInf.ini (mirrored) and shows it.
//
// The Packager is a flow (see flow.h): Begin() and On() return what to do and never wait.
// The requests (/ListenAnswer, /Upload, the upload itself, /UploadOver, /Over) come back as
// TransferDone; the disk and sound work (checking the recordings, converting them to
// ".wov", writing and verifying the archive, removing the temp folder) runs on the worker
// (pack_jobs.h) and comes back as JobDone; the failure boxes, the no-sound hint and the
// retry question come back as WindowAnswered; the stagger counts on TickEvent. The small
// MoreInf.ini writes are made by the flow itself, in the order the candidate's folder shows
// them.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumora/booth/booth_shared.h"
#include "lumora/booth/booth_ui.h"
#include "lumora/booth/flow.h"
#include "lumora/booth/work_folders.h"
#include "lumora/common/drive_map.h"
#include "lumora/datapacket/data_packet.h"

namespace lumora::booth {

inline constexpr std::chrono::milliseconds kStaggerTick{1000};
inline constexpr std::string_view kLeaveHint =
    "考试已经成功完成，请考生根据监考员指令有序离开.\n\r";
// The end window's hint as the window comes up (hidden): the stagger's first dots are
// appended to it.
inline constexpr std::string_view kEndHintAtFirst =
    "考试已经成功完成，请考生根据监考员指令有序离开。";

// (last number of the address mod modulus) x step; the number is 1 when the address is empty
// or its last part is not a number, and a modulus below 1 counts as 1.
int StaggerSeconds(std::string_view local_address, int modulus, int step);

// "0X%x" of a checker result.
std::string CheckCodeText(int code);

// What the packaging reads of the exam, taken when it begins. The exam number is not among
// it: the server's reset may clear it while the packaging runs, so it is read from
// BoothShared at each step that uses it.
struct PackingInput {
  WorkFolders folders;
  DataPacket items;    // Information.xml
  DataPacket answers;  // ksda
  // Recordings that failed during the exam (FilePath, recorder's code) and answer pages
  // whose save failed (FilePath + ".w"): they travel with what they hold.
  std::vector<std::pair<std::string, int>> failed_recordings;
  std::vector<std::string> failed_pages;
  std::string efile, check_key, check_text, qid, version;
  int sample_rate = 16000;
  std::string no_sound_rate = "0.5";
  int check_zip_size = 10240;
  bool answer_encrypt = false;
  bool ftp = false;  // the server's FileServer is "FTP"
  std::uint16_t ftp_port = 21;
  bool system_test = false;
};

// What the flow reads of the station. `audio` is used on the worker only.
struct PackContext {
  BoothShared& shared;
  const DriveMap& drives;
  AudioTools& audio;
  // The date and time at the head of a failed request's log line.
  std::function<std::string()> time_text;
};

class Packager {
 public:
  explicit Packager(PackContext context);

  // The exam (and its replay) is over: the end window, then the packing.
  FlowCommands Begin(PackingInput input);
  FlowCommands On(const FlowEvent& event);

  // Waiting for the stagger before the upload.
  bool Staggering() const { return step_ == Step::kStaggering; }
  // Anything between Begin() and the end of the upload (or a stop).
  bool Busy() const { return step_ != Step::kIdle; }
  // The recordings the no-sound hint lists (empty at or below the server's rate).
  const std::vector<std::string>& Problems() const { return problems_; }
  // The end window's hint as it comes up; windows that open it empty leave this empty.
  void SetOpeningEndHint(std::string text) { opening_hint_ = std::move(text); }

 private:
  enum class Step {
    kIdle,
    kListenAnswer,  // /ListenAnswer sent
    kChecking,      // sizes and sound on the worker
    kConverting,    // ".wov" conversion on the worker
    kZipping,       // the archive written on the worker
    kNoSoundHint,   // the hint shown, waiting for the candidate
    kVerifying,     // the archive's checks, signature and tail on the worker
    kUploadNotice,  // /Upload sent
    kStaggering,
    kUploading,      // the package on its way
    kRetryQuestion,  // "try again?" asked
    kUploadOver,     // /UploadOver sent
    kOver,           // /Over sent
    kRemovingTemp,   // the temp folder removed on the worker
    kStopBox,        // a failure's box shown; its ending follows the answer
  };

  Ticket Await(Step step);
  FlowCommands OnTick(BoothClock::TimePoint now);
  FlowCommands OnTransfer(const HttpReply& reply);
  FlowCommands OnJob(const Status<BoothErrc>& outcome);
  FlowCommands OnAnswer(bool accepted);

  void MakeRoom(FlowCommands& out) const;
  // The recorder's code of a recording that failed during the exam; 0 for the others.
  int FailedRecordingCode(const std::string& file) const;
  void CollectStart(FlowCommands& out);
  void CollectChecks(FlowCommands& out);
  void AfterChecks(FlowCommands& out);
  void AfterConversion(FlowCommands& out);
  void AfterZip(FlowCommands& out);
  void StartVerify(FlowCommands& out);
  void AfterVerify(FlowCommands& out);
  void StartUpload(FlowCommands& out);
  void AfterUploadNotice(FlowCommands& out);
  void Upload(FlowCommands& out);
  void SendPackage(FlowCommands& out);
  void AfterSend(const HttpReply& reply, FlowCommands& out);
  void Finish(FlowCommands& out);
  void AfterOver(FlowCommands& out);
  // A failed check's ending: the box, and after the candidate's OK `after`.
  void StopWithBox(const std::string& message, FlowCommands after, FlowCommands& out);
  // The ending of a failed archive check: message to [Error] `key`, lock released, shown,
  // end window closed (and the exam number cleared when `clear_number`).
  enum class NumberAfterStop { kKept, kCleared };
  void Fail(std::string_view key, const std::string& message, NumberAfterStop number,
            FlowCommands& out);
  void Get(std::string_view command, QueryList query, Step step, FlowCommands& out);
  void LogRequestFailure(std::string_view path, FlowCommands& out) const;
  // MoreInf.ini in the temp folder, mirrored to the folder of `mirror_number` (no mirror
  // when empty); a failed write goes to the log.
  void WriteMoreInf(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& mirror_number, FlowCommands& out) const;
  void WriteMoreInf(std::string_view section, std::string_view key, std::string_view value,
                    FlowCommands& out) const;
  std::filesystem::path Temp(std::string_view name) const;
  std::string ExamNumber() const { return context_.shared.ExamNumber(); }

  PackContext context_;
  PackingInput input_;
  Step step_ = Step::kIdle;
  Ticket awaiting_{FlowId::kPack, 0};
  int serial_ = 0;
  std::optional<BoothClock::TimePoint> now_;  // of the latest tick

  std::filesystem::path package_;
  std::vector<std::filesystem::path> files_;
  int expected_ = 0;
  std::vector<std::string> problems_;
  std::string password_;
  std::string package_id_;
  std::string collect_number_;  // the exam number the answers were collected for
  std::string joined_;          // the answer list's values, ";" after each
  std::string opening_hint_;
  std::string hint_;  // the end window's hint as the flow last set it

  // Filled by the worker's jobs; read only after their JobDone.
  struct Shared;
  std::shared_ptr<Shared> work_;

  // The stagger.
  int wait_ = 0;
  std::optional<BoothClock::TimePoint> next_tick_;
  // The upload.
  std::string upload_number_;
  int attempt_ = 0;
  std::string question_;
  FlowCommands after_box_;
};

}  // namespace lumora::booth
