#pragma once
// "装入试题": checks the chosen test packages with their keys, places them in the FTP root for
// the booths and fills the loaded test set; and the same again without questions when a sitting
// is resumed after a crash. The proctor's thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lumora/common/result.h"
#include "lumora/server/core/core_error.h"

namespace lumora {
class DiagnosticLog;
}

namespace lumora::server {

class KeyStore;
class LoadedTestStore;
class Prompts;
class SettingsStore;
class SittingState;
struct ServerPaths;

// What the loader reads and fills; each must outlive it.
struct TestLoaderParts {
  const ServerPaths& paths;
  const SettingsStore& settings;
  SittingState& state;
  LoadedTestStore& tests;
  DiagnosticLog& diagnostics;
};

class TestLoader {
 public:
  // Runs the load dialog and returns the selected files in the order the file list shows them
  // (nothing for Cancel).
  using LoadDialog = std::function<std::optional<std::vector<std::filesystem::path>>()>;

  explicit TestLoader(TestLoaderParts parts);

  // "装入试题". Returns true when the tests were loaded; a refused package is named in the
  // error box with the reason, and its cause goes to the diagnostic log.
  bool Load(const LoadDialog& dialog, const KeyStore& keys, Prompts& prompts);
  // The default key store: "Data/Keys" below the server home, then beside each package.
  std::unique_ptr<KeyStore> DefaultKeyStore() const;
  // The packages of the last successful load, as chosen (absolute), in the set's order.
  const std::vector<std::filesystem::path>& LoadedFiles() const { return files_; }

  // Loads the tests again without asking: each package from its original place, or, when
  // that is gone or has no key any more, from its copy in the "Ftp" folder; each is verified
  // with its key as a load does. On failure (the code says why, the cause names the package)
  // the loaded set is empty.
  Status<CoreErrc> Restore(const std::vector<std::filesystem::path>& files, const KeyStore& keys);

 private:
  TestLoaderParts parts_;
  std::vector<std::filesystem::path> files_;
};

}  // namespace lumora::server
