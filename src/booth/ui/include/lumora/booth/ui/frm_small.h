#pragma once
// The small windows around the exam: the confirmation window, the status window with the
// start countdown, the end window, and the text-input dialog.

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;

namespace lumora::booth::ui {

// A full-screen window: borderless, maximised, with the 1024 × 768 panel centred.
class FullScreenWindow : public QDialog {
  Q_OBJECT

 public:
  FullScreenWindow(const QString& title, QWidget* parent);
  // Ends the modal display with the cancel result (exit from the server, countdown end).
  void Cancel();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;  // Escape does not close these windows

  QWidget* panel_ = nullptr;
};

// Messages of the confirmation window go through the booth's message boxes.
using MessageFunction = std::function<void(const std::string& text)>;

class TfrmConfirm : public FullScreenWindow {
  Q_OBJECT

 public:
  TfrmConfirm(const std::string& exam_number, const std::string& name, const QString& photo,
              MessageFunction error, QWidget* parent = nullptr);
  // System-test mode: the field holds `prefill` and OK is pressed one second after showing.
  void SetSystemTest(const std::string& prefill);
  void CancelFromOutside() { Cancel(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OkClick();

  std::string exam_number_;
  MessageFunction error_;
  QLineEdit* field_ = nullptr;
  QTimer timer_;
  bool system_test_ = false;
};

class TfrmStatus : public FullScreenWindow {
  Q_OBJECT

 public:
  explicit TfrmStatus(QWidget* parent = nullptr);
  void SetCandidate(const std::string& exam_number, const std::string& name, const QString& photo);
  void SetMessage(const QString& text);
  // The running transfer's progress under the message ("" until the first report of the
  // candidate); `total` 0 while the size is unknown.
  void SetProgress(std::int64_t bytes, std::int64_t total);
  // The start countdown: shows seconds - 1 ... 0, then closes; `ended` gets true when it ran
  // out, false when it was cancelled from outside. Returns at once.
  void StartCountdown(int seconds, std::function<void(bool ran_out)> ended);
  // The same for a caller that waits for its end (the window tests, the screenshots).
  void RunCountdown(int seconds);
  void CancelFromOutside() { Cancel(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void done(int result) override;

 private:
  void TimerTimer();

  QLabel* photo_ = nullptr;
  QLabel* name_label_ = nullptr;
  QLabel* number_label_ = nullptr;
  QLabel* message_label_ = nullptr;
  QLabel* progress_label_ = nullptr;
  QString message_ = "正在下载试题.";
  bool countdown_ = false;
  bool ran_out_ = false;
  std::function<void(bool)> countdown_ended_;
  int number_ = 0;
  QTimer timer_;
};

class TfrmEnd : public FullScreenWindow {
  Q_OBJECT

 public:
  // `on_hide` releases the input lock.
  TfrmEnd(std::function<void()> on_hide, QWidget* parent = nullptr);
  QLabel* Hint() { return hint_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  QLabel* hint_ = nullptr;
  std::function<void()> on_hide_;
};

// The text-input dialog: true with the trimmed text on OK; `password_char` 0 shows the text.
bool InputQuery(const QString& caption, const QString& prompt, std::string& value,
                QChar password_char, QWidget* parent = nullptr);
// The same without waiting: `answered` gets true with the trimmed text on OK, false on Cancel.
void OpenInputQuery(const QString& caption, const QString& prompt, QChar password_char,
                    QWidget* parent,
                    std::function<void(bool ok, const std::string& value)> answered);

}  // namespace lumora::booth::ui
