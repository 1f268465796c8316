// The post-exam tools over the core and the clients' TCP port.
#include <chrono>

#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/history_clear.h"
#include "lumora/server/core/package_check.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/runtime/server_runtime.h"
#include "runtime_services.h"

namespace lumora::server {
namespace {

constexpr std::string_view kToolHttpFailed = "HTTP服务启动失败！无法进行答案收集！";
constexpr std::string_view kToolHttpNotStopped = "服务不能正常停止，请退出系统,然后重新进入！";

}  // namespace

// Builds a new AnswerCollector on each call from the core's parts and the shared connector, so the
// caller gets its own object.
AnswerCollector ServerRuntime::Collector() {
  return AnswerCollector(CoreAnswerCollectionParts(core_), services_->connector);
}

// Only kStarted means that button states were saved and the buttons disabled; kNotNeeded and
// kFailed leave the toolbar as it was. The caller hands the result back to EndToolHttp, which acts
// on kStarted alone.
ToolHttp ServerRuntime::BeginToolHttp() {
  ToolbarState& bar = services_->sitting.Toolbar();
  if (!bar.Enabled(ToolbarButton::kLoadTests) || !bar.Enabled(ToolbarButton::kImportRoster)) {
    return ToolHttp::kNotNeeded;
  }
  HttpService& http = services_->network.Http();
  if (!http.Running()) {
    const ToggleOutcome outcome = http.Toggle();
    if (!outcome) core_.Diagnostics().Write(kDiagnosticHttp, outcome.Describe());
  }
  // Running() is asked again, so the state of the service decides whether the tool can go on, not
  // the toggle's outcome.
  if (!http.Running()) {
    prompts_.Message(kCaptionError, kToolHttpFailed);
    return ToolHttp::kFailed;
  }
  const auto& buttons = Services::kToolHttpButtons;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // Saved by position before disabling, so a button that was already off stays off later: on,
    // off becomes off, off and is restored to on, off.
    services_->enabled_before_tool[i] = bar.Enabled(buttons[i]);
    bar.SetEnabled(buttons[i], false);
  }
  return ToolHttp::kStarted;
}

void ServerRuntime::EndToolHttp(ToolHttp began) {
  if (began != ToolHttp::kStarted) return;
  HttpService& http = services_->network.Http();
  // Toggle works both ways, so it is called only while the service runs; on a stopped one it would
  // start it.
  if (http.Running()) static_cast<void>(http.Toggle());  // a refusal is seen just below
  // While HTTP still runs, the buttons stay disabled and their saved states are kept for
  // RestoreToolbarAfterTool.
  if (http.Running()) {
    prompts_.Message(kCaptionError, kToolHttpNotStopped);
    return;
  }
  RestoreToolbarAfterTool(began);
}

void ServerRuntime::RestoreToolbarAfterTool(ToolHttp began) {
  if (began != ToolHttp::kStarted) return;
  ToolbarState& bar = services_->sitting.Toolbar();
  const auto& buttons = Services::kToolHttpButtons;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    bar.SetEnabled(buttons[i], services_->enabled_before_tool[i]);
  }
}

// The request is taken by value because its password is replaced with the one from the settings,
// whatever the caller put there.
ExportOutcome ServerRuntime::ExportAnswers(ExportRequest request, const ExportProgress& progress) {
  request.pkg_password = core_.Settings()->pkg_password;
  const AnswerExporter exporter(core_.Paths(), {});
  return exporter.Run(request, prompts_, progress);
}

std::string ServerRuntime::CheckPackage(const std::filesystem::path& file,
                                        const std::filesystem::path& drive, bool& passed) {
  const ServerPaths& paths = core_.Paths();
  // An empty drive stays an empty path; joining it would give the bare log name, relative to the
  // working directory.
  const PackageCheckContext context{drive.empty() ? drive : drive / kCheckLogName,
                                    core_.Settings()->pkg_password, paths.upload_dir,
                                    paths.abnormal};
  return CheckSinglePackageText(file, context, passed);
}

bool ServerRuntime::ClearHistory() {
  // The qualifier is needed: inside this member the plain name finds the member itself and hides
  // the free function.
  return server::ClearHistory(core_.Paths(), core_.RunningSettings(), core_.Diagnostics(), prompts_,
                              std::chrono::system_clock::now());
}

}  // namespace lumora::server
