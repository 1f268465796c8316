#include "lumora/booth/ui/frm_login.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "lumora/booth/ui/art.h"
#include "lumora/booth/ui/booth_box.h"
#include "lumora/booth/ui/frm_check.h"
#include "lumora/booth/ui/frm_display.h"
#include "lumora/booth/ui/frm_nosound_hint.h"
#include "lumora/booth/ui/frm_small.h"
#include "lumora/booth/x11/x11_platform.h"

namespace lumora::booth::ui {

namespace {

// A full-screen window the candidate answers, shown without waiting: `closed` gets its result
// and the window is deleted later.
void OpenFullScreen(QDialog* window, std::function<void(int result)> closed) {
  window->setWindowModality(Qt::ApplicationModal);
  QObject::connect(window, &QDialog::finished, window,
                   [window, answered = false, closed = std::move(closed)](int result) mutable {
                     if (answered) return;  // a cancel after the answer
                     answered = true;
                     window->deleteLater();
                     if (closed) closed(result);
                   });
  window->show();
}

// The core's timers (start poll, shutdown, login retry) are checked this often.
constexpr int kCoreTickMs = 20;
// How long the candidate is told that the answers arrived before the login window returns.
constexpr int kUploadedNoticeMs = 5000;
constexpr std::string_view kUploadedText =
    "答案已上传，考试已经成功完成，请考生根据监考员指令有序离开。";

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kError:
      return QMessageBox::Critical;
    case MessageIcon::kWarning:
      return QMessageBox::Warning;
    case MessageIcon::kInformation:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

TfrmLogin::TfrmLogin(X11Platform& platform, QtExamRunner& exam) : platform_(platform), exam_(exam) {
  setWindowTitle("考生登录");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  panel_ = new QWidget(this);
  panel_->setFixedSize(kPanelWidth, kPanelHeight);
  auto* background = new QLabel(panel_);
  background->setPixmap(PanelBackground("英语听说考试  考生登录"));
  background->setGeometry(0, 0, kPanelWidth, kPanelHeight);
  auto* prompt = new QLabel("准考证号:", panel_);
  QFont font = prompt->font();
  font.setPointSize(18);
  prompt->setFont(font);
  prompt->setGeometry(250, 330, 160, 44);
  edt_exam_number_ = new QLineEdit(panel_);
  edt_exam_number_->setObjectName("edtExamNumber");
  edt_exam_number_->setFont(font);
  edt_exam_number_->setGeometry(410, 330, 300, 44);
  bbtn_login_ = new QPushButton("登 录", panel_);
  bbtn_login_->setObjectName("bbtnLogin");
  bbtn_login_->setFont(font);
  bbtn_login_->setGeometry(440, 410, 160, 52);
  l_check_wave_ = new QLabel(panel_);
  l_check_wave_->setObjectName("lCheckWave");
  l_check_wave_->setGeometry(250, 500, 520, 30);
  l_check_wave_->setVisible(false);
  version_label_ = new QLabel(panel_);
  version_label_->setGeometry(900, 740, 120, 20);
  connect(bbtn_login_, &QPushButton::clicked, this, &TfrmLogin::bbtnLoginClick);
  connect(edt_exam_number_, &QLineEdit::returnPressed, this, &TfrmLogin::bbtnLoginClick);
  // Two timers: the flow tick may run a whole exam inside one call (countdown, display,
  // questions in their own modal loops), and Qt does not fire a timer again while its own
  // handler runs; the control tick goes on meanwhile, so the server's exit and reset reach
  // the booth in every window.
  control_tick_.setInterval(kCoreTickMs);
  connect(&control_tick_, &QTimer::timeout, this, [this] {
    if (core_) core_->OnControlTick();
  });
  tick_.setInterval(kCoreTickMs);
  connect(&tick_, &QTimer::timeout, this, [this] {
    if (core_) core_->OnFlowTick();
  });
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::Attach(BoothCore& core) {
  core_ = &core;
  version_label_->setText(Q(core.Session().version));
  // The stagger's dots go on after the hint the end window comes up with.
  core.Pack().SetOpeningEndHint(std::string(kEndHintAtFirst));
  // The transfer thread and the worker post their answers; the window thread delivers them
  // as soon as it is free.
  core.SetWakeUp([this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (core_) core_->DeliverPosted();
        },
        Qt::QueuedConnection);
  });
}

void TfrmLogin::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  CenterPanel(this, panel_);
  if (shown_once_ || !core_) return;
  shown_once_ = true;
  control_tick_.start();
  tick_.start();
  core_->Start();
}

void TfrmLogin::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  CenterPanel(this, panel_);
}

void TfrmLogin::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) bbtn_login_->setEnabled(true);
}

