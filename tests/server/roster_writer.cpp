// Test helper: imports a roster into a server home (sitting "1" when there is a choice), marks
// the first candidate "考试完毕" and writes the roster back in both file forms, so that a peer
// reader can check what the server writes.
//   server_roster_writer ROSTER HOME OUT_UTF8 OUT_LOCAL
#include <iostream>

#include "lumora/datapacket/data_packet.h"
#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/core/server_core.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: server_roster_writer ROSTER HOME OUT_UTF8 OUT_LOCAL\n";
    return 2;
  }
  try {
    lumora::server::ServerCoreOptions options;
    options.program_folder = argv[2];
    lumora::server::ServerCore core(std::move(options));
    lumora::server::ScriptedPrompts prompts;
    prompts.SetDefaultChoice("1");
    if (!core.Roster().Import(argv[1], prompts)) {
      for (const std::string& message : prompts.Messages()) std::cerr << message << '\n';
      return 1;
    }
    lumora::DataPacket& roster = *core.Roster().Table();
    const auto visible = roster.VisibleRows();
    if (!visible.empty()) roster.SetString(visible.front(), "Status", "考试完毕");
    roster.SaveToFile(argv[3], lumora::PacketEncoding::kUtf8);
    roster.SaveToFile(argv[4], lumora::PacketEncoding::kLocal);
    std::cout << core.Candidates().Size() << " rows in the list\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
