// Tick-drift benchmark driver (bench/booth_tick_drift.sh): the real exam display (TfrmDisplay)
// on the X display and sound server the script gives it, walking an item table that plays
// speech and records answers (while the speech plays, and on a countdown) for about SECONDS.
// The time of every tick of the display's one-second timer is taken from the monotonic clock
// when the tick starts its work, and written to TICK_FILE, one line per tick in nanoseconds.
//
// Usage: booth_tick_drift WORK_FOLDER SPEECH_WAV SECONDS TICK_FILE
// SPEECH_WAV: 16-bit mono WAV, a few seconds long, played by the sound rows.
// Exits 1 when the display reported an error (a recording that would not start, say).

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "booth_bench_core.h"
#include "lumora/booth/ui/frm_display.h"
#include "lumora/datapacket/builtin_tables.h"

using namespace lumora;
using namespace lumora::booth;
namespace fs = std::filesystem;

namespace {

// The display with every tick's start noted: the sequencer raises the window first thing in
// each tick that walks the table.
class TimedDisplay : public ui::TfrmDisplay {
 public:
  using TfrmDisplay::TfrmDisplay;
  std::vector<std::chrono::steady_clock::time_point> ticks;

  void Raise() override {
    ticks.push_back(std::chrono::steady_clock::now());
    TfrmDisplay::Raise();
  }
};

TRowItem Row(int item, int step, RowKind kind, int play_time, std::string file) {
  TRowItem row;
  row.item_id = item;
  row.sub_item_id = 1;
  row.play_index = step;
  row.file_type = kind;
  row.play_time = play_time;
  row.file_path = std::move(file);
  row.play_desc = "第" + std::to_string(item) + "题";
  row.play_hint = "请听录音并回答问题";
  return row;
}

// Blocks of about 20 seconds until `seconds` are filled: the speech with a recording that
// lasts as long as it plays, a recording on a countdown of 8 seconds, and a wait of 2.
std::vector<TRowItem> ExamRows(const std::string& speech, int seconds) {
  std::vector<TRowItem> rows;
  for (int item = 1; (item - 1) * 20 < seconds; ++item) {
    const std::string answer = "answer" + std::to_string(item);
    rows.push_back(Row(item, 1, kRowSound, -1, speech));
    rows.push_back(Row(item, 1, kRowRecord, 0, answer + "a.wav"));
    rows.push_back(Row(item, 2, kRowRecord, 8, answer + "b.wav"));
    rows.push_back(Row(item, 3, kRowWait, 2, ""));
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: booth_tick_drift WORK_FOLDER SPEECH_WAV SECONDS TICK_FILE\n";
    return 2;
  }
  QApplication app(argc, argv);
  const fs::path work = argv[1];
  const fs::path speech = argv[2];
  const int seconds = std::stoi(argv[3]);
  const fs::path tick_file = argv[4];

  testing::ScriptedAudio audio;  // the display records through the audio library itself
  bench::BenchBooth booth(work, audio);
  BoothSession& session = booth.Session();
  session.name = "考生";
  const fs::path temp = booth.Temp();
  const fs::path candidate = booth.CandidateFolder();
  fs::copy_file(speech, temp / "speech.wav");

  DataPacket answers = EmptyAnswerListTable();
  TimedDisplay display(ui::DisplayContext{session, temp, candidate, false, &answers},
                       ExamRows("speech.wav", seconds));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    display.setGeometry(screen->geometry());
  }
  display.setWindowState(Qt::WindowMaximized);
  display.exec();

  std::ofstream out(tick_file);
  for (const auto& tick : display.ticks) {
    out << std::chrono::duration_cast<std::chrono::nanoseconds>(tick.time_since_epoch()).count()
        << "\n";
  }
  out.close();
  if (!out) {
    std::cerr << "cannot write " << tick_file << "\n";
    return 1;
  }
  if (!booth.windows.messages.empty()) {
    std::cerr << "the display reported: " << booth.windows.LastMessage() << "\n";
    return 1;
  }
  std::cout << "ticks " << display.ticks.size() << ", recordings "
            << display.Sequencer().RecordedFiles().size() << "\n";
  return 0;
}
