#pragma once
// TfrmCheck: the equipment check's window. The EquipmentCheck flow decides; the window plays
// the prompts, records the test through the audio library's RecordAPi, shows the buttons,
// the instruction, the gauge and the waveform, and reports the candidate's clicks back.

#include <QDialog>
#include <QTimer>
#include <filesystem>
#include <string>

#include "lumora/audio/record_api.h"
#include "lumora/booth/booth_session.h"
#include "lumora/booth/equipment_check.h"

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QProgressBar;
class QPushButton;
class QSlider;

namespace lumora::booth::ui {

class TfrmCheck : public QDialog, public audio::RecordOwner {
  Q_OBJECT

 public:
  // `work_folder`: the temp folder (Windows form, as login hands it over).
  TfrmCheck(BoothSession& session, std::string work_folder, QWidget* parent = nullptr);
  ~TfrmCheck() override;

  // RecordOwner
  void Post(std::function<void()> task) override;
  void OnRecordLevel(int level) override;

  QPushButton* PlayButton() { return bbtn_play_; }
  QPushButton* RecordButton() { return bbtn_record_; }
  QPushButton* TestButton() { return bbtn_test_; }
  QPushButton* ExitButton() { return bbtn_exit_; }
  QSlider* MicSlider() { return record_volumn_; }
  int FailureCount() const { return flow_.FailureCount(); }
  // The instruction line (what the candidate does next, or the step under way).
  QString Instruction() const;
  // The administrator's way past the check (Ctrl+Shift+F12 asks for the password): the
  // server's AdminPassword ends the window with "ok" at once; anything else warns and the
  // check goes on. True when it ended the window.
  bool AdminFinish(const std::string& typed);
  // Exit from the server: ends the window with the cancel result.
  void CancelFromOutside() { Execute(flow_.Cancel()); }

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  // Carries the commands out in order; an answer's commands come before the rest.
  void Execute(CheckCommands commands);
  // One command; what an answered command gives back.
  CheckCommands Do(const CheckCommand& command);
  void StopAll();

  BoothSession& session_;
  EquipmentCheck flow_;
  audio::RecordAPi recorder_;
  QTimer record_timer2_;
  QTimer timer1_;
  bool opened_ = false;

  QPushButton* bbtn_play_ = nullptr;
  QPushButton* bbtn_record_ = nullptr;
  QPushButton* bbtn_test_ = nullptr;
  QPushButton* bbtn_exit_ = nullptr;
  QSlider* track_bar1_ = nullptr;
  QSlider* record_volumn_ = nullptr;
  QLabel* record_volumn_label_ = nullptr;  // hidden with the slider
  QProgressBar* record_gauge_ = nullptr;
  QLabel* img_waveform_ = nullptr;
  QLabel* state_label_ = nullptr;
  QMediaPlayer* player_ = nullptr;
  QAudioOutput* output_ = nullptr;
};

}  // namespace lumora::booth::ui
