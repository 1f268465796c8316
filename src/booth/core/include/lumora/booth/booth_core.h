#pragma once
// The booth's core: the login window's timers and flows without the window. The Qt layer (or
// a test) calls Login(), OnTick() from a short periodic timer, and Close(); the listener
// service feeds datagrams and control records into Handler() on its own threads.

#include <functional>
#include <memory>
#include <random>

#include "lumora/booth/booth_session.h"
#include "lumora/booth/command_handler.h"
#include "lumora/booth/login_flow.h"
#include "lumora/booth/packager.h"

namespace lumora::booth {

inline constexpr std::chrono::milliseconds kShutdownInterval{1000};
inline constexpr std::chrono::milliseconds kAutoLoginRetry{1000};

// Sends one status record to the server (the UDP sender's target).
using StatusSender = std::function<void(const protocol::Bytes& record)>;

class BoothCore {
 public:
  // `local_address`: the --bind address, or the LocalIP lookup (may be empty).
  BoothCore(const BoothOptions& options, BoothServices services, std::string local_address,
            std::string version);
  ~BoothCore();

  // Login window creation and show: start values, then one system-test login attempt.
  void Start();
  void Login(std::string_view typed_number) { login_.Login(typed_number); }
  void OnTick();
  // Program close: reset to idle.
  void Close();
  // Reset to idle (after an exam and at close).
  void ResetToIdle();

  void SetStatusSender(StatusSender sender) { status_sender_ = std::move(sender); }
  // The status-reply delay (1 to 100 ms, drawn at start).
  std::chrono::milliseconds StatusDelay() const { return status_delay_; }

  CommandHandler& Handler() { return handler_; }
  BoothShared& Shared() { return shared_; }
  BroadcastReceiver& Receiver() { return receiver_; }
  BoothSession& Session() { return session_; }
  LoginFlow& Flow() { return login_; }
  Packager& Pack() { return packager_; }

 private:
  void SendStatus();
  void Shutdown();
  void RunExam();

  BoothShared shared_;
  BroadcastReceiver receiver_;
  BoothSession session_;
  CommandHandler handler_;
  LoginFlow login_;
  Packager packager_;
  StatusSender status_sender_;
  std::chrono::milliseconds status_delay_{1};
  std::optional<BoothClock::TimePoint> status_due_;
  std::optional<BoothClock::TimePoint> shutdown_due_;
  std::optional<BoothClock::TimePoint> auto_login_due_;
  std::string remembered_number_;
  bool closed_ = false;
};

}  // namespace lumora::booth
