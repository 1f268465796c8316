// The smaller post-exam windows: the package decryption window's states and messages, the
// cleaning tool's list over a client channel that records what it is asked, the collection
// dialog's ticks and start question, and the File menu entries that open the tools.
#include "lumora/server/ui/post_exam_forms.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "lumora/server/ui/export_form.h"
#include "ui_fixture.h"
#include "ui_test.h"

namespace lumora::server::testing {
namespace {

namespace fs = std::filesystem;

// Every client answers; the requests are remembered.
class RecordingConnector : public ClientConnector {
 public:
  // Each link points back at its connector and writes into the connector's list, so the connector
  // must outlive the links it hands out. In these tests it is a local declared before the
  // collector that uses it.
  struct Link : ClientLink {
    RecordingConnector* owner;
    std::string address;
    Result Request(std::int32_t code, std::string_view text, const fs::path*) override {
      owner->requests.push_back(address + " " + std::to_string(code) + " " + std::string(text));
      return Result::kDone;
    }
  };
  std::unique_ptr<ClientLink> Connect(const std::string& address) override {
    // Null means the client cannot be reached. No link exists then, so nothing is recorded for
    // this address.
    if (address == "10.0.0.99") return nullptr;  // switched off
    auto link = std::make_unique<Link>();
    link->owner = this;
    link->address = address;
    return link;
  }
  // Requests of all links in the order they were made. The order matters, because the cleaning
  // test compares the whole list.
  std::vector<std::string> requests;
};

class PostExamFormsTest : public QObject {
  Q_OBJECT

 private slots:
  void decryptionWindowChecksItsFields() {
    ServerHome home;
    ScriptedPrompts prompts;
    ui::TfrmExportfromPkg form(home.path(), home.path(), prompts);
    QCOMPARE(form.windowTitle(), QStringLiteral("答案包解密"));
    auto* extract = form.findChild<QPushButton*>("Button3");
    QVERIFY(!extract->isEnabled());  // until a package has been read
    QCOMPARE(form.findChild<QPushButton*>("Button4")->text(), QStringLiteral("读取↑"));

    form.PackageFileEdit()->setText(QString::fromStdString((home.path() / "none.zip").string()));
    form.ReadPackageClick();
    QCOMPARE(prompts.Messages().back(), std::string("提示信息: 请选择加密文件！"));

    const fs::path plain = home.path() / "plain.zip";
    WriteFile(plain, "not a zip at all");
    form.PackageFileEdit()->setText(QString::fromStdString(plain.string()));
    form.ReadPackageClick();
    QCOMPARE(prompts.Messages().back(), std::string("提示信息: 请指定导出目录！"));
    form.TargetFolderEdit()->setText(QString::fromStdString(home.path().string()));
    form.ReadPackageClick();
    QVERIFY(prompts.Messages().back().ends_with("读取错误，可能是该答案包未加密。"));
    QCOMPARE(form.EntryList()->count(), 0);
    QVERIFY(fs::exists(plain));  // nothing deleted
  }

  void cleaningToolMarksTheReachedClients() {
    UiSitting s;
    s.Open("[Client]\r\nWorkDisk=2\r\n", 2);
    RecordingConnector connector;
    AnswerCollector collector(CoreAnswerCollectionParts(*s.core), connector);
    ui::TfrmClearClient form({"10.0.0.1", "10.0.0.99", "10.0.0.3"}, collector, s.prompts);
    QCOMPARE(form.windowTitle(), QStringLiteral("清除客户端工作目录工具"));
    QTreeWidget* list = form.lvIpList();
    QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("未处理"));

    s.prompts.QueueAnswer(false);
    form.ClearClick();
    QVERIFY(connector.requests.empty());
    s.prompts.QueueAnswer(true);
    form.ClearClick();
    QCOMPARE(connector.requests,
             (std::vector<std::string>{"10.0.0.1 2457 d:\\", "10.0.0.3 2457 d:\\"}));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("已处理"));
    QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("未处理"));
    QCOMPARE(
        s.prompts.Messages().back(),
        std::string("提示信息: 清除命令已发送：2 台客户端已处理，1 台客户端无法连接，未处理。"));

