#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>

namespace lumora::test {
namespace {

std::string Quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Takes the next scripted answer into `out`; false for a cancelled (or unexpected) question.
template <typename T>
bool Next(std::deque<std::optional<T>>& queue, std::string_view what, T& out) {
  if (queue.empty()) {
    ADD_FAILURE() << "unexpected question: " << what;
    return false;
  }
  const bool answered = queue.front().has_value();
  if (answered) out = *queue.front();
  queue.pop_front();
  return answered;
}

std::optional<std::filesystem::path> NextPath(
    std::deque<std::optional<std::filesystem::path>>& queue, std::string_view what) {
  std::filesystem::path path;
  if (!Next(queue, what, path)) return std::nullopt;
  return path;
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rosterpad-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Read-only folders made by a test must be writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::operator/(std::string_view name) const {
  return path_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string RunPython(const std::vector<std::string>& args) {
  std::string command = Quote(LUMORA_TEST_PYTHON);
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string out;
  std::array<char, 4096> buffer;
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << command << " failed:\n" << out;
  }
  return out;
}

void MakeFixture(std::string_view kind, const std::filesystem::path& file,
                 std::string_view fixture_json) {
  RunPython({std::string(LUMORA_ROSTERPAD_TEST_DIR) + "/make_fixture.py", std::string(kind),
             file.string(), std::string(fixture_json)});
}

std::vector<std::string> PeerReadRoster(const std::filesystem::path& file) {
  static constexpr const char* kScript = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "DATAPACKET" and root.get("Version") == "2.0"
print(",".join(f.get("attrname") for f in root.find("METADATA/FIELDS")))
for row in root.find("ROWDATA"):
    print("|".join(row.get(n, "") for n in ["Ks_h", "Xm", "Kc_h", "Ss_h", "Cc_h"]))
)";
  std::istringstream out(RunPython({"-c", kScript, file.string()}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

std::filesystem::path ProgramFolder() { return LUMORA_ROSTERPAD_PROGRAM_DIR; }

std::optional<std::filesystem::path> ScriptedPrompts::AskOpenFile(std::string_view filter) {
  asked.push_back("open " + std::string(filter));
  return NextPath(open_files, "open file");
}

std::optional<std::filesystem::path> ScriptedPrompts::AskSaveFile(std::string_view filter,
                                                                  std::string_view) {
  asked.push_back("save " + std::string(filter));
  return NextPath(save_files, "save file");
}

std::optional<std::filesystem::path> ScriptedPrompts::AskFolder(std::string_view title) {
  asked.push_back("folder " + std::string(title));
  return NextPath(folders, "folder");
}

void ScriptedPrompts::ShowMessage(std::string_view caption, std::string_view text) {
  messages.push_back(std::string(caption) + ": " + std::string(text));
}

bool ScriptedPrompts::Confirm(std::string_view, std::string_view) { return true; }

bool ScriptedPrompts::AskFilter(FilterChoice& choice) { return Next(filters, "filter", choice); }

bool ScriptedPrompts::AskPartition(PartitionChoice& choice) {
  return Next(partitions, "partition", choice);
}

bool ScriptedPrompts::AskImport(ImportChoice& choice) { return Next(imports, "import", choice); }

}  // namespace lumora::test
