#pragma once
// Reading pass phrases and passwords without echoing them.

#include <optional>
#include <string>
#include <vector>

namespace lumora::pkg {

// The first line of a file (CR and LF removed); nullopt when it cannot be read.
std::optional<std::string> ReadSecretFile(const std::string& path);

// All lines of a file (CR and LF removed); nullopt when it cannot be read.
std::optional<std::vector<std::string>> ReadSecretLines(const std::string& path);

// Asks on the terminal with echo off (or reads a line from standard input when it is not a
// terminal). The prompt goes to standard error. nullopt at end of input.
std::optional<std::string> PromptSecret(const std::string& prompt);

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret);

}  // namespace lumora::pkg
