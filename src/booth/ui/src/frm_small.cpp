#include "lumora/booth/ui/frm_small.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "lumora/booth/packager.h"
#include "lumora/booth/ui/art.h"
#include "lumora/booth/ui/booth_box.h"

namespace lumora::booth::ui {

namespace {

constexpr int kSecondMs = 1000;

QString Q(const std::string& text) { return QString::fromStdString(text); }

QLabel* Picture(QWidget* parent, const QPixmap& pixmap, const QRect& where) {
  auto* label = new QLabel(parent);
  label->setScaledContents(true);
  label->setPixmap(pixmap);
  label->setGeometry(where);
  return label;
}

}  // namespace

FullScreenWindow::FullScreenWindow(const QString& title, QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setWindowTitle(title);
  // The whole screen also where no window manager honours the maximised state.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
  setWindowState(Qt::WindowMaximized);
  panel_ = new QWidget(this);
  panel_->setFixedSize(kPanelWidth, kPanelHeight);
  Picture(panel_, PanelBackground(title), QRect(0, 0, kPanelWidth, kPanelHeight));
}

void FullScreenWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  CenterPanel(this, panel_);
}

void FullScreenWindow::reject() {}

void FullScreenWindow::Cancel() { done(QDialog::Rejected); }

// ---- Confirmation ----------------------------------------------------------------------

TfrmConfirm::TfrmConfirm(const std::string& exam_number, const std::string& name,
                         const QString& photo, MessageFunction error, QWidget* parent)
    : FullScreenWindow("确认考生信息", parent),
      exam_number_(exam_number),
      error_(std::move(error)) {
  Picture(panel_, CandidatePhoto(photo, 129, 172), QRect(200, 200, 129, 172));
  auto* name_label = new QLabel(Q("姓名: " + name), panel_);
  name_label->setGeometry(380, 210, 400, 32);
  QFont font = name_label->font();
  font.setPointSize(16);
  name_label->setFont(font);
  auto* prompt = new QLabel("请再次输入准考证号:", panel_);
  prompt->setFont(font);
  prompt->setGeometry(380, 270, 400, 32);
  field_ = new QLineEdit(panel_);
  field_->setObjectName("edtExamNumber");
  field_->setFont(font);
  field_->setGeometry(380, 312, 300, 40);
  connect(field_, &QLineEdit::returnPressed, this, &TfrmConfirm::OkClick);
  auto* ok = new QPushButton(panel_);
  ok->setObjectName("bbtnOk");
  ok->setIcon(ButtonPicture("确定", true));
  ok->setIconSize(QSize(120, 44));
  ok->setFlat(true);
  ok->setGeometry(380, 400, 124, 48);
  // Enter in the field is OK through returnPressed alone: a dialog's default button would
  // take the same key press a second time.
  ok->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &TfrmConfirm::OkClick);
  auto* cancel = new QPushButton(panel_);
  cancel->setObjectName("bbtnCancel");
  cancel->setIcon(ButtonPicture("取消", false));
  cancel->setIconSize(QSize(120, 44));
  cancel->setFlat(true);
  cancel->setGeometry(560, 400, 124, 48);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &FullScreenWindow::Cancel);
  timer_.setInterval(kSecondMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    timer_.stop();
    OkClick();
  });
}

void TfrmConfirm::SetSystemTest(const std::string& prefill) {
  system_test_ = true;
  field_->setText(Q(prefill));
}

void TfrmConfirm::showEvent(QShowEvent* event) {
  FullScreenWindow::showEvent(event);
  field_->setFocus();
  if (system_test_) timer_.start();
}

void TfrmConfirm::OkClick() {
  const QString typed = field_->text().trimmed();
  if (typed.compare(Q(exam_number_), Qt::CaseInsensitive) == 0 && !typed.isEmpty()) {
    accept();
    return;
  }
  // The candidate types again at once: the field has the keys, its text selected. The message
  // box opens above the window and gives the keys back to the field when it closes.
  field_->setFocus();
  field_->selectAll();
  error_(typed.isEmpty() ? "请输入准考证号!       "
                         : "当前输入的准考证号与登陆时输入的不一致! 请重新输入, 或重新登陆!     ");
  if (QApplication::activeModalWidget() == this || !QApplication::activeModalWidget()) {
    activateWindow();
  }
}

// ---- Status and countdown --------------------------------------------------------------

TfrmStatus::TfrmStatus(QWidget* parent) : FullScreenWindow("考试状态", parent) {
  photo_ = Picture(panel_, DefaultPhoto(129, 172), QRect(120, 160, 129, 172));
  name_label_ = new QLabel(panel_);
  name_label_->setGeometry(120, 350, 300, 28);
  number_label_ = new QLabel(panel_);
  number_label_->setGeometry(120, 385, 300, 28);
  message_label_ = new QLabel(message_, panel_);
  message_label_->setObjectName("lblMessage");
  QFont font = message_label_->font();
  font.setPointSize(26);
  font.setBold(true);
  message_label_->setFont(font);
  message_label_->setGeometry(300, 300, 700, 80);
  progress_label_ = new QLabel(panel_);
  progress_label_->setObjectName("lblProgress");
  QFont progress_font = progress_label_->font();
  progress_font.setPointSize(16);
  progress_label_->setFont(progress_font);
  progress_label_->setGeometry(300, 390, 700, 36);
  timer_.setInterval(kSecondMs);
  connect(&timer_, &QTimer::timeout, this, &TfrmStatus::TimerTimer);
}

