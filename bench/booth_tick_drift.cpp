// Tick-drift benchmark driver (bench/booth_tick_drift.sh): the real exam display (TfrmDisplay)
// on the X display and sound server the script gives it, walking an item table that plays
// speech and records answers (while the speech plays, and on a countdown) for about SECONDS.
// The display's reports go to a booth core as in the booth, so every recording that ends is
// converted to its ".wov" on the core's worker thread and sent with POST /SaveAnswer on its
// transfer thread, to the server at 127.0.0.1:HTTP_PORT, while the ticks go on.
// The time of every tick of the display's one-second timer is taken from the monotonic clock
// when the tick is delivered, and written to TICK_FILE, one line per tick in nanoseconds.
//
// Usage: booth_tick_drift WORK_FOLDER SPEECH_WAV SECONDS TICK_FILE HTTP_PORT
// SPEECH_WAV: 16-bit mono WAV, a few seconds long, played by the sound rows.
// Exits 1 when the display reported an error (a recording that would not start, say).

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "booth_bench_core.h"
#include "lumora/booth/audio_library_tools.h"
#include "lumora/booth/ui/frm_display.h"

using namespace lumora;
using namespace lumora::booth;
namespace fs = std::filesystem;

namespace {

// Notes when each tick of the display's own timer is delivered: the timer is a member of the
// display, so its QTimer is the one that lies inside the display object.
class TickWatch : public QObject {
 public:
  explicit TickWatch(const ui::TfrmDisplay& display)
      : begin_(reinterpret_cast<const char*>(&display)), end_(begin_ + sizeof(display)) {}
  std::vector<std::chrono::steady_clock::time_point> ticks;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer && qobject_cast<QTimer*>(watched) != nullptr) {
      const char* at = reinterpret_cast<const char*>(watched);
      if (at >= begin_ && at < end_) ticks.push_back(std::chrono::steady_clock::now());
    }
    return false;
  }

 private:
  const char* begin_;
  const char* end_;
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
  if (argc != 6) {
    std::cerr << "usage: booth_tick_drift WORK_FOLDER SPEECH_WAV SECONDS TICK_FILE HTTP_PORT\n";
    return 2;
  }
  QApplication app(argc, argv);
  InitCurl();
  const fs::path work = argv[1];
  const fs::path speech = argv[2];
  const int seconds = std::stoi(argv[3]);
  const fs::path tick_file = argv[4];
  const auto http_port = static_cast<std::uint16_t>(std::stoi(argv[5]));

  AudioLibraryTools audio;  // the saver converts with the audio library itself
  bench::BenchBooth booth(work, audio, http_port);
  BoothCore& core = booth.Core();
  core.SetWakeUp([&app, &core] {
    QMetaObject::invokeMethod(
        &app, [&core] { core.DeliverPosted(); }, Qt::QueuedConnection);
  });
  BoothSession& session = booth.Session();
  session.name = "考生";
  const fs::path temp = booth.Temp();
  fs::copy_file(speech, temp / "speech.wav");

  core.Answers().BeginExam();
  ui::TfrmDisplay display(
      ui::DisplayContext{session, temp, false,
                         [&core](const FlowEvent& report) { core.Report(report); }},
      ExamRows("speech.wav", seconds));
  TickWatch watch(display);
  app.installEventFilter(&watch);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    display.setGeometry(screen->geometry());
  }
  display.setWindowState(Qt::WindowMaximized);
  display.exec();
  app.removeEventFilter(&watch);
  const int saved_while_ticking = core.Answers().Saver().SavedCount();

  // The last answers are still on their way: a few seconds for them, as the booth's end gives.
  QElapsedTimer waited;
  waited.start();
  while (!core.Answers().Saver().Idle() && waited.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }

  std::ofstream out(tick_file);
  for (const auto& tick : watch.ticks) {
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
  const std::size_t recordings = display.Sequencer().RecordedFiles().size();
  std::cout << "ticks " << watch.ticks.size() << ", recordings " << recordings << "\n";
  std::cout << "saved " << saved_while_ticking << " " << core.Answers().Saver().SavedCount()
            << "\n";
  return 0;
}
