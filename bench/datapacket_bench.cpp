// Load and save of a large roster, the work the server does at import, start and end.
//   datapacket_bench --write-roster FILE ROWS       writes a sample roster (UTF-8 form)
//   datapacket_bench --roster FILE [benchmark flags] times loading and saving that file

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"

namespace {

std::filesystem::path g_roster;

lumora::DataPacket SampleRoster(int rows) {
  lumora::DataPacket t = lumora::EmptyRosterTable();
  char buffer[64];
  for (int i = 1; i <= rows; ++i) {
    const size_t r = t.AppendRow();
    std::snprintf(buffer, sizeof buffer, "2026%06d", i);
    t.SetString(r, "Ks_h", buffer);
    std::snprintf(buffer, sizeof buffer, "考生%.4d", i);
    t.SetString(r, "Xm", buffer);
    std::snprintf(buffer, sizeof buffer, "%.2d", (i + 1000) / 1000);
    t.SetString(r, "Kc_h", buffer);
    std::snprintf(buffer, sizeof buffer, "%.3d", (i + 100) / 100);
    t.SetString(r, "Ss_h", buffer);
    t.SetString(r, "Cc_h", std::to_string(i % 3 + 1));
    std::snprintf(buffer, sizeof buffer, "192.168.%d.%d", i / 250 % 250, i % 250);
    t.SetString(r, "Zw_h", buffer);
    t.SetString(r, "Kt_mc", "Test_0" + std::to_string(i % 4 + 1));
    t.SetString(r, "Status", "考试完毕");
  }
  return t;
}

std::filesystem::path OutputFile() {
  return std::filesystem::temp_directory_path() /
         ("lumora-bench-" + std::to_string(::getpid()) + ".xml");
}

void BM_Load(benchmark::State& state) {
  for (auto _ : state) {
    lumora::DataPacket t = lumora::DataPacket::LoadFromFile(g_roster);
    benchmark::DoNotOptimize(t.RowCount());
  }
}

void LoadSave(benchmark::State& state, lumora::PacketEncoding form) {
  const std::filesystem::path out = OutputFile();
  for (auto _ : state) {
    lumora::DataPacket t = lumora::DataPacket::LoadFromFile(g_roster);
    t.SaveToFile(out, form);
  }
  std::filesystem::remove(out);
}

void BM_LoadSaveUtf8(benchmark::State& state) { LoadSave(state, lumora::PacketEncoding::kUtf8); }
void BM_LoadSaveLocal(benchmark::State& state) { LoadSave(state, lumora::PacketEncoding::kLocal); }

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSaveUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSaveLocal)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--write-roster") {
    SampleRoster(std::atoi(argv[3])).SaveToFile(argv[2], lumora::PacketEncoding::kUtf8);
    return 0;
  }
  if (argc < 3 || std::string_view(argv[1]) != "--roster") {
    std::cerr << "usage: datapacket_bench --write-roster FILE ROWS | --roster FILE [flags]\n";
    return 2;
  }
  g_roster = argv[2];
  argv[2] = argv[0];
  argc -= 2;
  argv += 2;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
