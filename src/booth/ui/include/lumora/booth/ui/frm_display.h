#pragma once
// TfrmDisplay: the exam display. The ItemSequencer decides what happens; this window plays
// sounds and videos (Qt Multimedia), records through the audio library's RecordAPi with its
// level meter and waveform, shows text rows and pictures, and reports completions back.

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>

#include "lumora/audio/record_api.h"
#include "lumora/audio/wave_form.h"
#include "lumora/booth/booth_session.h"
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
  std::filesystem::path candidate_folder;
  bool replay = false;
  DataPacket* answers = nullptr;  // the answer list HTML pages fill
};

class TfrmDisplay : public QDialog, public ItemDisplay, public audio::RecordOwner {
  Q_OBJECT

 public:
  TfrmDisplay(DisplayContext context, std::vector<TRowItem> rows, QWidget* parent = nullptr);
  ~TfrmDisplay() override;

  const ItemSequencer& Sequencer() const { return sequencer_; }
  // Exit from the server: the window closes at its next tick.
  void Finish() { sequencer_.Finish(); }

  // ItemDisplay
  void Raise() override;
  std::string PauseCommand() override;
  void SetPauseCommand(std::string command) override;
  void PausePlayers() override;
  void ResumePlayers() override;
  void ShowPaused(bool paused) override;
  void ShowVideoProgress() override;
  void ShowCountdown(int maximum, int position, int remaining) override;
  void SetTimerVisible(bool visible) override;
  void ShowNormalLook() override;
  void ShowRecordingLook() override;
  void SetSectionLabel(std::string_view text) override;
  void SetHintLabel(std::string_view text) override;
  void SetNextLabel(std::string_view text) override;
  void SetStatusTexts(const StatusTexts& texts) override;
  bool StartRecording(const std::string& file) override;
  bool StopRecording(const std::string& file) override;
  bool StopRecorder() override;
  void ShowText(const std::string& file) override;
  void ShowPicture(const std::string& file) override;
  void PlaySound(const std::string& file) override;
  void CloseSoundPlayer() override;
  void PlayVideo(const std::string& file, bool muted) override;
  void StopVideo() override;
  void ClearDisplay() override;
  void ShowHtml(const std::string& file) override;
  void SubmitHtml() override;
  void LockInput() override;
  void UnlockInput() override;
  void Close() override;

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
  void TimerTimer();
  void StartTimerForNextTick();
  void BuildControls();
  void PlaceControls();
  std::filesystem::path FullPath(const std::string& file) const;
  void RecordError(int code);
  void FinishClose();
  // The video's end (or its failure): the player closed, its row done.
  void VideoEnded();
  // The page's answers: ".w" copies, the answer list, MoreInf.ini mirrored, /ListenAnswer.
  void SaveSubmission(const PageSubmission& page);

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

// The ExamRunner of the booth core: one TfrmDisplay per run, shown modally.
class QtExamRunner : public ExamRunner {
 public:
  void Attach(BoothSession& session) { session_ = &session; }
  ExamOutcome RunExam(const DataPacket& items, DataPacket& answers,
                      const std::filesystem::path& temp_folder) override;
  // Exit from the server: the showing display closes at its next tick.
  void FinishRunning();

 private:
  BoothSession* session_ = nullptr;
  TfrmDisplay* running_ = nullptr;
};

}  // namespace lumora::booth::ui
