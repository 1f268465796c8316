#pragma once
// The help texts of lumora-pkg: the overview and one page per subcommand.

#include <string>
#include <vector>

namespace lumora::pkg {

// True when the arguments of a subcommand ask for its help ("--help" or "-h").
bool AsksForHelp(const std::vector<std::string>& args);

// Prints the help of one subcommand to standard output; false when there is none.
bool PrintCommandHelp(const std::string& command);

}  // namespace lumora::pkg
