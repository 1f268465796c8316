// The settings dialog "系统设置": what it shows, the folder rule of its choosers, and what OK
// changes in the running settings and in Parameters.ini.
#include "lumora/server/ui/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "ui_fixture.h"
#include "ui_test.h"

namespace lumora::server::testing {
namespace {

// Gathers the captions of labels, group boxes and check boxes at any depth, since findChildren
// searches recursively. They come out grouped by widget kind, not by place on screen, so a caller
// can test for presence but not for layout. The window title and push button captions are not
// collected.
QStringList Texts(const QWidget& dialog) {
  QStringList texts;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
  for (const QGroupBox* group : dialog.findChildren<QGroupBox*>()) texts << group->title();
  for (const QCheckBox* box : dialog.findChildren<QCheckBox*>()) texts << box->text();
  return texts;
}

// Qt Test runs each private slot as a test of its own, and each opens its own UiSitting, so no
// settings or messages pass between them. The first two drive a dialog directly; the last two go
// through the main window, with the run_settings hook playing the user.
class SettingsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheSettings() {
    UiSitting s;
    s.Open("[Client]\r\nWorkDisk=3\r\nMICPosition=40\r\nReplay=1\r\n", 1);
    ui::SettingsDialog dialog(SettingsDialogFieldsFrom(*s.core->Settings()),
                              QStringLiteral("/srv/异常考生目录/"), s.prompts);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("系统设置"));
    const QStringList texts = Texts(dialog);
    for (const char* expected :
         {"设置项", "选择项", "答案汇总目录：", "学生相片目录：", "异常考生目录：",
          "客户端工作盘：", "建议不要使用系统盘", "客户端录音音量设置：", "范围：5 ~ 95",
          "启用广播服务", "启用广播发题", "客户端试题下载强制覆盖", "回放试题答案", "系统测试"}) {
      QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
    }
    // The widgets are looked up by object name, which therefore must stay as it is: findChild
    // returns null for a name it does not find.
    auto* disk = dialog.findChild<QComboBox*>(QStringLiteral("cbWorkDisk"));
    QCOMPARE(disk->count(), 25);
    QCOMPARE(disk->itemText(0), QStringLiteral("系统盘"));
    // WorkDisk is a position in the list, not a letter: entry 0 is the system disk, so 3 selects
    // "E:".
    QCOMPARE(disk->currentText(), QStringLiteral("E:"));
    auto* mic = dialog.findChild<QSpinBox*>(QStringLiteral("seMicPosition"));
    QCOMPARE(mic->minimum(), 5);
    QCOMPARE(mic->maximum(), 95);
    QCOMPARE(mic->value(), 40);
    QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("chkReplay"))->isChecked());
    QVERIFY(!dialog.findChild<QLineEdit*>(QStringLiteral("edtAbnormal"))->isEnabled());
    // The dialog is never shown, so isVisible() would be false for every child; isHidden() reports
    // the state of the field itself.
    QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("edtPassword"))->isHidden());
    QCOMPARE(dialog.Fields().admin_password, std::string("plovkert"));
  }

  void choosersRefuseDriveRoots() {
    UiSitting s;
    s.Open("", 1);
    ui::SettingsDialog dialog(SettingsDialogFieldsFrom(*s.core->Settings()), QString(), s.prompts);
    const auto before = dialog.Fields().pack_to;
    dialog.TakeChosenPackTo(QStringLiteral("/"));
    QCOMPARE(s.prompts.Messages().back(), std::string("提示信息: 该目录不能指定为磁盘根目录!"));
    QCOMPARE(dialog.Fields().pack_to, before);
    dialog.TakeChosenPackTo(QString());  // an empty choice changes nothing, silently
    // Still the one message from "/": the empty choice added none.
    QCOMPARE(s.prompts.Messages().size(), std::size_t{1});
    const std::string chosen = (s.home.path() / "汇总").string();
    dialog.TakeChosenPhoto(QString::fromStdString(chosen));
    // The stored folder ends in a slash although the chosen path had none.
    QCOMPARE(dialog.Fields().photo.string(), chosen + "/");
  }

  void okWritesOnlyItsSixKeys() {
    UiSitting s;
    s.Open("", 1);
    // Starts as true so that only a call of switch_udp with false can satisfy the check below. The
    // hook holds a reference to it, so it is declared before the window and outlives it.
    bool udp_switched_to = true;
    ui::MainWindowHooks hooks;
    hooks.switch_udp = [&](bool active) { udp_switched_to = active; };
    hooks.run_settings = [](ui::SettingsDialog& dialog) {
      dialog.findChild<QCheckBox*>(QStringLiteral("chkRewrite"))->setChecked(true);
      dialog.findChild<QCheckBox*>(QStringLiteral("chkReplay"))->setChecked(true);
      dialog.findChild<QCheckBox*>(QStringLiteral("chkUDPActive"))->setChecked(false);
      dialog.findChild<QSpinBox*>(QStringLiteral("seMicPosition"))->setValue(55);
      dialog.findChild<QComboBox*>(QStringLiteral("cbWorkDisk"))->setCurrentIndex(2);
      // True stands for OK, so the values set above are taken over without a dialog waiting for
      // input.
      return true;
    };
    auto window = s.MakeWindow(std::move(hooks));
    window->Action("tbtnSetting")->trigger();
    const auto settings = s.core->Settings();
    QVERIFY(settings->rewrite);
    QVERIFY(settings->replay);
    // Index 2 of the combo box is kept as the text "2", the same form the ini file gets.
    QCOMPARE(settings->work_disk, std::string("2"));
    QVERIFY(!udp_switched_to);
    const std::string ini = ReadFile(s.core->Paths().parameters_ini);
    QVERIFY(ini.find("MICPosition=55") != std::string::npos);
    QVERIFY(ini.find("WorkDisk=2") != std::string::npos);
    // Replay has changed in the running settings, yet its name must not appear anywhere in the
    // file; the same goes for UDPActive.
    QVERIFY(ini.find("Replay") == std::string::npos);
    QVERIFY(ini.find("UDPActive") == std::string::npos);
  }

  void okThatCannotWriteTellsTheProctorInChinese() {
    UiSitting s;
    // Opened while the folder is still intact, so the failure arises only when OK writes.
    s.Open("", 1);
    // A file where the "Data" folder should be: no user can write Parameters.ini there.
    const auto& paths = s.core->Paths();
    // The folder has to go first, as a file cannot be created under the name of an existing
    // directory.
    std::filesystem::remove_all(paths.data);
    WriteFile(paths.data, "not a folder");
    ui::MainWindowHooks hooks;
    hooks.run_settings = [](ui::SettingsDialog& dialog) {
      dialog.findChild<QSpinBox*>(QStringLiteral("seMicPosition"))->setValue(55);
      return true;
    };
    auto window = s.MakeWindow(std::move(hooks));
    window->Action("tbtnSetting")->trigger();
    QCOMPARE(s.prompts.Messages().back(),
             std::string("错误信息: ") + std::string(kSettingsNotSaved));
    QCOMPARE(s.core->Settings()->mic_position, 55);  // the running value holds until the end
    // The system's own words are for whoever looks after the machine.
    const std::string log = ReadFile(paths.diagnostic_log);
    QVERIFY2(log.find("Parameters.ini") != std::string::npos, log.c_str());
  }
};

// The call runs while this constant is initialised, outside any function.
const bool registered = RegisterUiTest<SettingsDialogTest>();

}  // namespace
}  // namespace lumora::server::testing

#include "settings_dialog_test.moc"
