#pragma once
// TfrmLogin: the booth's main window. It takes the exam number, drives the booth core's
// timers, and is the BoothWindows of the core: message boxes and every other booth window
// are shown from here.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "lumora/booth/booth_core.h"
#include "lumora/booth/ui/frm_nosound_hint.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::booth::ui {

class QtExamRunner;
class TfrmCheck;
class TfrmConfirm;
class TfrmEnd;
class TfrmStatus;
class X11Platform;

class TfrmLogin : public QWidget, public BoothWindows {
  Q_OBJECT

 public:
  TfrmLogin(X11Platform& platform, QtExamRunner& exam);
  ~TfrmLogin() override;

  // The core is made with this window as its BoothWindows; the two meet here.
  void Attach(BoothCore& core);

  // BoothWindows
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  bool AskYesNo(std::string_view text, std::string_view caption, MessageIcon icon) override;
  void SetLoginEnabled(bool enabled) override;
  void SetExamNumberField(std::string_view text) override;
  void HideCheckLabel() override;
  bool ConfirmExamNumber(std::string_view exam_number, std::string_view name,
                         std::string_view photo, std::string_view prefill) override;
  bool RunEquipmentCheck(std::string_view temp_folder) override;
  void ShowStatus(std::string_view exam_number, std::string_view name) override;
  void SetStatusText(std::string_view text) override;
  void ShowTransferProgress(std::int64_t bytes, std::int64_t total) override;
  void RaiseStatus() override;
  void HideStatus() override;
  void RunCountdown(int seconds) override;
  void ShowEndWindow() override;
  void SetEndHint(std::string_view text) override;
  std::string EndHint() const override;
  void CloseEndWindow() override;
  void AnnounceUploaded() override;
  void ShowNoSoundHint(const std::vector<std::string>& problems) override;
  void OpenBox(std::string_view text, std::string_view caption, MessageIcon icon, bool yes_no,
               WindowAnswer answered) override;
  void OpenConfirmation(std::string_view exam_number, std::string_view name, std::string_view photo,
                        std::string_view prefill, WindowAnswer answered) override;
  void OpenEquipmentCheck(std::string_view temp_folder, WindowAnswer answered) override;
  void StartCountdown(int seconds, WindowAnswer answered) override;
  void OpenNoSoundHint(const std::vector<std::string>& problems, WindowAnswer answered) override;
  void CancelModalWindows() override;
  void CloseProgram() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void bbtnLoginClick();
  // The window the candidate sees, which every box and dialog opens above.
  QWidget* CandidateWindow();
  QString PhotoFile() const;
  TfrmNosoundHint::Hooks NoSoundHooks();

  X11Platform& platform_;
  QtExamRunner& exam_;
  BoothCore* core_ = nullptr;
  QTimer control_tick_;  // the server's exit and reset
  QTimer tick_;          // the flows
  bool shown_once_ = false;
  bool closing_ = false;

  QWidget* panel_ = nullptr;
  QLineEdit* edt_exam_number_ = nullptr;
  QPushButton* bbtn_login_ = nullptr;
  QLabel* l_check_wave_ = nullptr;
  QLabel* version_label_ = nullptr;

  QPointer<TfrmConfirm> confirm_;
  QPointer<TfrmCheck> check_;
  std::unique_ptr<TfrmStatus> status_;
  std::unique_ptr<TfrmEnd> end_;
};

}  // namespace lumora::booth::ui
