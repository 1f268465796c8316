// The smaller windows: single-instance hand-over, the key tool, the load dialog, the list
// dialog of Start and End, and the sitting view's progress window.
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "folder_chooser.h"
#include "lumora/server/ui/file_encrypt_sign_window.h"
#include "lumora/server/ui/list_dialog.h"
#include "lumora/server/ui/load_dialog.h"
#include "lumora/server/ui/qt_sitting_view.h"
#include "lumora/server/ui/single_instance.h"
#include "ui_fixture.h"
#include "ui_test.h"

namespace lumora::server::testing {
namespace {

class ToolsTest : public QObject {
  Q_OBJECT

 private slots:
  void secondStartHandsOver() {
    const QString name =
        QStringLiteral("lumora-ui-test-%1").arg(QCoreApplication::applicationPid());
    ui::SingleInstance first(name);
    ui::SingleInstance second(name);
    QVERIFY(!first.HandOver());  // nobody runs yet
    QVERIFY(first.Listen());
    QSignalSpy knocked(&first, &ui::SingleInstance::Activated);
    QVERIFY(second.HandOver());
    QVERIFY(knocked.wait(5000));

    QWidget window;
    window.showMinimized();
    QString title, text;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      title = box->windowTitle();
      text = box->text();
      box->buttons().front()->click();
    });
    ui::ShowAlreadyRunning(&window, "Lumora");
    QCOMPARE(title, QStringLiteral("信息"));
    QCOMPARE(text, QStringLiteral("程序\"Lumora\"已经运行了。"));
  }

  void keyToolCreatesAndChecksFields() {
    ScriptedPrompts prompts;
    ui::FileEncryptSignWindow form(prompts);
    QCOMPARE(form.windowTitle(), QStringLiteral("文件加密签名"));
    for (const char* name : {"Pass1", "Pass2", "Pass3", "P12Pass"}) {
      QCOMPARE(form.findChild<QLineEdit*>(name)->echoMode(), QLineEdit::Password);
    }
    const std::map<QString, QString> captions = {{"CreateKeyBtn", "创建当次考试密钥"},
                                                 {"Button2", "保存密钥"},
                                                 {"Button3", "装入密钥"},
                                                 {"Button7", "加密签名"},
                                                 {"Button1", "加密签名扩展"},
                                                 {"Button9", "解密验证"}};
    for (const auto& [name, caption] : captions) {
      QCOMPARE(form.findChild<QPushButton*>(name)->text(), caption);
    }
    form.EncryptClick();
    QCOMPARE(prompts.Messages().back(), std::string("提示信息: 还没有加密密钥,创建或装载"));
    form.findChild<QLineEdit*>("Pass1")->setText("a");
    form.findChild<QLineEdit*>("Pass2")->setText("b");
    form.findChild<QLineEdit*>("Pass3")->setText("c");
    form.CreateKeyClick();
    QCOMPARE(form.Tool().key(), CreateTestKey("a", "b", "c"));
    // The log says a key was made, never which.
    const QString log = form.findChild<QPlainTextEdit*>("Memo1")->toPlainText();
    QVERIFY(!log.isEmpty());
    QVERIFY(!log.contains(QString::fromStdString(form.Tool().key())));
    form.EncryptClick();
    QCOMPARE(prompts.Messages().back(), std::string("提示信息: p12 签名密钥和口令不能空"));

    TestFolder folder;
    form.SetFileChooser([&](bool, const QString&) { return folder.path() / "k.key"; });
    form.SaveKeyClick();
    QCOMPARE(ReadFile(folder.path() / "k.key"), form.Tool().key());
  }

