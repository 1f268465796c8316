#include "lumora/server/sitting/expected_answers.h"

#include <system_error>

#include "lumora/archive/zip_reader.h"
#include "lumora/common/replace_file.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/security/test_package.h"

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kItemTableName = "Information.xml";

// The answers of one package, or -1 when it cannot be read.
int AnswersOf(const fs::path& package, const LoadedTest& test, const fs::path& scratch) {
  std::error_code ec;
  // A folder that cannot be made fails the copy below: the count stays unknown.
  fs::create_directories(scratch, ec);
  const fs::path archive = TemporaryNameBeside(scratch / package.filename());
  int count = -1;
  try {
    std::string check_text;
    if (DecryptTestPackage(package, archive, test.key, &check_text) >= 1) {
      const ZipReader reader(archive);
      DataPacket items = DataPacket::Parse(reader.ReadEntry(kItemTableName, NameCase::kIgnoreCase));
      count = 0;
      for (std::size_t row = 0; row < items.RowCount(); ++row) {
        const std::string& type = items.GetString(row, "FileType");
        if ((type == "0" || type == "7") && !items.GetString(row, "FilePath").empty()) ++count;
      }
    }
  } catch (const std::exception&) {
    count = -1;  // not an archive with an item table: the number stays unknown
  }
  fs::remove(archive, ec);  // a temporary copy: one left behind costs only disk space
  return count;
}

}  // namespace

int CountExpectedAnswers(const std::vector<fs::path>& packages, const LoadedTestSet& tests,
                         const fs::path& copies, const fs::path& scratch) {
  if (packages.empty() || packages.size() != tests.size()) return 0;
  int expected = -1;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    std::error_code ec;
    const fs::path package =
        fs::is_regular_file(packages[i], ec) ? packages[i] : copies / fs::path(tests[i].file_name);
    const int count = AnswersOf(package, tests[i], scratch);
    if (count <= 0 || (expected >= 0 && count != expected)) return 0;
    expected = count;
  }
  return expected;
}

}  // namespace lumora::server
