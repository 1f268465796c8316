#pragma once
// The console's command groups, one per layer of the server; MakeConsoleCommands adds them
// all to one table.

#include <string>
#include <string_view>
#include <vector>

namespace lumora::server {

class ConsoleCommandTable;
struct ConsoleContext;

void AddCoreCommands(ConsoleCommandTable& table);
void AddNetworkCommands(ConsoleCommandTable& table);
void AddSittingCommands(ConsoleCommandTable& table);
void AddPostExamCommands(ConsoleCommandTable& table);
void AddDealCommands(ConsoleCommandTable& table);

// Prints "error: usage: USAGE" and fails the command.
bool Usage(ConsoleContext& c, std::string_view usage);

// A "--yes" or "--no" among the words answers the command's question (queued on the console's
// prompts); the other words are returned.
std::vector<std::string> TakeAnswer(ConsoleContext& c, const std::vector<std::string>& args);

}  // namespace lumora::server
