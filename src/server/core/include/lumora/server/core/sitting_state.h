#pragma once
// The state flags and counters of a sitting (SittingClosed and ViewChanges live with the
// candidate list, whose updates they govern).

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::server {

class SittingState {
 public:
  bool TestsLoaded() const { return tests_loaded_.load(); }
  void SetTestsLoaded(bool value) { tests_loaded_.store(value); }
  bool RosterImported() const { return roster_imported_.load(); }
  void SetRosterImported(bool value) { roster_imported_.store(value); }
  // Whether "允许登录" may be enabled (tests loaded and roster imported).
  bool LoginMayBeAllowed() const { return TestsLoaded() && RosterImported(); }
  bool ServicesStarted() const { return services_started_.load(); }
  void SetServicesStarted(bool value) { services_started_.store(value); }
  bool ExamStarted() const { return exam_started_.load(); }
  void SetExamStarted(bool value) { exam_started_.store(value); }
  int ExpectedCount() const { return expected_count_.load(); }
  void SetExpectedCount(int value) { expected_count_.store(value); }

  // LoginCount, RecordFailText and WebClientIPs: one lock for the group, so simultaneous
  // requests lose no record or count.
  int LoginCount() const;
  void SetLoginCount(int value);
  // Adds one first login and returns the count before it (the login's rotation index).
  int AddLogin();
  // Lowers LoginCount by 1 when it is above 0.
  void LowerLoginCount();
  // Appends one record, preceded by ";" when the text is not empty.
  void AppendRecordFail(std::string_view record);
  std::string RecordFailText() const;
  // Hears every record appended from now on, on the appending thread, after the lock is
  // released (the sitting journal keeps them). Empty: nobody listens.
  using RecordFailListener = std::function<void(std::string_view record)>;
  void SetRecordFailListener(RecordFailListener listener);
  void ClearRecordFailText();
  // Adds address + "," unless the address is already listed; returns whether it was added.
  bool AddWebClientIP(std::string_view address);
  std::string WebClientIPs() const;

  // FreeUserQueue with its own lock.
  void FillFreeUserQueue(std::vector<std::string> exam_numbers);
  // Takes and removes the first exam number; an empty queue gives an empty text.
  std::string TakeFreeUser();
  std::size_t FreeUserCount() const;

  // Start-up: all flags clear, counters 0.
  void Reset();

 private:
  std::atomic<bool> tests_loaded_{false};
  std::atomic<bool> roster_imported_{false};
  std::atomic<bool> services_started_{false};
  std::atomic<bool> exam_started_{false};
  std::atomic<int> expected_count_{0};

  // Guards login_count_, record_fail_text_ and web_client_ips_ (any thread).
  mutable std::mutex login_group_mutex_;
  int login_count_ = 0;
  std::string record_fail_text_;
  std::string web_client_ips_;
  RecordFailListener record_fail_listener_;

  // Guards free_users_ (any thread).
  mutable std::mutex free_user_mutex_;
  std::deque<std::string> free_users_;
};

}  // namespace lumora::server
