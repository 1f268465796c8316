#pragma once
// The values the UDP and TCP listeners share with the booth's user-interface thread.
//
// Threading rule: the listeners (Asio thread, TCP connection threads) and the user-interface
// thread both read and write these values; every access takes `mutex_`, one value or one
// consistent group at a time, and no call runs outside code while holding it. Sharing
// them without a lock would be a data race.

#include <mutex>
#include <string>
#include <vector>

namespace lumora::booth {

struct UploadStagger {
  int modulus = 10;
  int step = 0;
};

// The texts of the status record.
struct StatusTexts {
  std::string section, hint, result;
};

// What the listener needs to know about the booth to act on its own thread.
struct BoothSnapshot {
  std::string exam_number;
  std::string state = "0";
  StatusTexts texts;
  std::string work_disk = "c:";
  std::string efile;
  std::vector<std::string> recorded_files;
  bool display_exists = false;
  bool all_server_response = false;
};

class BoothShared {
 public:
  explicit BoothShared(std::string server_host, std::string local_address)
      : server_host_(std::move(server_host)), local_address_(std::move(local_address)) {}

  // Fixed at start.
  const std::string& ServerHost() const { return server_host_; }
  const std::string& LocalAddress() const { return local_address_; }

  BoothSnapshot Snapshot() const;
  std::string ExamNumber() const;
  void SetExamNumber(std::string number);
  std::string State() const;
  void SetState(std::string state);
  void SetTexts(StatusTexts texts);
  void SetWorkDisk(std::string disk);
  void SetEFile(std::string efile);
  void SetRecordedFiles(std::vector<std::string> files);
  void SetDisplayExists(bool exists);
  void SetAllServerResponse(bool on);

  // Exit and reset commands.
  void RequestExit(bool exit_all);  // exit flag set, exit-all as given, shutdown timer on
  void RequestShut();               // exit flag cleared, shutdown timer on
  void ClearExitFlags();
  bool ExitRequested() const;
  bool ExitAll() const;
  // True once per request: the shutdown timer's enabling.
  bool TakeShutdownRequest();
  // Lines for the debug log from the listener threads; the user-interface thread, which owns
  // the log, takes them at its next tick.
  void PostNotice(std::string line);
  std::vector<std::string> TakeNotices();

  std::string PauseCommand() const;
  void SetPauseCommand(std::string command);

  UploadStagger Stagger() const;
  void SetStagger(UploadStagger stagger);

  // Unpacking in progress (the shutdown timer waits for it).
  void SetUnpacking(bool on);
  bool Unpacking() const;

 private:
  const std::string server_host_;
  const std::string local_address_;
  mutable std::mutex mutex_;
  BoothSnapshot booth_;               // guarded by mutex_
  bool exit_ = false;                 // guarded by mutex_
  bool exit_all_ = false;             // guarded by mutex_
  bool shutdown_due_ = false;         // guarded by mutex_
  std::vector<std::string> notices_;  // guarded by mutex_
  bool unpacking_ = false;            // guarded by mutex_
  std::string pause_command_;         // guarded by mutex_
  UploadStagger stagger_;             // guarded by mutex_
};

}  // namespace lumora::booth
