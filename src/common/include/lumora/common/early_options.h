#pragma once
// --help and --version of the window programs, answered before the application object is made:
// that object needs a display, and packaging tools, manual-page generators and technicians on a
// console ask these two without one.

#include <iostream>
#include <string_view>

#include "lumora/common/version.h"

namespace lumora {

// True when argv asks for the usage (--help, -h) or the version (--version) and it has been
// printed to standard output; the program then ends with status 0.
inline bool AnswerHelpOrVersion(int argc, char** argv, std::string_view program,
                                std::string_view usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << usage;
      return true;
    }
    if (arg == "--version") {
      std::cout << program << ' ' << LUMORA_VERSION << '\n';
      return true;
    }
  }
  return false;
}

}  // namespace lumora
