#pragma once
// How many answers the exam expects of a candidate, read from the loaded tests' item tables:
// the recordings (FileType 0) and the HTML answer pages (FileType 7) whose FilePath is set, as
// the booth packs them. The rows' "已存 k/n" shows it.

#include <filesystem>
#include <vector>

#include "lumora/server/core/loaded_tests.h"

namespace lumora::server {

// The number, when every package (or, when gone, its copy of that name in `copies`) decrypts
// with its key and their item tables agree; 0 (unknown) otherwise. `scratch` is a folder for
// the decrypted archive, removed afterwards.
int CountExpectedAnswers(const std::vector<std::filesystem::path>& packages,
                         const LoadedTestSet& tests, const std::filesystem::path& copies,
                         const std::filesystem::path& scratch);

}  // namespace lumora::server
