#include "lumora/booth/booth_shared.h"

namespace lumora::booth {

using Lock = std::lock_guard<std::mutex>;

BoothSnapshot BoothShared::Snapshot() const {
  Lock lock(mutex_);
  return booth_;
}
std::string BoothShared::ExamNumber() const {
  Lock lock(mutex_);
  return booth_.exam_number;
}
void BoothShared::SetExamNumber(std::string number) {
  Lock lock(mutex_);
  booth_.exam_number = std::move(number);
}
std::string BoothShared::State() const {
  Lock lock(mutex_);
  return booth_.state;
}
void BoothShared::SetState(std::string state) {
  Lock lock(mutex_);
  booth_.state = std::move(state);
}
void BoothShared::SetTexts(StatusTexts texts) {
  Lock lock(mutex_);
  booth_.texts = std::move(texts);
}
void BoothShared::SetWorkDisk(std::string disk) {
  Lock lock(mutex_);
  booth_.work_disk = std::move(disk);
}
void BoothShared::SetEFile(std::string efile) {
  Lock lock(mutex_);
  booth_.efile = std::move(efile);
}
void BoothShared::SetRecordedFiles(std::vector<std::string> files) {
  Lock lock(mutex_);
  booth_.recorded_files = std::move(files);
}
void BoothShared::SetDisplayExists(bool exists) {
  Lock lock(mutex_);
  booth_.display_exists = exists;
}
void BoothShared::SetAllServerResponse(bool on) {
  Lock lock(mutex_);
  booth_.all_server_response = on;
}
void BoothShared::RequestExit(bool exit_all) {
  Lock lock(mutex_);
  exit_ = true;
  exit_all_ = exit_all;
  shutdown_due_ = true;
}
void BoothShared::RequestShut() {
  Lock lock(mutex_);
  exit_ = false;
  shutdown_due_ = true;
}
void BoothShared::ClearExitFlags() {
  Lock lock(mutex_);
  exit_ = false;
  exit_all_ = false;
}
bool BoothShared::ExitRequested() const {
  Lock lock(mutex_);
  return exit_;
}
bool BoothShared::ExitAll() const {
  Lock lock(mutex_);
  return exit_all_;
}
bool BoothShared::TakeShutdownRequest() {
  Lock lock(mutex_);
  const bool due = shutdown_due_;
  shutdown_due_ = false;
  return due;
}
void BoothShared::PostNotice(std::string line) {
  Lock lock(mutex_);
  notices_.push_back(std::move(line));
}
std::vector<std::string> BoothShared::TakeNotices() {
  Lock lock(mutex_);
  std::vector<std::string> taken;
  taken.swap(notices_);
  return taken;
}
std::string BoothShared::PauseCommand() const {
  Lock lock(mutex_);
  return pause_command_;
}
void BoothShared::SetPauseCommand(std::string command) {
  Lock lock(mutex_);
  pause_command_ = std::move(command);
}
UploadStagger BoothShared::Stagger() const {
  Lock lock(mutex_);
  return stagger_;
}
void BoothShared::SetStagger(UploadStagger stagger) {
  Lock lock(mutex_);
  stagger_ = stagger;
}
void BoothShared::SetUnpacking(bool on) {
  Lock lock(mutex_);
  unpacking_ = on;
}
bool BoothShared::Unpacking() const {
  Lock lock(mutex_);
  return unpacking_;
}

}  // namespace lumora::booth
