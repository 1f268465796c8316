#pragma once
// Login, check and test download: from a typed exam number to the start of the exam. Login()
// runs the steps up to the equipment check and lock, then the download either at once or,
// when the server broadcasts the test, after OnTick() has seen a quiet 5-second window. After
// the download OnTick() polls /Start every 2 seconds; once the start has been seen on an
// earlier tick it returns kStartExam.

#include <chrono>
#include <string>
#include <string_view>

#include "lumora/booth/booth_session.h"

namespace lumora::booth {

inline constexpr std::chrono::milliseconds kBroadcastQuietWindow{5000};
inline constexpr std::chrono::milliseconds kStartPollInterval{2000};
inline constexpr int kCountdownSeconds = 10;

enum class LoginPhase {
  kIdle,            // no login running (also after a stop)
  kAwaitBroadcast,  // waiting for a quiet window of the UDP test broadcast
  kPollingStart,    // test ready, /Start polled
};

enum class TickResult { kNothing, kStartExam };

class LoginFlow {
 public:
  explicit LoginFlow(BoothSession& session) : s_(session) {}

  // Login button or Enter with the typed number.
  void Login(std::string_view typed_number);
  // System-test automatic login: true when a number came from /FreeUser and the login ran.
  bool AutoLogin();
  TickResult OnTick();
  LoginPhase Phase() const { return phase_; }
  void Cancel() { phase_ = LoginPhase::kIdle; }

 private:
  // The box text of a failure caught in the flow (its cause also goes to the debug log).
  std::string FailureText(const std::exception& error);
  bool Check(const std::string& typed);
  bool ApplyCheckSettings(const CheckResult& check);
  bool DoLogin();
  void ContinueAfterBroadcast();
  bool Download();
  bool DownloadOnce(bool force_http);
  bool Unpack();
  void WaitForStart();
  // The common ending of a stop: message, then the listed clean-ups.
  void Stop(std::string_view message, bool clear_number, bool enable_login, bool release_lock,
            bool hide_status);

  BoothSession& s_;
  LoginPhase phase_ = LoginPhase::kIdle;
  BoothClock::TimePoint window_start_{};
  BoothClock::TimePoint next_poll_{};
  std::string dkey_;
  bool in_tick_ = false;
};

// "year-month-weekday-day-hour-minute-second" (the server's time text) as local time.
bool ParseServerTime(std::string_view text, std::tm& local);

}  // namespace lumora::booth
