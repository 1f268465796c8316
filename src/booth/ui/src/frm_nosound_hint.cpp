#include "lumora/booth/ui/frm_nosound_hint.h"

#include <QAudioOutput>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMediaPlayer>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace lumora::booth::ui {

namespace {

constexpr int kProgressMs = 1000;

// Removes every `what` from `text`, ignoring letter case.
QString RemoveAll(QString text, const QString& what) {
  return text.remove(what, Qt::CaseInsensitive);
}

}  // namespace

TfrmNosoundHint::TfrmNosoundHint(const std::vector<std::string>& problems, Hooks hooks,
                                 QWidget* parent)
    : QDialog(parent), hooks_(std::move(hooks)) {
  setWindowTitle("录音检查确认");
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("系统检测到你以下题目的录音异常，请试听确认。"));
  list_box1_ = new QListWidget;
  list_box1_->setObjectName("ListBox1");
  layout->addWidget(list_box1_);
  layout->addWidget(
      new QLabel("如试听正常，请点击“录音正常，不重考”按钮，如发现异常，点击“申请重考”按钮。"));
  progress_ = new QProgressBar;
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  button1_ = new QPushButton("试听");
  button2_ = new QPushButton("申请重考");
  button2_->setToolTip("录音确实有问题，需要停下来处理");
  button3_ = new QPushButton("录音正常，不重考");
  buttons->addWidget(button1_);
  buttons->addWidget(button2_);
  buttons->addWidget(button3_);
  layout->addLayout(buttons);

  for (const std::string& entry : problems) {
    const QString text = QString::fromStdString(entry);
    const qsizetype open = text.indexOf('[');
    const qsizetype close = text.indexOf(')');
    list_box1_->addItem(open >= 0 && close >= open ? text.mid(open, close - open + 1) : text);
    list_box2_.push_back(open >= 0 ? text.left(open).toStdString() : entry);
  }

  player_ = new QMediaPlayer(this);
  output_ = new QAudioOutput(this);
  player_->setAudioOutput(output_);
  progress_timer_.setInterval(kProgressMs);
  connect(&progress_timer_, &QTimer::timeout, this,
          [this] { progress_->setValue(static_cast<int>(player_->position())); });
  connect(player_, &QMediaPlayer::durationChanged, this,
          [this](qint64 length) { progress_->setMaximum(static_cast<int>(length)); });
  connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](auto state) {
    if (state == QMediaPlayer::StoppedState) progress_timer_.stop();
  });
  connect(button1_, &QPushButton::clicked, this, &TfrmNosoundHint::Listen);
  connect(list_box1_, &QListWidget::itemClicked, this, &TfrmNosoundHint::Listen);
  connect(button2_, &QPushButton::clicked, this, [this] { Decide(false); });
  connect(button3_, &QPushButton::clicked, this, [this] { Decide(true); });
}

void TfrmNosoundHint::Listen() {
  const int row = list_box1_->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= list_box2_.size()) return;
  const QString path =
      RemoveAll(QString::fromStdString(list_box2_[static_cast<std::size_t>(row)]), "[录音异常]");
  if (path.isEmpty()) return;
  StopPlayer();
  player_->setSource(QUrl::fromLocalFile(hooks_.resolve(path.toStdString())));
  progress_->setValue(0);
  progress_timer_.start();
  player_->play();
}

std::string TfrmNosoundHint::CheckText() const {
  QString text;
  for (int i = 0; i < list_box1_->count(); ++i) {
    text += "|" + RemoveAll(list_box1_->item(i)->text(), "(点击试听)");
  }
  return text.toStdString();
}

void TfrmNosoundHint::Decide(bool fine) {
  const QString question =
      fine ? QString("请再次确定录音正常，不重考")
           : QString("注意：重考须按照考点安排的时间另行参加考试。\n确定申请重考吗？");
  if (hooks_.ask_then) {
    hooks_.ask_then(question, [window = QPointer<TfrmNosoundHint>(this), fine](bool yes) {
      if (window && yes) window->Finish(fine);
    });
    return;
  }
  if (hooks_.ask(question)) Finish(fine);
}

void TfrmNosoundHint::Finish(bool fine) {
  StopPlayer();
  hooks_.send(CheckText(), fine ? "录音正常，不重考" : "录音异常，申请重考");
  accept();
}

void TfrmNosoundHint::StopPlayer() {
  if (!player_->source().isEmpty()) player_->stop();
  progress_timer_.stop();
}

void TfrmNosoundHint::closeEvent(QCloseEvent* event) {
  if (result() != QDialog::Accepted) {
    event->ignore();
    return;
  }
  StopPlayer();
  QDialog::closeEvent(event);
}

}  // namespace lumora::booth::ui
