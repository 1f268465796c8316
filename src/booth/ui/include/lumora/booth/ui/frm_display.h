#pragma once
// TfrmDisplay: the exam display. The ItemSequencer decides what happens; this window carries
// out its display commands: it plays sounds and videos (Qt Multimedia), records through the
// audio library's RecordAPi with its level meter and waveform, shows text rows and pictures,
// and reports completions and the recorder's answers back to the sequencer.

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "lumora/audio/record_api.h"
#include "lumora/audio/wave_form.h"
#include "lumora/booth/booth_session.h"
#include "lumora/booth/flow.h"
#include "lumora/booth/item_sequencer.h"

class QAudioOutput;
class QLabel;
class QListWidget;
class QMediaPlayer;
class QProgressBar;
class QScrollArea;
class QVideoWidget;
class QWidget;

namespace lumora::booth::ui {

class AnswerPage;
struct PageSubmission;

// What the display needs of the booth beside the item table.
struct DisplayContext {
  BoothSession& session;
  std::filesystem::path temp_folder;
  bool replay = false;
  // The display's reports to the core (the answers of a submitted page, a failed recording).
  std::function<void(const FlowEvent&)> report;
};

class TfrmDisplay : public QDialog, public audio::RecordOwner {
  Q_OBJECT

 public:
  TfrmDisplay(DisplayContext context, std::vector<TRowItem> rows, QWidget* parent = nullptr);
  ~TfrmDisplay() override;

  const ItemSequencer& Sequencer() const { return sequencer_; }
  // Exit from the server: the window closes at its next tick.
  void Finish() { sequencer_.Finish(); }

  // RecordOwner
  void Post(std::function<void()> task) override;
  void OnRecordLevel(int level) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Carries the commands out in order; the recorder's answers go back to the sequencer at
  // once and what it answers is carried out next.
  void Execute(DisplayCommands commands);
  // One command; a recorder command gives the answer for the sequencer.
  std::optional<RecorderDone> Do(const DisplayCommand& command);
  std::optional<RecorderDone> Do(const display::Raise&);
  std::optional<RecorderDone> Do(const display::SetPauseCommand& command);
  std::optional<RecorderDone> Do(const display::PausePlayers&);
  std::optional<RecorderDone> Do(const display::ResumePlayers&);
  std::optional<RecorderDone> Do(const display::ShowPaused& command);
  std::optional<RecorderDone> Do(const display::ShowVideoProgress&);
  std::optional<RecorderDone> Do(const display::ShowCountdown& command);
  std::optional<RecorderDone> Do(const display::SetTimerVisible& command);
  std::optional<RecorderDone> Do(const display::ShowNormalLook&);
  std::optional<RecorderDone> Do(const display::ShowRecordingLook&);
  std::optional<RecorderDone> Do(const display::SetSectionLabel& command);
  std::optional<RecorderDone> Do(const display::SetHintLabel& command);
  std::optional<RecorderDone> Do(const display::SetNextLabel& command);
  std::optional<RecorderDone> Do(const display::SetStatusTexts& command);
  std::optional<RecorderDone> Do(const display::StartRecording& command);
  std::optional<RecorderDone> Do(const display::StopRecording& command);
  std::optional<RecorderDone> Do(const display::StopRecorder& command);
  std::optional<RecorderDone> Do(const display::RecordingEnded& command);
  std::optional<RecorderDone> Do(const display::ShowText& command);
  std::optional<RecorderDone> Do(const display::ShowPicture& command);
  std::optional<RecorderDone> Do(const display::PlaySound& command);
  std::optional<RecorderDone> Do(const display::CloseSoundPlayer&);
  std::optional<RecorderDone> Do(const display::PlayVideo& command);
  std::optional<RecorderDone> Do(const display::StopVideo&);
  std::optional<RecorderDone> Do(const display::ClearDisplay&);
  std::optional<RecorderDone> Do(const display::ShowHtml& command);
  std::optional<RecorderDone> Do(const display::SubmitHtml&);
  std::optional<RecorderDone> Do(const display::LockInput&);
  std::optional<RecorderDone> Do(const display::UnlockInput&);
  std::optional<RecorderDone> Do(const display::Close&);

  void SetTimerVisible(bool visible);
  void ShowNormalLook();
  void ClearDisplay();
  void CloseSoundPlayer();
  void StopVideo();
  void TimerTimer();
  void StartTimerForNextTick();
  void BuildControls();
  void PlaceControls();
  std::filesystem::path FullPath(const std::string& file) const;
  void RecordError(int code);
  void FinishClose();
  // The video's end (or its failure): the player closed, its row done.
  void VideoEnded();

  DisplayContext context_;
  ItemSequencer sequencer_;
  audio::RecordAPi recorder_;
  std::string recording_file_;  // FilePath of the recording started last
  audio::TWaveForm waveform_;
  QTimer timer_;
  std::chrono::steady_clock::time_point next_tick_;  // when the timer's next tick is due
  bool closing_ = false;
  bool closed_ = false;

  QWidget* panel_ = nullptr;
  QLabel* background_ = nullptr;
  QLabel* photo_ = nullptr;
  QLabel* name_label_ = nullptr;
  QLabel* number_label_ = nullptr;
  QLabel* section_label_ = nullptr;
  QLabel* hint_label_ = nullptr;
  QLabel* time_label_ = nullptr;
  QLabel* next_label_ = nullptr;
  QLabel* paused_label_ = nullptr;  // the proctor's pause, over the items
  QLabel* normal_logo_ = nullptr;
  QLabel* record_logo_ = nullptr;
  QLabel* record_button_ = nullptr;
  QLabel* wave_image_ = nullptr;
  QProgressBar* gauge_ = nullptr;
  QProgressBar* level_meter_ = nullptr;
  QListWidget* text_list_ = nullptr;
  QScrollArea* picture_area_ = nullptr;
  QLabel* picture_ = nullptr;
  QVideoWidget* video_panel_ = nullptr;
  AnswerPage* web_ = nullptr;  // only with Qt WebEngine
  QMediaPlayer* sound_ = nullptr;
  QAudioOutput* sound_out_ = nullptr;
  QMediaPlayer* video_ = nullptr;
  QAudioOutput* video_out_ = nullptr;
  bool video_muted_ = false;
};

// The ExamDisplay of the booth core: one TfrmDisplay per run. StartExam shows it and returns
// at once; the display answers when it closes, after its last tick.
class QtExamRunner : public ExamDisplay {
 public:
  // `report`: where the display's reports go (the core's ExamAnswers).
  void Attach(BoothSession& session, std::function<void(const FlowEvent&)> report) {
    session_ = &session;
    report_ = std::move(report);
  }
  void StartExam(const DataPacket& items, DataPacket& answers,
                 const std::filesystem::path& temp_folder,
                 std::function<void(ExamOutcome)> ended) override;
  // Exit from the server: the showing display closes at its next tick.
  void FinishRunning();
  // Program end: a display still showing goes now, its running recording stopped and kept.
  void CloseRunning();

 private:
  std::unique_ptr<TfrmDisplay> OpenDisplay(const DataPacket& items,
                                           const std::filesystem::path& temp_folder);

  BoothSession* session_ = nullptr;
  std::function<void(const FlowEvent&)> report_;
  TfrmDisplay* running_ = nullptr;
};

}  // namespace lumora::booth::ui
