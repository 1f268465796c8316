// The roster editor's two heavy operations, timed for bench/rosterpad.sh:
//   rosterpad_bench import FILE.dbf OUT.xml   dBase import into blank.xml, saved as XML
//   rosterpad_bench split ROSTER.xml FOLDER   split export per test centre and room
// Prints the best wall time of five runs in milliseconds.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>

#include "lumora/rosterpad/import_source.h"
#include "lumora/rosterpad/roster_fields.h"
#include "lumora/rosterpad/split_export.h"

namespace {

constexpr int kRuns = 5;

double BestMs(const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s import FILE.dbf OUT.xml | split ROSTER.xml FOLDER\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  const std::filesystem::path in = argv[2];
  const std::filesystem::path out = argv[3];
  const std::filesystem::path program = LUMORA_ROSTERPAD_PROGRAM_DIR;
  const lumora::DataPacket blank = lumora::LoadBlankTable(program, lumora::BuiltinRosterTable());
  double ms = 0;
  if (mode == "import") {
    ms = BestMs([&] {
      const auto records = lumora::ReadImportSource(lumora::SourceFormat::kDbf, in,
                                                    std::bitset<lumora::kRosterSlotCount>().set());
      lumora::DataPacket table = blank;
      lumora::AppendSlotValues(table, records);
      table.SaveToFile(out, lumora::PacketEncoding::kUtf8);
    });
  } else if (mode == "split") {
    ms = BestMs([&] {
      lumora::DataPacket table = lumora::DataPacket::LoadFromFile(in);
      const auto groups = lumora::PrepareSplit(table, lumora::SplitMode::kByCentreRoom, -1);
      lumora::WriteSplitFiles(table, lumora::SplitMode::kByCentreRoom, groups, out, blank);
    });
  } else {
    return 2;
  }
  std::printf("%.2f\n", ms);
  return 0;
}
