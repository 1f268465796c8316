#pragma once
// The console's command groups, one per layer of the server; MakeConsoleCommands adds them
// all to one table.

namespace lumora::server {

class ConsoleCommandTable;

void AddCoreCommands(ConsoleCommandTable& table);
void AddNetworkCommands(ConsoleCommandTable& table);
void AddSittingCommands(ConsoleCommandTable& table);
void AddPostExamCommands(ConsoleCommandTable& table);
void AddDealCommands(ConsoleCommandTable& table);

}  // namespace lumora::server
