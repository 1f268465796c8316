#pragma once
// The exam display of the whole-system driver: the real item sequencer on the system clock's
// one-second tick, with a display that has no window. Sounds end at the tick after they
// start, a recording is the speech file of the same name (kept in the candidate folder by
// the core's ExamAnswers when its item ends), and the level meter reads loud. While the
// exam runs, the booth core keeps getting its short ticks, as its timers do while the
// display shows, so status replies and the proctor's commands go on. Every step the
// proctor can see is printed as one line: "countdown N", "paused", "resumed", "record FILE".

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "lumora/booth/booth_core.h"
#include "lumora/booth/item_sequencer.h"
#include "lumora/datapacket/data_packet.h"

namespace lumora::booth::testing {

class HeadlessDisplay {
 public:
  HeadlessDisplay(BoothShared& shared, ExamAnswers& answers, ItemSequencer& sequencer,
                  std::filesystem::path temp, std::filesystem::path speech)
      : shared_(shared),
        answers_(answers),
        sequencer_(sequencer),
        temp_(std::move(temp)),
        speech_(std::move(speech)) {}

  bool closed = false;
  bool sound_playing = false;

  // Carries the commands out in order, the recorder's answers fed back at once.
  void Execute(DisplayCommands commands) {
    std::deque<DisplayCommand> queue(std::make_move_iterator(commands.begin()),
                                     std::make_move_iterator(commands.end()));
    while (!queue.empty()) {
      const DisplayCommand command = std::move(queue.front());
      queue.pop_front();
      if (const std::optional<RecorderDone> done = Do(command)) {
        DisplayCommands answer = sequencer_.OnRecorderDone(*done);
        queue.insert(queue.begin(), std::make_move_iterator(answer.begin()),
                     std::make_move_iterator(answer.end()));
      }
    }
  }

 private:
  std::optional<RecorderDone> Do(const DisplayCommand& command) {
    if (const auto* c = std::get_if<display::SetPauseCommand>(&command)) {
      shared_.SetPauseCommand(c->command);
    } else if (std::holds_alternative<display::PausePlayers>(command)) {
      std::cout << "paused" << std::endl;
    } else if (std::holds_alternative<display::ResumePlayers>(command)) {
      std::cout << "resumed" << std::endl;
    } else if (const auto* c = std::get_if<display::ShowCountdown>(&command)) {
      std::cout << "countdown " << c->remaining << std::endl;
    } else if (const auto* c = std::get_if<display::SetStatusTexts>(&command)) {
      shared_.SetTexts(c->texts);
    } else if (const auto* c = std::get_if<display::StartRecording>(&command)) {
      std::cout << "record " << c->file << std::endl;
      std::filesystem::copy_file(speech_ / c->file, temp_ / c->file,
                                 std::filesystem::copy_options::overwrite_existing);
      return RecorderDone{c->file, true};
    } else if (const auto* c = std::get_if<display::StopRecording>(&command)) {
      return RecorderDone{c->file, true};
    } else if (const auto* c = std::get_if<display::RecordingEnded>(&command)) {
      answers_.On(AnswerRecorded{{FlowId::kExam}, c->file});
    } else if (const auto* c = std::get_if<display::StopRecorder>(&command)) {
      return RecorderDone{c->file, true};
    } else if (std::holds_alternative<display::PlaySound>(command)) {
      sound_playing = true;
    } else if (std::holds_alternative<display::CloseSoundPlayer>(command)) {
      sound_playing = false;
    } else if (std::holds_alternative<display::Close>(command)) {
      closed = true;
    }
    // Everything else only changes what a window would show.
    return std::nullopt;
  }

  BoothShared& shared_;
  ExamAnswers& answers_;
  ItemSequencer& sequencer_;
  const std::filesystem::path temp_, speech_;
};

class SequencedExam : public ExamRunner {
 public:
  explicit SequencedExam(std::filesystem::path speech) : speech_(std::move(speech)) {}
  // Set once the core exists (the core is built with this runner among its services).
  BoothCore* core = nullptr;

  ExamOutcome RunExam(const DataPacket& items, DataPacket&,
                      const std::filesystem::path& temp) override {
    using namespace std::chrono_literals;
    BoothSession& session = core->Session();
    ItemSequencer sequencer(ReadRowItems(items), session.replay_mode);
    HeadlessDisplay display(core->Shared(), core->Answers(), sequencer, temp, speech_);
    display.Execute(sequencer.Open());
    auto next_tick = std::chrono::steady_clock::now() + 1s;
    while (!display.closed) {
      core->OnTick();
      if (core->Shared().ExitRequested()) sequencer.Finish();
      if (std::chrono::steady_clock::now() >= next_tick) {
        next_tick += 1s;
        // A sound lasts until the tick after it started.
        if (display.sound_playing) {
          display.sound_playing = false;
          display.Execute(sequencer.OnSoundEnded());
        }
        if (sequencer.Recording()) sequencer.OnLevel(kAnsweredLevel + 1);
        display.Execute(sequencer.OnTick(core->Shared().PauseCommand()));
      }
      std::this_thread::sleep_for(10ms);
    }
    display.Execute(sequencer.OnClose());
    return {sequencer.RecordedFiles()};
  }

 private:
  const std::filesystem::path speech_;
};

}  // namespace lumora::booth::testing