void TfrmLogin::closeEvent(QCloseEvent* event) {
  control_tick_.stop();
  tick_.stop();
  if (core_) core_->Close();
  platform_.RestoreScreenMode();
  QWidget::closeEvent(event);
}

void TfrmLogin::bbtnLoginClick() {
  if (!core_ || !bbtn_login_->isEnabled()) return;
  core_->Login(edt_exam_number_->text().toStdString());
}

QString TfrmLogin::PhotoFile() const {
  if (!core_ || core_->Session().photo.empty()) return {};
  try {
    return Q(core_->Session().Local(core_->Session().photo).string());
  } catch (const std::exception&) {
    return {};
  }
}

QWidget* TfrmLogin::CandidateWindow() {
  // A modal window (confirmation, equipment check, countdown, exam display, no-sound hint, or
  // a box) is the newest full-screen window and the one on top.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal->window();
  if (end_ && end_->isVisible()) return end_.get();
  if (status_ && status_->isVisible()) return status_.get();
  return this;
}

void TfrmLogin::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  ShowBoothBox(CandidateWindow(), BoxIcon(icon), Q(caption), Q(text), QMessageBox::Ok,
               QMessageBox::Ok, &platform_);
}

bool TfrmLogin::AskYesNo(std::string_view text, std::string_view caption, MessageIcon icon) {
  return ShowBoothBox(CandidateWindow(), BoxIcon(icon), Q(caption), Q(text),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                      &platform_) == QMessageBox::Yes;
}

void TfrmLogin::OpenBox(std::string_view text, std::string_view caption, MessageIcon icon,
                        bool yes_no, WindowAnswer answered) {
  if (!yes_no) {
    OpenBoothBox(CandidateWindow(), BoxIcon(icon), Q(caption), Q(text), QMessageBox::Ok,
                 QMessageBox::Ok, &platform_, [answered = std::move(answered)](int) {
                   if (answered) answered(true);
                 });
    return;
  }
  OpenBoothBox(CandidateWindow(), BoxIcon(icon), Q(caption), Q(text),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No, &platform_,
               [answered = std::move(answered)](int button) {
                 if (answered) answered(button == QMessageBox::Yes);
               });
}

void TfrmLogin::SetLoginEnabled(bool enabled) { bbtn_login_->setEnabled(enabled); }
void TfrmLogin::SetExamNumberField(std::string_view text) { edt_exam_number_->setText(Q(text)); }
void TfrmLogin::HideCheckLabel() { l_check_wave_->setVisible(false); }

bool TfrmLogin::ConfirmExamNumber(std::string_view exam_number, std::string_view name,
                                  std::string_view /*photo*/, std::string_view prefill) {
  TfrmConfirm window(
      std::string(exam_number), std::string(name), PhotoFile(),
      [this](const std::string& text) { ShowMessage(text, kCaptionError, MessageIcon::kError); });
  if (!prefill.empty()) window.SetSystemTest(std::string(prefill));
  confirm_ = &window;
  const bool ok = window.exec() == QDialog::Accepted;
  confirm_ = nullptr;
  return ok;
}

void TfrmLogin::OpenConfirmation(std::string_view exam_number, std::string_view name,
                                 std::string_view /*photo*/, std::string_view prefill,
                                 WindowAnswer answered) {
  auto* window = new TfrmConfirm(std::string(exam_number), std::string(name), PhotoFile(),
                                 [this](const std::string& text) {
                                   OpenBox(text, kCaptionError, MessageIcon::kError, false, {});
                                 });
  if (!prefill.empty()) window->SetSystemTest(std::string(prefill));
  confirm_ = window;
  OpenFullScreen(window, [answered = std::move(answered)](int result) {
    if (answered) answered(result == QDialog::Accepted);
  });
}

void TfrmLogin::OpenEquipmentCheck(std::string_view temp_folder, WindowAnswer answered) {
  auto* window = new TfrmCheck(core_->Session(), std::string(temp_folder));
  check_ = window;
  OpenFullScreen(window, [answered = std::move(answered)](int result) {
    if (answered) answered(result == QDialog::Accepted);
  });
}

bool TfrmLogin::RunEquipmentCheck(std::string_view temp_folder) {
  TfrmCheck window(core_->Session(), std::string(temp_folder));
  check_ = &window;
  const bool ok = window.exec() == QDialog::Accepted;
  check_ = nullptr;
  return ok;
}

void TfrmLogin::ShowStatus(std::string_view exam_number, std::string_view name) {
  if (!status_) status_ = std::make_unique<TfrmStatus>();
  status_->SetCandidate(std::string(exam_number), std::string(name), PhotoFile());
  status_->showMaximized();
}

