#pragma once
// TfrmCheck: the equipment check. Voice prompts, a ten-second test recording judged by the
// voice check, listening to it, and the final confirmation; results logged in MoreInf.ini.

#include <QDialog>
#include <QTimer>
#include <filesystem>
#include <string>

#include "lumora/audio/record_api.h"
#include "lumora/audio/wave_form.h"
#include "lumora/booth/booth_session.h"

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
  int FailureCount() const { return failure_count_; }
  // The instruction line (what the candidate does next, or the step under way).
  QString Instruction() const;
  // The administrator's way past the check (Ctrl+Shift+F12 asks for the password): the
  // server's AdminPassword ends the window with "ok" at once; anything else warns and the
  // check goes on. True when it ended the window.
  bool AdminFinish(const std::string& typed);
  // Exit from the server: ends the window with the cancel result.
  void CancelFromOutside() {
    StopAll();
    done(QDialog::Rejected);
  }

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void bbtnPlayClick();
  void bbtnRecordClick();
  void bbtnTestClick();
  void bbtnExitClick();
  void AdminClick();
  void RecordTimer2Timer();
  void PlayerEnded();
  void Play(const std::string& state, const std::filesystem::path& file);
  void StopAll();
  void Enable(bool play, bool record, bool test, bool exit);
  void ShowInstruction();
  void Judge();
  void AddLog(const std::string& what);
  void Warn(const std::string& text);
  // The check confirmed: the closing prompt plays, then the window ends with "ok".
  void Finish();
  void Fail(const std::string& text);
  std::filesystem::path WorkFile(const std::string& name) const;
  std::filesystem::path TestWav() const;

  BoothSession& session_;
  std::string work_folder_;
  audio::RecordAPi recorder_;
  audio::TWaveForm waveform_;
  std::string state_;
  int countdown_ = 0;
  int failure_count_ = 0;
  int log_count_ = 0;
  bool passed_ = false;
  bool opened_ = false;
  QTimer record_timer2_;
  QTimer timer1_;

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
