/*
 * Takes what is typed into a Qt dialog and hands it to `tool_`, which makes, saves and loads an
 * exam key and encrypts or decrypts a question file. The constructor lays out the inputs and
 * connects each button to its handler. A handler reads the fields at the moment of the click,
 * calls `tool_`, and then has ShowLog copy the tool's log into the memo. `tool_` is the state the
 * handlers share from one click to the next, while `prompts_` shows the messages that need a box
 * of their own.
 */
#include "lumora/server/ui/file_encrypt_sign_window.h"

#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lumora/security/test_package.h"
#include "lumora/server/core/prompts.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

// The field belongs to `parent`, which deletes it, so the dialog can keep the bare pointer.
QLineEdit* Field(const QString& name, bool secret, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  if (secret) field->setEchoMode(QLineEdit::Password);
  return field;
}

QPushButton* Button(const QString& name, const char* text, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

FileEncryptSignWindow::FileEncryptSignWindow(Prompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  // Object names are compared with case, so a findChild lookup needs exactly this spelling, and
  // likewise "QuestionFIle" below.
  setObjectName(QStringLiteral("EncSIgnForm"));
  setWindowTitle(QStringLiteral("文件加密签名"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  // `row` is captured by reference and moves on with each call, so the order of the calls is the
  // order on screen. The three passwords take rows 0 to 2, and the question file, the sixth call,
  // lands in row 5 with its browse button in column 2.
  auto add = [&](const char* label, QWidget* field, QWidget* extra = nullptr) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
    grid->addWidget(field, row, 1);
    if (extra) grid->addWidget(extra, row, 2);
    ++row;
  };
  pass1_ = Field(QStringLiteral("Pass1"), true, this);
  pass2_ = Field(QStringLiteral("Pass2"), true, this);
  pass3_ = Field(QStringLiteral("Pass3"), true, this);
  add("口令一：", pass1_);
  add("口令二：", pass2_);
  add("口令三：", pass3_);
  p12_file_ = Field(QStringLiteral("P12File"), false, this);
  // Qt's default tab order follows the order of creation, so making the button right after its
  // field lets Tab go from the one to the other.
  auto* p12_browse = Button(QStringLiteral("btnP12File"), "...", this);
  add("签名密钥文件：", p12_file_, p12_browse);
  p12_pass_ = Field(QStringLiteral("P12Pass"), true, this);
  add("签名密钥口令：", p12_pass_);
  question_file_ = Field(QStringLiteral("QuestionFIle"), false, this);
  auto* question_browse = Button(QStringLiteral("btnQuestionFile"), "...", this);
  add("试题文件：", question_file_, question_browse);
  date_picker_ = new QDateEdit(QDate::currentDate(), this);
  date_picker_->setObjectName(QStringLiteral("DateTimePicker1"));
  date_picker_->setCalendarPopup(true);
  date_picker_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  add("考试日期：", date_picker_);
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  auto* create = Button(QStringLiteral("CreateKeyBtn"), "创建当次考试密钥", this);
  auto* save = Button(QStringLiteral("Button2"), "保存密钥", this);
  auto* load = Button(QStringLiteral("Button3"), "装入密钥", this);
  auto* encrypt = Button(QStringLiteral("Button7"), "加密签名", this);
  auto* encrypt_cert = Button(QStringLiteral("Button1"), "加密签名扩展", this);
  auto* decrypt = Button(QStringLiteral("Button9"), "解密验证", this);
  for (QPushButton* b : {create, save, load, encrypt, encrypt_cert, decrypt}) {
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(QStringLiteral("Memo1"));
  memo_->setReadOnly(true);
  // The stretch of 1 gives the memo the height left over when the dialog grows; the fields and
  // buttons keep theirs.
  layout->addWidget(memo_, 1);

  connect(create, &QPushButton::clicked, this, &FileEncryptSignWindow::CreateKeyClick);
  connect(save, &QPushButton::clicked, this, &FileEncryptSignWindow::SaveKeyClick);
  connect(load, &QPushButton::clicked, this, &FileEncryptSignWindow::LoadKeyClick);
  connect(encrypt, &QPushButton::clicked, this, &FileEncryptSignWindow::EncryptClick);
  connect(encrypt_cert, &QPushButton::clicked, this, &FileEncryptSignWindow::EncryptWithCertClick);
  connect(decrypt, &QPushButton::clicked, this, &FileEncryptSignWindow::DecryptClick);
  connect(p12_browse, &QPushButton::clicked, this, [this] {
    const auto file = Choose(false, QStringLiteral("签名密钥文件 (*.p12 *.pfx)"));
    // A cancelled choice comes back as an empty path and must not wipe a name already in the
    // field.
    if (!file.empty()) p12_file_->setText(PathText(file));
  });
  connect(question_browse, &QPushButton::clicked, this, [this] {
    const auto file = Choose(false, QStringLiteral("试题文件 (*.zip)"));
    if (!file.empty()) question_file_->setText(PathText(file));
  });
  resize(720, 440);
}

// A `choose_file_` function, when set, replaces the system's file dialogs, so the handlers can run
// without a modal box. Either way the callers take an empty path as "nothing chosen".
std::filesystem::path FileEncryptSignWindow::Choose(bool save, const QString& filter) {
  if (choose_file_) return choose_file_(save, filter);
  const QString name = save ? QFileDialog::getSaveFileName(this, QString(), QString(), filter)
                            : QFileDialog::getOpenFileName(this, QString(), QString(), filter);
  return TextPath(name);
}

void FileEncryptSignWindow::ShowLog() {
  QStringList lines;
  // The whole log is set again on each call rather than appended, so calling this twice shows no
  // line twice.
  for (const std::string& line : tool_.log()) lines << Qs(line);
  memo_->setPlainText(lines.join(QLatin1Char('\n')));
}

void FileEncryptSignWindow::CreateKeyClick() {
  tool_.CreateKey(Us(pass1_->text()), Us(pass2_->text()), Us(pass3_->text()));
  ShowLog();
}

void FileEncryptSignWindow::SaveKeyClick() {
  const auto file = Choose(true, QStringLiteral("密钥文件 (*.key *.txt)"));
  if (file.empty()) return;
  // An empty message means there is nothing to report. The log is shown in both cases, since a
  // failed attempt may have left lines there too.
  const std::string message = tool_.SaveKey(file);
  if (!message.empty()) prompts_.Message(kCaptionError, message);
  ShowLog();
}

void FileEncryptSignWindow::LoadKeyClick() {
  const auto file = Choose(false, QStringLiteral("密钥文件 (*.key *.txt)"));
  if (file.empty()) return;
  const std::string message = tool_.LoadKey(file);
  if (!message.empty()) prompts_.Message(kCaptionError, message);
  ShowLog();
}

void FileEncryptSignWindow::Encrypt(bool with_cert) {
  const QDate date = date_picker_->date();
  // sys_days counts whole days, so the opening passed to the tool carries the picked calendar day
  // without a time of day or a time zone.
  const std::chrono::sys_days opening{std::chrono::year{date.year()} /
                                      static_cast<unsigned>(date.month()) /
                                      static_cast<unsigned>(date.day())};
  std::string message;
  const std::filesystem::path archive = TextPath(question_file_->text());
  const std::filesystem::path p12 = TextPath(p12_file_->text());
  const std::string password = Us(p12_pass_->text());
  // Both calls take the same arguments and report through `message`; `with_cert` decides only
  // which of the tool's operations runs.
  if (with_cert) {
    tool_.EncryptWithCert(archive, p12, password, opening, &message);
  } else {
    tool_.Encrypt(archive, p12, password, opening, &message);
  }
  // Any text left by the tool goes into a box and ends the click here, so the memo keeps what it
  // showed before. Only a run without a message reaches ShowLog.
  if (!message.empty()) {
    prompts_.Message(kCaptionInfo, message);
    return;
  }
  ShowLog();
}

void FileEncryptSignWindow::EncryptClick() { Encrypt(false); }
void FileEncryptSignWindow::EncryptWithCertClick() { Encrypt(true); }

void FileEncryptSignWindow::DecryptClick() {
  // The input comes from the same field that Encrypt reads, so the file to decrypt has to be
  // entered there first. The result reaches the user through the log alone.
  tool_.Decrypt(TextPath(question_file_->text()));
  ShowLog();
}

}  // namespace lumora::server::ui
