// Helpers the console's command groups share.
#include <ostream>

#include "command_groups.h"
#include "lumora/server/console/console.h"
#include "lumora/server/core/scripted_prompts.h"

namespace lumora::server {

bool Usage(ConsoleContext& c, std::string_view usage) {
  c.out << "error: usage: " << usage << "\n";
  return false;
}

std::vector<std::string> TakeAnswer(ConsoleContext& c, const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  for (const std::string& word : args) {
    if (word == "--yes" || word == "--no") {
      // The queued value is true for "--yes" and false for "--no", one answer per flag in word
      // order: {"a", "--no", "b", "--yes"} queues false, then true, and returns {"a", "b"}.
      c.prompts.QueueAnswer(word == "--yes");
    } else {
      rest.push_back(word);
    }
  }
  return rest;
}

}  // namespace lumora::server