  void loadDialogHandsOverTheSelection() {
    TestFolder folder;
    for (const char* name : {"b.zip", "a.zip", "c.zip", "notes.txt"}) {
      WriteFile(folder.path() / name, "x");
    }
    ui::LoadDialog dialog(QString::fromStdString(folder.path().string()));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("装入试题"));
    auto* files = dialog.findChild<QListWidget*>("FileListBox");
    QCOMPARE(files->count(), 3);
    dialog.TryAccept();  // nothing selected: "确定" does nothing
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    dialog.SelectAll();
    const auto chosen = dialog.Selected();
    QCOMPARE(chosen.size(), std::size_t{3});
    QCOMPARE(chosen.front().filename().string(), std::string("a.zip"));
    QCOMPARE(chosen.back().filename().string(), std::string("c.zip"));
    dialog.TryAccept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QStringList buttons;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) buttons << button->text();
    QCOMPARE(buttons, (QStringList{"确定", "取消", "全选"}));
  }

  void folderTreesKeepTheStartFolderInView() {
    // The start folder sorts far below the first screenful of its many neighbours, which the
    // tree's model reads in the background after the folder was selected.
    TestFolder folder;
    for (int i = 0; i < 300; ++i) {
      std::filesystem::create_directory(
          folder.path() / QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0')).toStdString());
    }
    const QString start = QString::fromStdString((folder.path() / "d250").string());
    auto shown = [](QDialog& dialog) {
      auto* tree = dialog.findChild<QTreeView*>("DirectoryListBox");
      return tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex()));
    };
    auto current = [](QDialog& dialog) {
      auto* tree = dialog.findChild<QTreeView*>("DirectoryListBox");
      return tree->currentIndex().data().toString();
    };
    ui::LoadDialog load(start);
    ui::FolderChooser chooser(start, {QStringLiteral("*.zip")});
    for (QDialog* dialog : {static_cast<QDialog*>(&load), static_cast<QDialog*>(&chooser)}) {
      dialog->show();
      auto* tree = dialog->findChild<QTreeView*>("DirectoryListBox");
      // Filled: the neighbours are there, the folder is still the chosen one and in view.
      QTRY_VERIFY_WITH_TIMEOUT(tree->model()->rowCount(tree->currentIndex().parent()) == 300,
                               10000);
      QTest::qWait(200);
      QCOMPARE(current(*dialog), QStringLiteral("d250"));
      QVERIFY2(shown(*dialog), qPrintable(dialog->windowTitle()));
      dialog->hide();
    }
  }

  void listDialogShowsLabelsAndLines() {
    ui::ListDialog dialog("以下考生设备测试尚未通过...", "序号 考号         姓名",
                          {"1    01010001   张伟"}, "确定开始本场考试?");
    QCOMPARE(dialog.Lines(), (QStringList{"序号 考号         姓名", "1    01010001   张伟"}));
    QCOMPARE(dialog.findChild<QLabel*>("lblTop")->text(),
             QStringLiteral("以下考生设备测试尚未通过..."));
    QCOMPARE(dialog.findChild<QLabel*>("lblQuestion")->text(), QStringLiteral("确定开始本场考试?"));
    // Columns padded with blanks line up only when a Chinese character is two blanks wide.
    const QFontMetrics metrics(dialog.findChild<QListWidget*>("lbList")->font());
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("张伟")),
             metrics.horizontalAdvance(QStringLiteral("0101")));
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("考号")),
             metrics.horizontalAdvance(QStringLiteral("  WW")));

    ui::QtSittingView view(nullptr, nullptr);
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
    QVERIFY(view.ConfirmList("h", {"l"}, "top", "bottom"));
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QVERIFY(!view.ConfirmList("h", {"l"}, "top", "bottom"));

    view.OpenProgress("打包考生答案...", 3);
    QWidget* progress = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "frmProgress" && widget->isVisible()) progress = widget;
    }
    QVERIFY(progress);
    view.ProgressCaption("删除临时文件");
    QCOMPARE(progress->findChild<QLabel*>("lblLine")->text(), QStringLiteral("删除临时文件"));
    view.CloseProgress();
  }
};

const bool registered = RegisterUiTest<ToolsTest>();

}  // namespace
}  // namespace lumora::server::testing

#include "tools_test.moc"
