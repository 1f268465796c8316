// Whole-system driver: one booth core with real HTTP/FTP transfers, real listeners and the
// system clock, its windows and exam display scripted. Prints each state number it reaches
// and every message it shows, so the test script can follow the sitting.
//
// Usage: booth_driver ServerIP=HOST:PORT --drive c:=DIR --bind ADDR [--udp-port N]
//        [--tcp-port N] [--server-udp-port N] --exam NUMBER [--timeout SECONDS]
//        [--speech DIR [--sequenced]] [--broadcast-report]
// With --speech the recordings are the WAV files of DIR (named as the item table names them)
// and the audio library checks and converts them; without it they are noise and the checks
// are scripted. With --sequenced the exam runs through the real item sequencer on a
// one-second tick (sequenced_exam.h) instead of finishing at once, so the proctor can pause
// and continue it. With --broadcast-report a watcher times the UDP test broadcast from the
// first block counted to the file complete and prints "broadcast BLOCKS SECONDS".

#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "booth_fakes.h"
#include "lumora/booth/audio_library_tools.h"
#include "lumora/booth/booth_core.h"
#include "lumora/booth/listener_service.h"
#include "sequenced_exam.h"

using namespace lumora::booth;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string exam;
  std::string speech;
  int timeout_s = 120;
  bool sequenced = false;
  bool broadcast_report = false;
  for (std::size_t i = 0; i < args.size();) {
    if (args[i] == "--sequenced" || args[i] == "--broadcast-report") {
      (args[i] == "--sequenced" ? sequenced : broadcast_report) = true;
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (i + 1 >= args.size()) break;
    if (args[i] == "--exam") {
      exam = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else if (args[i] == "--speech") {
      speech = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else if (args[i] == "--timeout") {
      timeout_s = std::stoi(args[i + 1]);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else {
      ++i;
    }
  }
  BoothOptions options;
  try {
    options = ParseBoothCommandLine(args);
  } catch (const std::exception& error) {
    std::cerr << "booth_driver: " << error.what() << "\n";
    return 2;
  }
  InitCurl();
  testing::ScriptedWindows windows;
  testing::ScriptedPlatform platform;
  testing::ScriptedExam exam_runner;
  testing::ScriptedAudio scripted_audio;
  AudioLibraryTools library_audio;
  AudioTools& audio = speech.empty() ? static_cast<AudioTools&>(scripted_audio) : library_audio;
  exam_runner.speech = speech;
  testing::SequencedExam sequenced_runner(speech);
  if (sequenced && speech.empty()) {
    std::cerr << "booth_driver: --sequenced needs --speech\n";
    return 2;
  }
  ExamRunner& runner = sequenced ? static_cast<ExamRunner&>(sequenced_runner) : exam_runner;
  SystemClock clock;
  BoothServices services{windows,
                         platform,
                         runner,
                         audio,
                         clock,
                         [](const CurlTransferConfig& config) -> std::unique_ptr<Transfer> {
                           return std::make_unique<CurlTransfer>(config);
                         }};
  BoothCore core(options, services, options.bind, "0.1");
  sequenced_runner.core = &core;
  ListenerService listener(core.Handler(),
                           {options.bind, options.ports.udp_listen, options.ports.tcp_listen,
                            options.ports.server_udp, core.StatusDelay()});
  listener.Start();
  core.Start();
  // The broadcast watcher polls the receiver every millisecond; the main loop prints its
  // result (one writer of standard output).
  std::atomic<bool> watching{broadcast_report};
  std::atomic<int> broadcast_blocks{0};
  std::atomic<double> broadcast_seconds{0};
  std::thread watcher([&] {
    std::optional<std::chrono::steady_clock::time_point> first;
    while (watching) {
      const int blocks = core.Receiver().ReceivedCount();
      const auto now = std::chrono::steady_clock::now();
      if (!first && blocks > 0) first = now;
      if (first && core.Receiver().Progress() == 100) {
        broadcast_seconds = std::chrono::duration<double>(now - *first).count();
        broadcast_blocks = blocks;
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  std::cout << "listening " << listener.UdpPort() << " " << listener.TcpPort() << std::endl;
  core.Login(exam);
  std::string state;
  std::size_t shown = 0;
  bool seen_work = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int result = 1;
  while (std::chrono::steady_clock::now() < deadline) {
    core.OnTick();
    if (sequenced) sequenced_runner.Tick();
    if (broadcast_report && broadcast_blocks > 0) {
      std::cout << "broadcast " << broadcast_blocks << " " << broadcast_seconds << std::endl;
      broadcast_report = false;
    }
    for (; shown < windows.messages.size(); ++shown) {
      std::cout << "message [" << windows.messages[shown].caption << "] "
                << windows.messages[shown].text << std::endl;
    }
    const std::string now = core.Shared().State();
    if (now != state) {
      state = now;
      std::cout << "state " << state << std::endl;
      if (state == "4") seen_work = true;
    }
    if (windows.closed) {
      std::cout << "closed" << std::endl;
      result = 0;
      break;
    }
    if (seen_work && state == "0") {
      std::cout << "finished " << windows.login_enabled << std::endl;
      result = 0;
      break;
    }
    if (windows.login_enabled && state == "0" && !windows.messages.empty()) {
      std::cout << "stopped" << std::endl;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  watching = false;
  watcher.join();
  core.Close();
  listener.Stop();
  return result;
}
