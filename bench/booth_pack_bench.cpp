// Packaging benchmark driver (bench/booth_pack.sh): the booth's Packager over an answer set of
// WAV recordings, with the audio library's real checks and .wov conversion, the archive and
// the signature; the upload goes to a server stand-in that accepts everything, so what is
// timed is the packaging. The packer's 100 ms pause after each conversion is a wait of the
// user-interface thread, not work: the injected clock skips it.
//
// Usage: booth_pack_bench WAV_FOLDER WORK_FOLDER RUNS
// Every *.wav of WAV_FOLDER is one recording row (PlayTime = its length in whole seconds).
// Prints one line per run: "run CPU_SECONDS CHECK_CPU_SECONDS PACKAGE_BYTES WALL_SECONDS",
// CPU time of this process (user + system), CHECK_CPU_SECONDS the part spent in the sound
// check (a step the command-line peers do not have).

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "booth_bench_core.h"
#include "lumora/booth/audio_library_tools.h"
#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"

using namespace lumora;
using namespace lumora::booth;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

// CPU time of the whole process: the steadier measure on a shared machine.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The audio library, with the time of the sound check counted apart.
class TimedAudio : public AudioTools {
 public:
  double check_cpu = 0;
  bool AnswerSizeOk(const fs::path& wav, int play_time_s, int rate) override {
    return library_.AnswerSizeOk(wav, play_time_s, rate);
  }
  int CheckWavProcess(const fs::path& wav) override {
    const double start = ProcessCpuSeconds();
    const int code = library_.CheckWavProcess(wav);
    check_cpu += ProcessCpuSeconds() - start;
    return code;
  }
  int Encode2Wov(const fs::path& wav, const fs::path& wov) override {
    return library_.Encode2Wov(wav, wov);
  }
  int ConvertWavToMp3(const fs::path& wav, const fs::path& mp3) override {
    return library_.ConvertWavToMp3(wav, mp3);
  }
  bool DecodeWov(const fs::path& wov, const fs::path& wav) override {
    return library_.DecodeWov(wov, wav);
  }

 private:
  AudioLibraryTools library_;
};

DataPacket RecordingTable(const std::vector<std::pair<std::string, int>>& recordings) {
  DataPacket table(
      {StringField("ItemID", 10), StringField("SubItemID", 10), IntegerField("PlayIndex"),
       IntegerField("FileType"), IntegerField("PlayTime"), IntegerField("PlayFlag"),
       StringField("FilePath", 100), StringField("PlayDesc", 100), StringField("PlayHint", 100)},
      StandardTableParams());
  int index = 1;
  for (const auto& [name, seconds] : recordings) {
    table.AppendRow({{"ItemID", "1"},
                     {"SubItemID", std::to_string(index)},
                     {"PlayIndex", std::to_string(index)},
                     {"FileType", "0"},
                     {"PlayTime", std::to_string(seconds)},
                     {"FilePath", name}});
    ++index;
  }
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: booth_pack_bench WAV_FOLDER WORK_FOLDER RUNS\n";
    return 2;
  }
  const fs::path source = argv[1];
  const fs::path work = argv[2];
  const int runs = std::stoi(argv[3]);
  std::vector<std::pair<std::string, int>> recordings;
  for (const auto& entry : fs::directory_iterator(source)) {
    if (entry.path().extension() != ".wav") continue;
    const std::uint32_t rate = testing::WavByteRate(entry.path());
    if (rate == 0) {
      std::cerr << entry.path() << ": not a WAV file\n";
      return 2;
    }
    recordings.emplace_back(entry.path().filename().string(),
                            static_cast<int>((fs::file_size(entry.path()) - 44) / rate));
  }
  std::sort(recordings.begin(), recordings.end());

  for (int run = 0; run < runs; ++run) {
    TimedAudio audio;
    bench::BenchBooth booth(work, audio);
    BoothCore& core = booth.Core();
    BoothSession& session = booth.Session();
    session.items = RecordingTable(recordings);
    session.answers = EmptyAnswerListTable();
    session.efile = "listening1.zip";
    session.qid = "QID";
    session.check_text = "0123456789abcdef0123456789abcdef";
    session.settings.check_zip_size = 10240;
    const fs::path temp = booth.Temp();
    for (const auto& [name, seconds] : recordings) fs::copy_file(source / name, temp / name);
    const fs::path package = session.Local(session.folders.SaveFolder() + "0001.zip");

    const double cpu_start = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // The bench's booth runs the packing's jobs and requests in place: it is over on return.
    core.StartPacking();
    const Seconds took = std::chrono::steady_clock::now() - start;
    const double cpu = ProcessCpuSeconds() - cpu_start;
    if (core.Pack().Busy() || !fs::exists(package) || !booth.windows.messages.empty()) {
      std::cerr << "packaging did not finish: "
                << (booth.windows.messages.empty() ? "" : booth.windows.messages.back().text)
                << "\n";
      return 1;
    }
    std::cout << "run " << cpu << " " << audio.check_cpu << " " << fs::file_size(package) << " "
              << took.count() << std::endl;
  }
  fs::remove_all(work);
  return 0;
}
