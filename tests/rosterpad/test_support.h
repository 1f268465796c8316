#pragma once
// Shared pieces of the roster editor's tests: a scratch folder, fixtures made by Python
// packages, a peer read-back with xml.etree, and prompts answered from a script.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/rosterpad/roster_prompts.h"

namespace lumora::test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// Runs the Debian Python (where python3-dbf, -xlwt, -openpyxl live) with the arguments; the
// standard output, or a test failure with its error output.
std::string RunPython(const std::vector<std::string>& args);
// make_fixture.py KIND PATH FIXTURE_JSON.
void MakeFixture(std::string_view kind, const std::filesystem::path& file,
                 std::string_view fixture_json);
// The rows of a data-packet file as xml.etree reads them: one line per ROW,
// "Ks_h|Xm|Kc_h|Ss_h|Cc_h" (missing attributes empty), after a first line with the field names.
std::vector<std::string> PeerReadRoster(const std::filesystem::path& file);

// The folder with blank.xml (the build's program folder).
std::filesystem::path ProgramFolder();

// Answers every question from queues filled by the test; records what was shown.
class ScriptedPrompts : public RosterPrompts {
 public:
  std::deque<std::optional<std::filesystem::path>> open_files, save_files, folders;
  std::deque<std::optional<FilterChoice>> filters;
  std::deque<std::optional<PartitionChoice>> partitions;
  std::deque<std::optional<ImportChoice>> imports;
  std::vector<std::string> messages;  // "caption: text"
  std::vector<std::string> asked;     // filters and titles of the file and folder questions

  std::optional<std::filesystem::path> AskOpenFile(std::string_view filter) override;
  std::optional<std::filesystem::path> AskSaveFile(std::string_view filter,
                                                   std::string_view default_ext) override;
  std::optional<std::filesystem::path> AskFolder(std::string_view title) override;
  void ShowMessage(std::string_view caption, std::string_view text) override;
  bool Confirm(std::string_view caption, std::string_view text) override;
  bool AskFilter(FilterChoice& choice) override;
  bool AskPartition(PartitionChoice& choice) override;
  bool AskImport(ImportChoice& choice) override;
};

}  // namespace lumora::test
