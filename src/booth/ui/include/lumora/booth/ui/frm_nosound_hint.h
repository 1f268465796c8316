#pragma once
// TfrmNosoundHint: the suspect recordings, listened to one by one, then confirmed as fine or
// reported for a re-test. The report itself (/RecordFail) is the caller's `send`.

#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class QAudioOutput;
class QListWidget;
class QMediaPlayer;
class QProgressBar;
class QPushButton;

namespace lumora::booth::ui {

class TfrmNosoundHint : public QDialog {
  Q_OBJECT

 public:
  struct Hooks {
    // The real file of a path of the silent list (under the candidate's save folder).
    std::function<QString(const std::string& path)> resolve;
    // Sends checkstr and checkrst; errors are the sender's to ignore.
    std::function<void(const std::string& checkstr, const std::string& checkrst)> send;
    // The Yes/No question with No preselected; true for Yes.
    std::function<bool(const QString& text)> ask;
    // The same question without waiting: `answered` gets true for Yes. Used when set.
    std::function<void(const QString& text, std::function<void(bool yes)> answered)> ask_then;
  };

  TfrmNosoundHint(const std::vector<std::string>& problems, Hooks hooks, QWidget* parent = nullptr);

  // "|" + each visible entry without "(点击试听)".
  std::string CheckText() const;

  QPushButton* ListenButton() { return button1_; }
  QPushButton* RetestButton() { return button2_; }
  QPushButton* FineButton() { return button3_; }
  QListWidget* Entries() { return list_box1_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override {}  // the dialog has no other way out

 private:
  void Listen();
  void Decide(bool fine);
  // The decision confirmed: sent, and the window closes.
  void Finish(bool fine);
  void StopPlayer();

  Hooks hooks_;
  QListWidget* list_box1_ = nullptr;
  std::vector<std::string> list_box2_;  // the file paths, hidden
  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
  QPushButton* button3_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QMediaPlayer* player_ = nullptr;
  QAudioOutput* output_ = nullptr;
  QTimer progress_timer_;
};

}  // namespace lumora::booth::ui
