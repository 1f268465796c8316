// The wiring of one server run and its commands to the clients.
#include "lumora/server/runtime/server_runtime.h"

#include "lumora/server/core/list_operations.h"
#include "runtime_services.h"

namespace lumora::server {

// Services is built from the parameters, not from core_ and prompts_, so it does not depend on the
// order in which the members are declared. The options are moved into it.
ServerRuntime::ServerRuntime(ServerCore& core, Prompts& prompts, SittingView& view,
                             ServerRuntimeOptions options)
    : core_(core),
      prompts_(prompts),
      services_(std::make_unique<Services>(core, prompts, view, std::move(options))) {}

// Defaulted here, not in the header, because destroying services_ needs the complete Services type
// from runtime_services.h.
ServerRuntime::~ServerRuntime() = default;

// This and the next two accessors return references into services_, so they must not be used after
// the runtime is destroyed.
SittingController& ServerRuntime::Sitting() { return services_->sitting; }
SittingJournal& ServerRuntime::Journal() { return services_->journal; }
NetworkServices& ServerRuntime::Network() { return services_->network; }

// The endpoints are put together only after a successful open; a failure is passed on unchanged.
// The listen port and broadcast target come from the service, the bind address and client port
// from the options.
Result<UdpEndpoints, NetErrc> ServerRuntime::OpenUdpAndWait() {
  UdpService& udp = services_->network.Udp();
  if (auto opened = udp.OpenAndWait(); !opened) return opened.failure();
  const NetworkOptions& options = services_->network.Options();
  return UdpEndpoints{options.bind_address, udp.ListenPort(), udp.BroadcastTarget(),
                      options.client_udp_port};
}

void ServerRuntime::OpenUdpInBackground(std::function<void(const Status<NetErrc>&)> opened) {
  services_->network.Udp().Open(std::move(opened));
}

void ServerRuntime::SwitchUdp(bool active) {
  UdpService& udp = services_->network.Udp();
  // The second branch tests `active` again because this condition also fails when UDP is wanted
  // and already open; a plain else would close it then.
  if (active && !udp.IsOpen()) {
    udp.Open({});  // a failure goes to the diagnostic log
  } else if (!active) {
    udp.Close();
  }
}

void ServerRuntime::SetBroadcastListener(std::function<void(const BroadcastAction&)> listener) {
  services_->network.Udp().SetBroadcastListener(std::move(listener));
}

// UDP is opened on demand and before the tests are checked, so a call that returns kNoTestLoaded
// can still leave the service open. The success status means the broadcast was requested, not that
// a client received it.
Status<RuntimeErrc> ServerRuntime::BroadcastNow() {
  UdpService& udp = services_->network.Udp();
  if (!udp.IsOpen()) {
    if (const auto opened = udp.OpenAndWait(); !opened) {
      return Fail(RuntimeErrc::kUdpNotOpen, opened.Describe());
    }
  }
  if (core_.Tests().Get()->empty()) {
    return Fail(RuntimeErrc::kNoTestLoaded, std::string(ErrcText(RuntimeErrc::kNoTestLoaded)));
  }
  udp.BroadcastNow();
  return {};
}

std::uint16_t ServerRuntime::HttpPort() const { return services_->network.Http().Port(); }
std::uint16_t ServerRuntime::FtpPort() const { return services_->network.Ftp().Port(); }

std::vector<std::string> ServerRuntime::ExitSelected(const std::vector<std::string>& exam_numbers) {
  return services_->network.Control().ExitSelected(exam_numbers, prompts_);
}

// The callback drops the list of exam numbers that the control hands over and just calls `done`,
// which must not be empty: calling an empty std::function throws.
void ServerRuntime::ExitSelectedAsync(std::vector<std::string> exam_numbers,
                                      std::function<void()> done) {
  services_->network.Control().ExitSelectedAsync(
      std::move(exam_numbers),
      [done = std::move(done)](const std::vector<std::string>&) { done(); });
}

bool ServerRuntime::ExitAllAsked(const ControlProgress& progress) {
  return services_->network.Control().ExitAllAsked(prompts_, progress);
}

void ServerRuntime::ExitAllAsync(ControlProgress progress, std::function<void()> done) {
  services_->network.Control().ExitAllAsync(std::move(progress), std::move(done));
}

// The direction comes from the caller here, whereas PauseOrContinueAsync takes it from the current
// caption.
void ServerRuntime::PauseOrContinue(bool pause, const ControlProgress& progress) {
  ClientControl& control = services_->network.Control();
  if (pause) {
    control.Pause(progress);
  } else {
    control.Continue(progress);
  }
  // The caption names the next action, so "continue" means the clients are paused. Reading it
  // back, not `pause`, keeps the toolbar in step with what the control holds after the command.
  services_->sitting.Toolbar().SetPausing(control.PauseCaption() == kCaptionContinue);
}

void ServerRuntime::PauseOrContinueAsync(ControlProgress progress,
                                         std::function<void(bool pausing)> done) {
  ClientControl& control = services_->network.Control();
  // The entry reads the other caption once the command went to every client.
  const bool pausing = control.PauseCaption() == kCaptionPause;
  // `pausing` is captured by value before the command starts, since the caption may have changed
  // by the time `done` runs. The toolbar is not updated here; `done` gets the flag instead, true
  // for a pause.
  control.PauseOrContinueAsync(std::move(progress),
                               [done = std::move(done), pausing] { done(pausing); });
}

ClientResetter& ServerRuntime::Resetter() { return services_->network.Resetter(); }

void ServerRuntime::RunOnControlWorker(std::function<void()> job) {
  services_->network.Control().Then(std::move(job));
}

std::string ServerRuntime::ResetSelectedRows(const std::vector<std::string>& exam_numbers) {
  return core_.List().ResetSelectedRows(exam_numbers, Resetter());
}

std::string ServerRuntime::ContinueRowsElsewhere(const std::vector<std::string>& exam_numbers) {
  return core_.List().ContinueRowsElsewhere(exam_numbers, Resetter());
}

// Each progress callback may be empty and is tested before its call. With 30 candidates, `open`
// gets 30, `step` gets the running count from the list, and `close` comes once ResetAllRows has
// returned.
void ServerRuntime::ResetAllRows(const ControlProgress& progress) {
  if (progress.open) progress.open(kProgressInit, core_.Candidates().Size());
  // `progress` is captured by reference, so the list must not keep this callback beyond the call.
  core_.List().ResetAllRows(Resetter(), [&progress](std::size_t done, std::size_t) {
    if (progress.step) progress.step(done);
  });
  if (progress.close) progress.close();
}

void ServerRuntime::ShutDown(const ControlProgress& progress) {
  services_->network.ShutDown(progress);
}

// Both callbacks are taken by value and moved on, so the caller's own copies need not live until
// the shutdown is done.
void ServerRuntime::ShutDownAsync(ControlProgress progress, std::function<void()> done) {
  services_->network.ShutDownAsync(std::move(progress), std::move(done));
}

}  // namespace lumora::server