    // Nobody known: "清除" says so and asks nothing.
    ui::TfrmClearClient empty({}, collector, s.prompts);
    const std::size_t shown = s.prompts.History().size();
    empty.ClearClick();
    QCOMPARE(s.prompts.History().size(), shown + 1);
    QCOMPARE(
        s.prompts.Messages().back(),
        std::string("提示信息: 没有找到需要清除的客户端：本次运行中还没有客户端访问过服务器。"));
    QCOMPARE(connector.requests.size(), std::size_t{2});
  }

  void collectionDialogTicksAndAsks() {
    UiSitting s;
    s.Open("", 3);
    std::vector<CandidateRow> rows(3);
    for (int i = 0; i < 3; ++i) {
      rows[static_cast<std::size_t>(i)].caption = "010" + std::to_string(i + 1);
      // The marks run 1, 2, 3 beside the captions 0101, 0102, 0103. The mark decides the text
      // colour checked below: 1 gives dark red, 2 gives dark green.
      rows[static_cast<std::size_t>(i)].sub_items[kSubStageMark] = std::to_string(i + 1);
    }
    ui::TfrmCollection dialog(rows, s.prompts);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("答案收集"));
    // All rows start ticked.
    QCOMPARE(dialog.Ticked().size(), std::size_t{3});
    QCOMPARE(dialog.chooseListView()->topLevelItem(0)->foreground(0).color(), QColor(128, 0, 0));
    QCOMPARE(dialog.chooseListView()->topLevelItem(1)->foreground(0).color(), QColor(0, 128, 0));
    dialog.chball()->setChecked(false);
    QVERIFY(dialog.Ticked().empty());
    // Ticking a single row after clearing them all shows that rows can still be chosen one by one.
    // Index 2 is the third row, so Ticked returns its caption 0103.
    dialog.chooseListView()->topLevelItem(2)->setCheckState(0, Qt::Checked);
    QCOMPARE(dialog.Ticked(), std::vector<std::string>{"0103"});

    // The dialog has to be visible first, otherwise the check after the No answer could not tell
    // an open dialog from one never shown.
    dialog.show();
    s.prompts.QueueAnswer(false);
    dialog.btnCollectClick();
    QVERIFY(dialog.isVisible() && dialog.isEnabled());  // No keeps it open
    QCOMPARE(s.prompts.History().back().text,
             std::string(" 请确认要收集的客户端程序已经启动, 现在开始收集?"));
    s.prompts.QueueAnswer(true);
    dialog.btnCollectClick();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }

  void exportDialogKeepsItsChoicesAndCheckRecord() {
    UiSitting s;
    s.Open("", 2);
    const ServerPaths& paths = s.core->Paths();
    WriteFile(paths.answer_summary / "day" / "room1.zip", "zip");
    WriteFile(paths.answer_summary / "room2.zip", "zip");
    const fs::path usb = s.home.path() / "usb";
    fs::create_directories(usb);
    {
      ui::TExportForm form(paths, paths.answer_summary, {usb});
      QCOMPARE(form.windowTitle(), QStringLiteral("导出答案"));
      QCOMPARE(form.lvexportlist()->topLevelItemCount(), 2);
      QCOMPARE(form.DriveBox()->currentIndex(), -1);  // nothing saved yet
      QVERIFY(form.MasterFolderEdit()->text().isEmpty());
      form.DriveBox()->setCurrentIndex(0);
      QCOMPARE(form.MasterFolderEdit()->text(),
               QString::fromStdString((usb / "Test").string() + "/"));
      QVERIFY(form.CopyFolderEdit()->text().isEmpty());
      QVERIFY(fs::exists(usb / "CheckLog.ini"));
      form.CopySetBox()->setChecked(true);
      form.findChild<QCheckBox*>("cbCheckall")->setChecked(false);
      form.lvexportlist()->topLevelItem(1)->setCheckState(0, Qt::Checked);
      form.OkClick();
      QCOMPARE(form.result(), int(QDialog::Accepted));
      const ExportRequest request = form.Request();
      QCOMPARE(request.drive, usb);
      QCOMPARE(request.packages.size(), std::size_t{1});
      QVERIFY(request.copy1 && request.copy2 && request.check_packages && !request.check_inner);
    }
    ui::TExportForm again(paths, paths.answer_summary, {usb});
    QCOMPARE(again.DriveBox()->currentIndex(), 0);
    QVERIFY(again.CopySetBox()->isChecked());
    QCOMPARE(again.CopyFolderEdit()->text(), QString::fromStdString((usb / "Back").string() + "/"));
  }

  void fileMenuOffersTheToolsThatAreWiredIn() {
    UiSitting s;
    s.Open("", 2);
    ui::MainWindowHooks hooks;
    std::vector<std::string> run;
    for (const ui::WindowCommand command :
         {ui::WindowCommand::kCheckAnswerPackages, ui::WindowCommand::kDecryptAnswerPackages,
          ui::WindowCommand::kCleanClientFolders, ui::WindowCommand::kCollectAndPack}) {
      hooks.commands[command] = [&run, command](const std::vector<std::string>&) {
        run.emplace_back(ui::ComponentName(command));
      };
    }
    auto window = s.MakeWindow(std::move(hooks));
    QCOMPARE(window->Action("N36")->text(), QStringLiteral("答案包检测(*.zip)"));
    QCOMPARE(window->Action("N37")->text(), QStringLiteral("答案包解密"));
    for (const char* name : {"N36", "N37", "mnuCleanTool", "mnuCollectPack"}) {
      QVERIFY(window->Action(name)->isEnabled());
      window->Action(name)->trigger();
    }
    QCOMPARE(run.size(), std::size_t{4});
    auto bare = s.MakeWindow();
    QVERIFY(!bare->Action("N37")->isEnabled());
  }
};

const bool registered = RegisterUiTest<PostExamFormsTest>();

}  // namespace
}  // namespace lumora::server::testing

#include "post_exam_forms_test.moc"