void TfrmLogin::SetStatusText(std::string_view text) {
  if (status_) status_->SetMessage(Q(text));
}

void TfrmLogin::ShowTransferProgress(std::int64_t bytes, std::int64_t total) {
  if (status_) status_->SetProgress(bytes, total);
}

void TfrmLogin::RaiseStatus() {
  if (!status_) return;
  status_->repaint();
  status_->raise();
}

void TfrmLogin::HideStatus() {
  if (status_) status_->hide();
}

void TfrmLogin::RunCountdown(int seconds) {
  if (!status_) status_ = std::make_unique<TfrmStatus>();
  status_->setWindowState(Qt::WindowMaximized);
  status_->RunCountdown(seconds);
  status_->hide();
}

void TfrmLogin::StartCountdown(int seconds, WindowAnswer answered) {
  if (!status_) status_ = std::make_unique<TfrmStatus>();
  status_->setWindowState(Qt::WindowMaximized);
  status_->StartCountdown(seconds, [this, answered = std::move(answered)](bool ran_out) {
    if (status_) status_->hide();
    if (answered) answered(ran_out);
  });
}

void TfrmLogin::ShowEndWindow() {
  end_ = std::make_unique<TfrmEnd>([this] {
    if (platform_.InputLockEngaged()) platform_.ReleaseInputLock();
  });
  end_->showMaximized();
}

void TfrmLogin::SetEndHint(std::string_view text) {
  if (!end_) return;
  end_->Hint()->setText(Q(text));
  end_->Hint()->setVisible(!text.empty());
}

std::string TfrmLogin::EndHint() const {
  return end_ ? end_->Hint()->text().toStdString() : std::string();
}

void TfrmLogin::CloseEndWindow() {
  if (!end_) return;
  end_->hide();
  end_.reset();
}

void TfrmLogin::AnnounceUploaded() {
  if (!end_) ShowEndWindow();
  SetEndHint(kUploadedText);
  // Only this end window: a new exam's end window is never closed by an old notice.
  QPointer<TfrmEnd> shown = end_.get();
  QTimer::singleShot(kUploadedNoticeMs, this, [this, shown] {
    if (shown && end_.get() == shown) CloseEndWindow();
  });
}

TfrmNosoundHint::Hooks TfrmLogin::NoSoundHooks() {
  BoothSession& session = core_->Session();
  const std::string number = session.ExamNumber();
  TfrmNosoundHint::Hooks hooks;
  hooks.resolve = [&session, number](const std::string& path) {
    try {
      return Q(session.Local(session.folders.SaveFolder() + number + "\\" + path).string());
    } catch (const std::exception&) {
      return QString();
    }
  };
  hooks.send = [this](const std::string& checkstr, const std::string& checkrst) {
    core_->Answers().On(NoSoundHintReport{{FlowId::kExam}, checkstr, checkrst});
  };
  hooks.ask = [this](const QString& text) {
    return ShowBoothBox(CandidateWindow(), QMessageBox::Warning, "系统提示", text,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                        &platform_) == QMessageBox::Yes;
  };
  hooks.ask_then = [this](const QString& text, std::function<void(bool yes)> answered) {
    OpenBoothBox(
        CandidateWindow(), QMessageBox::Warning, "系统提示", text,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, &platform_,
        [answered = std::move(answered)](int button) { answered(button == QMessageBox::Yes); });
  };
  return hooks;
}

void TfrmLogin::ShowNoSoundHint(const std::vector<std::string>& problems) {
  TfrmNosoundHint::Hooks hooks = NoSoundHooks();
  hooks.ask_then = nullptr;
  TfrmNosoundHint window(problems, std::move(hooks), CandidateWindow());
  RunOnTop(window, &platform_);
  HideCheckLabel();
}

void TfrmLogin::OpenNoSoundHint(const std::vector<std::string>& problems, WindowAnswer answered) {
  auto* window = new TfrmNosoundHint(problems, NoSoundHooks(), CandidateWindow());
  OpenOnTop(window, &platform_, [this, answered = std::move(answered)](int) {
    HideCheckLabel();
    if (answered) answered(true);
  });
}

void TfrmLogin::CancelModalWindows() {
  if (confirm_) confirm_->CancelFromOutside();
  if (check_) check_->CancelFromOutside();
  if (status_ && status_->isVisible()) status_->CancelFromOutside();
  exam_.FinishRunning();
  if (end_) end_->hide();
}

void TfrmLogin::CloseProgram() {
  closing_ = true;
  close();
  // The close may come from inside a window's modal loop (equipment check, countdown, exam
  // display), where closing the last visible window does not end the program: every event
  // loop is told to end, the flows below unwind, and main() returns.
  QCoreApplication::exit(0);
}

}  // namespace lumora::booth::ui
