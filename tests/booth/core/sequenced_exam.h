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
  HeadlessDisplay(BoothShared& shared, BoothCore& core, ItemSequencer& sequencer,
                  std::filesystem::path temp, std::filesystem::path speech)
      : shared_(shared),
        core_(core),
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
      core_.Report(AnswerRecorded{{FlowId::kExam}, c->file});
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
  BoothCore& core_;
  ItemSequencer& sequencer_;
  const std::filesystem::path temp_, speech_;
};

class SequencedExam : public ExamRunner {
 public:
  explicit SequencedExam(std::filesystem::path speech) : speech_(std::move(speech)) {}
  // Set once the core exists (the core is built with this runner among its services).
  BoothCore* core = nullptr;

  // Shows the exam and returns, as the window does; the caller's loop calls Tick() often and
  // the core's ticks go on meanwhile, so answers and transfers are carried out as the exam
  // runs.
  void StartExam(const DataPacket& items, DataPacket&, const std::filesystem::path& temp,
                 std::function<void(ExamOutcome)> ended) override {
    using namespace std::chrono_literals;
    BoothSession& session = core->Session();
    running_ = std::make_unique<Running>();
    running_->sequencer = std::make_unique<ItemSequencer>(
        ExamRows(items, session.replay_mode, session.first_exam_row), session.replay_mode);
    running_->display = std::make_unique<HeadlessDisplay>(core->Shared(), *core,
                                                          *running_->sequencer, temp, speech_);
    running_->ended = std::move(ended);
    running_->next_tick = std::chrono::steady_clock::now() + 1s;
    running_->display->Execute(running_->sequencer->Open());
  }

  ExamOutcome RunExam(const DataPacket& items, DataPacket& answers,
                      const std::filesystem::path& temp) override {
    using namespace std::chrono_literals;
    ExamOutcome outcome;
    bool over = false;
    StartExam(items, answers, temp, [&](ExamOutcome done) {
      outcome = std::move(done);
      over = true;
    });
    while (!over) {
      core->OnTick();
      Tick();
      std::this_thread::sleep_for(10ms);
    }
    return outcome;
  }

  // The display's one-second timer, the players and the recorder.
  void Tick() {
    using namespace std::chrono_literals;
    if (!running_) return;
    ItemSequencer& sequencer = *running_->sequencer;
    HeadlessDisplay& display = *running_->display;
    if (core->Shared().ExitRequested()) sequencer.Finish();
    if (std::chrono::steady_clock::now() >= running_->next_tick) {
      running_->next_tick += 1s;
      // A sound lasts until the tick after it started.
      if (display.sound_playing) {
        display.sound_playing = false;
        display.Execute(sequencer.OnSoundEnded());
      }
      if (sequencer.Recording()) sequencer.OnLevel(kAnsweredLevel + 1);
      display.Execute(sequencer.OnTick(core->Shared().PauseCommand()));
    }
    if (!display.closed) return;
    display.Execute(sequencer.OnClose());
    const std::unique_ptr<Running> done = std::move(running_);
    done->ended({done->sequencer->RecordedFiles()});
  }

 private:
  struct Running {
    std::unique_ptr<ItemSequencer> sequencer;
    std::unique_ptr<HeadlessDisplay> display;
    std::function<void(ExamOutcome)> ended;
    std::chrono::steady_clock::time_point next_tick;
  };
  const std::filesystem::path speech_;
  std::unique_ptr<Running> running_;
};

}  // namespace lumora::booth::testing
