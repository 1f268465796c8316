#pragma once
// The exam display of the whole-system driver: the real item sequencer on the system clock's
// one-second tick, with a display that has no window. Sounds end at the tick after they
// start, a recording is the speech file of the same name (copied into the candidate folder
// when it stops, as the window's recorder does), and the level meter reads loud. While the
// exam runs, the booth core keeps getting its short ticks, as its timers do under the
// display's modal loop, so status replies and the proctor's commands go on. Every step the
// proctor can see is printed as one line: "countdown N", "paused", "resumed", "record FILE".

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "lumora/booth/booth_core.h"
#include "lumora/booth/item_sequencer.h"
#include "lumora/datapacket/data_packet.h"

namespace lumora::booth::testing {

class HeadlessDisplay : public ItemDisplay {
 public:
  HeadlessDisplay(BoothShared& shared, std::filesystem::path temp, std::filesystem::path speech,
                  std::filesystem::path candidate)
      : shared_(shared),
        temp_(std::move(temp)),
        speech_(std::move(speech)),
        candidate_(std::move(candidate)) {}

  bool closed = false;
  bool sound_playing = false;

  void Raise() override {}
  std::string PauseCommand() override { return shared_.PauseCommand(); }
  void SetPauseCommand(std::string command) override {
    shared_.SetPauseCommand(std::move(command));
  }
  void PausePlayers() override { std::cout << "paused" << std::endl; }
  void ResumePlayers() override { std::cout << "resumed" << std::endl; }
  void ShowPaused(bool) override {}
  void ShowVideoProgress() override {}
  void ShowCountdown(int, int, int remaining) override {
    std::cout << "countdown " << remaining << std::endl;
  }
  void SetTimerVisible(bool) override {}
  void ShowNormalLook() override {}
  void ShowRecordingLook() override {}
  void SetSectionLabel(std::string_view) override {}
  void SetHintLabel(std::string_view) override {}
  void SetNextLabel(std::string_view) override {}
  void SetStatusTexts(const StatusTexts& texts) override { shared_.SetTexts(texts); }
  bool StartRecording(const std::string& file) override {
    std::cout << "record " << file << std::endl;
    std::filesystem::copy_file(speech_ / file, temp_ / file,
                               std::filesystem::copy_options::overwrite_existing);
    return true;
  }
  bool StopRecording(const std::string& file) override {
    std::filesystem::create_directories(candidate_);
    std::filesystem::copy_file(temp_ / file, candidate_ / file,
                               std::filesystem::copy_options::overwrite_existing);
    return true;
  }
  bool StopRecorder() override { return true; }
  void ShowText(const std::string&) override {}
  void ShowPicture(const std::string&) override {}
  void PlaySound(const std::string&) override { sound_playing = true; }
  void CloseSoundPlayer() override { sound_playing = false; }
  void PlayVideo(const std::string&, bool) override {}
  void StopVideo() override {}
  void ClearDisplay() override {}
  void ShowHtml(const std::string&) override {}
  void SubmitHtml() override {}
  void LockInput() override {}
  void UnlockInput() override {}
  void Close() override { closed = true; }

 private:
  BoothShared& shared_;
  const std::filesystem::path temp_, speech_, candidate_;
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
    HeadlessDisplay display(core->Shared(), temp, speech_,
                            session.Local(session.folders.CandidateFolder(session.ExamNumber())));
    ItemSequencer sequencer(ReadRowItems(items), session.replay_mode, display);
    sequencer.Open();
    auto next_tick = std::chrono::steady_clock::now() + 1s;
    while (!display.closed) {
      core->OnTick();
      if (core->Shared().ExitRequested()) sequencer.Finish();
      if (std::chrono::steady_clock::now() >= next_tick) {
        next_tick += 1s;
        // A sound lasts until the tick after it started.
        if (display.sound_playing) {
          display.sound_playing = false;
          sequencer.OnSoundEnded();
        }
        if (sequencer.Recording()) sequencer.OnLevel(kAnsweredLevel + 1);
        sequencer.OnTick();
      }
      std::this_thread::sleep_for(10ms);
    }
    sequencer.OnClose();
    return {sequencer.RecordedFiles()};
  }

 private:
  const std::filesystem::path speech_;
};

}  // namespace lumora::booth::testing
