#include "lumora/server/core/sitting_state.h"

namespace lumora::server {

int SittingState::LoginCount() const {
  std::lock_guard lock(login_group_mutex_);
  return login_count_;
}

void SittingState::SetLoginCount(int value) {
  std::lock_guard lock(login_group_mutex_);
  login_count_ = value;
}

int SittingState::AddLogin() {
  std::lock_guard lock(login_group_mutex_);
  return login_count_++;
}

void SittingState::LowerLoginCount() {
  std::lock_guard lock(login_group_mutex_);
  if (login_count_ > 0) --login_count_;
}

void SittingState::AppendRecordFail(std::string_view record) {
  RecordFailListener listener;
  {
    std::lock_guard lock(login_group_mutex_);
    if (!record_fail_text_.empty()) record_fail_text_ += ';';
    record_fail_text_ += record;
    listener = record_fail_listener_;
  }
  if (listener) listener(record);
}

void SittingState::SetRecordFailListener(RecordFailListener listener) {
  std::lock_guard lock(login_group_mutex_);
  record_fail_listener_ = std::move(listener);
}

std::string SittingState::RecordFailText() const {
  std::lock_guard lock(login_group_mutex_);
  return record_fail_text_;
}

void SittingState::ClearRecordFailText() {
  std::lock_guard lock(login_group_mutex_);
  record_fail_text_.clear();
}

bool SittingState::AddWebClientIP(std::string_view address) {
  std::lock_guard lock(login_group_mutex_);
  // Whole entries only: "10.0.0.1" must not match inside "10.0.0.11,".
  std::string_view list = web_client_ips_;
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (list.substr(0, comma) == address) return false;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  web_client_ips_ += address;
  web_client_ips_ += ',';
  return true;
}

std::string SittingState::WebClientIPs() const {
  std::lock_guard lock(login_group_mutex_);
  return web_client_ips_;
}

void SittingState::FillFreeUserQueue(std::vector<std::string> exam_numbers) {
  std::lock_guard lock(free_user_mutex_);
  free_users_.assign(std::make_move_iterator(exam_numbers.begin()),
                     std::make_move_iterator(exam_numbers.end()));
}

std::string SittingState::TakeFreeUser() {
  std::lock_guard lock(free_user_mutex_);
  if (free_users_.empty()) return {};
  std::string first = std::move(free_users_.front());
  free_users_.pop_front();
  return first;
}

std::size_t SittingState::FreeUserCount() const {
  std::lock_guard lock(free_user_mutex_);
  return free_users_.size();
}

void SittingState::Reset() {
  tests_loaded_ = false;
  roster_imported_ = false;
  services_started_ = false;
  exam_started_ = false;
  expected_count_ = 0;
  {
    std::lock_guard lock(login_group_mutex_);
    login_count_ = 0;
    record_fail_text_.clear();
  }
  std::lock_guard lock(free_user_mutex_);
  free_users_.clear();
}

}  // namespace lumora::server
