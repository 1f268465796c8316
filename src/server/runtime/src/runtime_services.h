#pragma once
// The services one server run creates, in the order of creation (destroyed in reverse).

#include <array>

#include "lumora/server/core/server_core.h"
#include "lumora/server/net/core_network_parts.h"
#include "lumora/server/net/network_services.h"
#include "lumora/server/net/tcp_client_link.h"
#include "lumora/server/runtime/server_runtime.h"
#include "lumora/server/sitting/net_sitting_services.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/sitting/sitting_journal.h"

namespace lumora::server {

struct ServerRuntime::Services {
  Services(ServerCore& core, Prompts& prompts, SittingView& view, ServerRuntimeOptions options)
      : journal(core.Paths().sitting_journal, core.Candidates(), core.State(), core.Diagnostics(),
                [&core](std::string_view kind) { return core.TimeText(kind); }),
        connector(options.network),
        network(CoreNetworkParts(core), std::move(options.network),
                NetworkHooks{std::move(options.on_first_login)}),
        sitting_services(network),
        sitting(CoreSittingParts(core), sitting_services, prompts, view, WithJournal(journal)) {}

  static SittingControllerOptions WithJournal(SittingJournal& journal) {
    SittingControllerOptions options;
    options.journal = &journal;
    return options;
  }

  // Before the services: they change rows until they are destroyed.
  SittingJournal journal;
  // The collection tools' connections to the clients. Before the services: the client
  // control's worker finishes its queued jobs, which may collect, when it is destroyed.
  TcpClientConnector connector;
  NetworkServices network;
  NetSittingServices sitting_services;
  SittingController sitting;

  // The toolbar buttons a post-exam tool turns off while its HTTP service runs, and how the
  // tool found them.
  static constexpr std::array<ToolbarButton, 5> kToolHttpButtons = {
      ToolbarButton::kLoadTests, ToolbarButton::kImportRoster, ToolbarButton::kLogin,
      ToolbarButton::kExport, ToolbarButton::kDeal};
  std::array<bool, kToolHttpButtons.size()> enabled_before_tool{};
};

}  // namespace lumora::server