void TfrmStatus::SetCandidate(const std::string& exam_number, const std::string& name,
                              const QString& photo) {
  number_label_->setText(Q("准考证号: " + exam_number));
  name_label_->setText(Q("姓名: " + name));
  photo_->setPixmap(CandidatePhoto(photo, 129, 172));
  progress_label_->clear();
}

void TfrmStatus::SetProgress(std::int64_t bytes, std::int64_t total) {
  const auto kib = [](std::int64_t count) { return QString::number((count + 1023) / 1024); };
  QString text = kib(bytes) + " KB";
  if (total > 0) {
    text += " / " + kib(total) + " KB  " + QString::number(bytes * 100 / total) + "%";
  }
  progress_label_->setText(text);
  // Shown at once: the window thread is free while the transfer runs.
  progress_label_->repaint();
}

void TfrmStatus::SetMessage(const QString& text) {
  message_ = text;
  message_label_->setText(text);
}

void TfrmStatus::StartCountdown(int seconds, std::function<void(bool ran_out)> ended) {
  countdown_ = true;
  ran_out_ = false;
  number_ = seconds;
  countdown_ended_ = std::move(ended);
  setWindowModality(Qt::ApplicationModal);
  show();
}

void TfrmStatus::RunCountdown(int seconds) {
  QEventLoop loop;
  StartCountdown(seconds, [&loop](bool) { loop.quit(); });
  loop.exec();
}

void TfrmStatus::done(int result) {
  QDialog::done(result);
  if (!countdown_ended_) return;
  // The countdown's end: run out, or cancelled from outside.
  countdown_ = false;
  setWindowModality(Qt::NonModal);
  auto ended = std::move(countdown_ended_);
  countdown_ended_ = nullptr;
  ended(ran_out_);
}

void TfrmStatus::showEvent(QShowEvent* event) {
  FullScreenWindow::showEvent(event);
  timer_.start();
}

void TfrmStatus::hideEvent(QHideEvent* event) {
  timer_.stop();
  FullScreenWindow::hideEvent(event);
}

void TfrmStatus::TimerTimer() {
  if (!countdown_) {
    message_label_->setText(message_);
    return;
  }
  if (number_ <= 0) {
    message_label_->clear();
    countdown_ = false;
    ran_out_ = true;
    Cancel();
    return;
  }
  --number_;
  message_label_->setText(QString("开考倒计时  %1 秒后考试开始...").arg(number_));
  raise();
}

// ---- End window ------------------------------------------------------------------------

TfrmEnd::TfrmEnd(std::function<void()> on_hide, QWidget* parent)
    : FullScreenWindow("考试结束", parent), on_hide_(std::move(on_hide)) {
  hint_ = new QLabel(Q(std::string(kEndHintAtFirst)), panel_);
  hint_->setObjectName("lblHint");
  QFont font = hint_->font();
  font.setPointSize(22);
  font.setBold(true);
  hint_->setFont(font);
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setWordWrap(true);
  hint_->setGeometry(112, 300, 800, 120);
  hint_->setVisible(false);
}

void TfrmEnd::hideEvent(QHideEvent* event) {
  if (on_hide_) on_hide_();
  FullScreenWindow::hideEvent(event);
}

// ---- Text input ------------------------------------------------------------------------

namespace {

// The text-input dialog's window, its field returned.
QLineEdit* MakeInputDialog(QDialog& dialog, const QString& caption, const QString& prompt,
                           const std::string& value, QChar password_char) {
  dialog.setWindowTitle(caption);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(prompt.isEmpty() ? QString("提示信息") : prompt));
  auto* field = new QLineEdit(Q(value));
  if (!password_char.isNull()) field->setEchoMode(QLineEdit::Password);
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox;
  auto* ok = buttons->addButton("确定", QDialogButtonBox::AcceptRole);
  buttons->addButton("取消", QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  field->setFocus();
  return field;
}

}  // namespace

bool InputQuery(const QString& caption, const QString& prompt, std::string& value,
                QChar password_char, QWidget* parent) {
  QDialog dialog(parent);
  QLineEdit* field = MakeInputDialog(dialog, caption, prompt, value, password_char);
  if (RunOnTop(dialog, nullptr) != QDialog::Accepted) return false;
  value = field->text().trimmed().toStdString();
  return true;
}

void OpenInputQuery(const QString& caption, const QString& prompt, QChar password_char,
                    QWidget* parent,
                    std::function<void(bool ok, const std::string& value)> answered) {
  auto* dialog = new QDialog(parent);
  QLineEdit* field = MakeInputDialog(*dialog, caption, prompt, {}, password_char);
  OpenOnTop(dialog, nullptr, [field, answered = std::move(answered)](int result) {
    if (!answered) return;
    if (result != QDialog::Accepted) {
      answered(false, {});
      return;
    }
    answered(true, field->text().trimmed().toStdString());
  });
}

}  // namespace lumora::booth::ui
