#pragma once
// Answer packaging and upload: after the exam the recordings, the HTML answers, MoreInf.ini
// and the answer list become one signed answer package, which is checked, uploaded over HTTP
// or FTP after the stagger the server chose, and announced; then the booth goes back to idle.
// Every failed check writes its message into MoreInf.ini (mirrored) and shows it.

#include <string>
#include <vector>

#include "lumora/booth/booth_session.h"

namespace lumora::booth {

inline constexpr std::chrono::milliseconds kStaggerTick{1000};
inline constexpr std::string_view kLeaveHint = "考试已经成功完成，请考生根据监考员指令有序离开.\n\r";

enum class PackResult {
  kStopped,    // a check failed or the upload was given up; the booth waits for the proctor
  kStaggered,  // waiting for the stagger; OnTick() goes on
  kFinished,   // uploaded and announced: reset to idle
};

// (last number of the address mod modulus) x step; the number is 1 when the address is empty
// or its last part is not a number, and a modulus below 1 counts as 1.
int StaggerSeconds(std::string_view local_address, int modulus, int step);

// "0X%x" of a checker result.
std::string CheckCodeText(int code);

class Packager {
 public:
  explicit Packager(BoothSession& session) : s_(session) {}
  PackResult PackAndUpload();
  PackResult OnTick();
  bool Staggering() const { return staggering_; }
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  // A drive that filled during the exam has no room left for the package. Once the exam and
  // its replay are over the test's own media in the temp folder are not needed (the test
  // package stays in the test folder), so when the free space is below what the answers
  // take, they are removed to make that room.
  void MakeRoom();
  // The recorder's code of a recording that failed during the exam; 0 for the others.
  int FailedRecordingCode(const std::string& file) const;
  bool Collect();
  bool Pack();
  PackResult StartUpload();
  PackResult Upload();
  PackResult Finish();
  // The ending of a failed check: message to [Error] `key`, mirror, lock released, shown,
  // end window freed.
  void Fail(std::string_view key, const std::string& message);
  void WriteMoreInf(std::string_view section, std::string_view key, std::string_view value);
  std::filesystem::path Temp(std::string_view name) const;

  BoothSession& s_;
  std::filesystem::path package_;
  std::vector<std::filesystem::path> files_;
  int expected_ = 0;
  std::vector<std::string> problems_;
  std::string password_;
  std::string package_id_;
  bool staggering_ = false;
  int wait_ = 0;
  BoothClock::TimePoint next_tick_{};
};

}  // namespace lumora::booth
