// Command-line driver of the archive layer, so that tests can hold it against other zip tools.
//   archive_tool pack ZIP [-L LEVEL] [-P PASSWORD] [-@ LISTFILE] FILE...
//     (LEVEL: deflate level 0-9, 0 stores, default 6; LISTFILE: one path a line)
//   archive_tool list ZIP
//   archive_tool test ZIP [-P PASSWORD] [ENTRY]
//   archive_tool test-nested ZIP ENTRY [-P PASSWORD] [-I INNER_PASSWORD]
//   archive_tool extract ZIP DIR [-P PASSWORD] [-i] [ENTRY...]
// Each failure is printed as "FAIL <name> [<code text>] <message>"; the exit code is 0 when
// everything passed, 1 when something failed, 2 when the archive could not be opened.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "lumora/archive/zip_reader.h"
#include "lumora/archive/zip_writer.h"

namespace {

struct Args {
  std::string password;
  std::string inner_password;
  int level = 6;
  bool ignore_case = false;
  std::vector<std::string> rest;
};

Args Parse(int argc, char** argv, int first) {
  Args args;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-P" && i + 1 < argc) {
      args.password = argv[++i];
    } else if (arg == "-L" && i + 1 < argc) {
      args.level = std::stoi(argv[++i]);
    } else if (arg == "-I" && i + 1 < argc) {
      args.inner_password = argv[++i];
    } else if (arg == "-@" && i + 1 < argc) {
      std::ifstream list(argv[++i]);
      for (std::string line; std::getline(list, line);) args.rest.push_back(line);
    } else if (arg == "-i") {
      args.ignore_case = true;
    } else {
      args.rest.push_back(arg);
    }
  }
  return args;
}

template <typename Result>
int Report(const Result& result) {
  for (const lumora::EntryProblem& problem : result.failed) {
    std::cout << "FAIL " << problem.name << " [" << lumora::ArchiveErrcText(problem.code) << "] "
              << problem.message << "\n";
  }
  return result.ok() ? 0 : 1;
}

int Run(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string command = argv[1];
  std::string zip = argv[2];
  Args args = Parse(argc, argv, 3);
  if (command == "pack") {
    std::vector<std::filesystem::path> files(args.rest.begin(), args.rest.end());
    lumora::ZipWriteOptions options;
    options.password = args.password;
    options.level = args.level;
    lumora::ZipWriteResult result = lumora::WriteZip(zip, files, options);
    for (const lumora::SkippedFile& skipped : result.skipped) {
      std::cout << "SKIP " << skipped.path.string() << ": " << skipped.reason << "\n";
    }
    std::cout << "ADDED " << result.added << "\n";
    return 0;
  }
  lumora::ZipReader reader(zip, args.password);
  lumora::NameCase name_case =
      args.ignore_case ? lumora::NameCase::kIgnoreCase : lumora::NameCase::kExact;
  if (command == "list") {
    for (const lumora::ZipEntry& entry : reader.Entries()) {
      std::cout << entry.name << "\t" << entry.uncompressed_size << "\t"
                << (entry.encrypted ? "encrypted" : "plain") << "\n";
    }
    return 0;
  }
  if (command == "test") {
    if (args.rest.empty()) return Report(reader.TestAll());
    return Report(reader.TestEntry(args.rest[0], name_case));
  }
  if (command == "test-nested" && !args.rest.empty()) {
    return Report(reader.TestNestedArchive(args.rest[0], args.inner_password, name_case));
  }
  if (command == "extract" && !args.rest.empty()) {
    std::filesystem::path target = args.rest[0];
    std::vector<std::string> names(args.rest.begin() + 1, args.rest.end());
    lumora::ExtractResult result = names.empty() ? reader.ExtractAll(target)
                                                 : reader.ExtractSelected(target, names, name_case);
    std::cout << "EXTRACTED " << result.extracted << "\n";
    return Report(result);
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const lumora::ArchiveError& error) {
    std::cout << "ERROR [" << lumora::ArchiveErrcText(error.code()) << "] " << error.what() << "\n";
    return 2;
  }
}
