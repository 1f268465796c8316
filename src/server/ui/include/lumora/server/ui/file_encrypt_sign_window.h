#pragma once
// The window "文件加密签名" (the form's TEncSIgnForm): the exam authority's test-key tool over
// TestKeyTool.

#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>

#include "lumora/security/key_tool.h"

class QDateEdit;
class QLineEdit;
class QPlainTextEdit;

namespace lumora::server {
class Prompts;
}

namespace lumora::server::ui {

class FileEncryptSignWindow : public QDialog {
  Q_OBJECT

 public:
  // Chooses a file for opening (`save` false) or saving; an empty result is Cancel.
  using FileChooser = std::function<std::filesystem::path(bool save, const QString& filter)>;

  explicit FileEncryptSignWindow(Prompts& prompts, QWidget* parent = nullptr);
  void SetFileChooser(FileChooser chooser) { choose_file_ = std::move(chooser); }

  // The buttons, with the form's object names of each.
  void CreateKeyClick();        // CreateKeyBtn "创建当次考试密钥"
  void SaveKeyClick();          // Button2 "保存密钥"
  void LoadKeyClick();          // Button3 "装入密钥"
  void EncryptClick();          // Button7 "加密签名"
  void EncryptWithCertClick();  // Button1 "加密签名扩展"
  void DecryptClick();          // Button9 "解密验证"

  const TestKeyTool& Tool() const { return tool_; }

 private:
  std::filesystem::path Choose(bool save, const QString& filter);
  void Encrypt(bool with_cert);
  void ShowLog();

  Prompts& prompts_;
  TestKeyTool tool_;
  FileChooser choose_file_;
  QLineEdit* pass1_;
  QLineEdit* pass2_;
  QLineEdit* pass3_;
  QLineEdit* p12_file_;
  QLineEdit* p12_pass_;
  QLineEdit* question_file_;
  QDateEdit* date_picker_;
  QPlainTextEdit* memo_;
};

}  // namespace lumora::server::ui
