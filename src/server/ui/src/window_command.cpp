#include "lumora/server/ui/window_command.h"

#include <stdexcept>

namespace lumora::server::ui {

std::string_view ComponentName(WindowCommand command) {
  // No default: a command added without its name does not compile (-Wswitch is an error).
  switch (command) {
    case WindowCommand::kExportAnswers:
      return "btnExport";
    case WindowCommand::kDealWithIncidents:
      return "tbtnDeal";
    case WindowCommand::kCollectAnswers:
      return "tbtnCollection";
    case WindowCommand::kClearHistory:
      return "tbtnShut";
    case WindowCommand::kCleanClientFolders:
      return "mnuCleanTool";
    case WindowCommand::kCollectAndPack:
      return "mnuCollectPack";
    case WindowCommand::kCheckAnswerPackages:
      return "N36";
    case WindowCommand::kDecryptAnswerPackages:
      return "N37";
    case WindowCommand::kExitSelected:
      return "mnuExitSelected";
    case WindowCommand::kExitAll:
      return "mnuExitAll";
    case WindowCommand::kPauseOrContinue:
      return "mnuPause";
    case WindowCommand::kInitSelected:
      return "mnuInitSelected";
    case WindowCommand::kInitAll:
      return "mnuInitAll";
    case WindowCommand::kContinueElsewhere:
      return "mnuContinueElsewhere";
  }
  throw std::logic_error("window command out of range");
}

const WindowCommandHandlers::Handler* WindowCommandHandlers::Find(WindowCommand command) const {
  const Handler& handler = handlers_[Index(command)];
  return handler ? &handler : nullptr;
}

}  // namespace lumora::server::ui
