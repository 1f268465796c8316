// The Qt boxes behind Prompts: captions, texts, button texts and the preselected button.
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "lumora/server/ui/qt_prompts.h"
#include "lumora/server/ui/qt_translations.h"
#include "ui_test.h"

namespace lumora::server::testing {
namespace {

// Compares the complete text, including any access key marker, and returns the first match among
// the box's descendants. The result is null when nothing matches, so callers that click at once
// must pass a text the box really shows.
QPushButton* ButtonWithText(QWidget* box, const QString& text) {
  for (QPushButton* button : box->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// The prompts block until their box is answered. That is why each test hands its reaction to
// OnNextModal before it makes the call, and the reaction must close the box or the call does not
// return.
class PromptsTest : public QObject {
  Q_OBJECT

 private slots:
  void questionHasNoPreselectedForDestructiveActions() {
    ui::QtPrompts prompts;
    struct Row {
      bool no_preselected;
      const char* expected_default;
      const char* click;
      bool expected;
    };
    // Each row clicks the button that is not preselected: with true the default is 否 and 是 is
    // clicked, with false the reverse. The answer therefore has to come from the click and not
    // from the default.
    for (const Row& row : {Row{true, "否", "是", true}, Row{false, "是", "否", false}}) {
      // Filled inside the reaction and compared after Ask returns, when the box itself should no
      // longer be touched.
      QString title, text, default_text;
      OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        default_text = box->defaultButton()->text();
        ButtonWithText(box, QString::fromUtf8(row.click))->click();
      });
      const bool answer = prompts.Ask(kCaptionWarning, "确定允许考生登陆系统?", row.no_preselected);
      QCOMPARE(title, QStringLiteral("警告信息"));
      QCOMPARE(text, QStringLiteral("确定允许考生登陆系统?"));
      QCOMPARE(default_text, QString::fromUtf8(row.expected_default));
      QCOMPARE(answer, row.expected);
    }
  }

  // A box asked for from an always-on-top window opens above it, as its child: under a window
  // manager a box without that parent opens underneath and the window looks frozen.
  void boxesBelongToTheWindowThatAsks() {
    QWidget main_window;
    // The prompts are given the main window, yet the box is expected on the dialog above it, so
    // the parent must be picked when the question is asked.
    ui::QtPrompts prompts(&main_window);
    QDialog on_top(&main_window, Qt::Dialog | Qt::WindowStaysOnTopHint);
    on_top.setModal(true);
    QWidget* parent_of_box = nullptr;
    // Starts as the opposite of the expected answer, so the final check fails if the question was
    // never answered with 否.
    bool answer = true;
    OnNextModal([&](QWidget* modal) {
      QCOMPARE(modal, &on_top);
      // Registered from inside the first reaction because the next modal widget is now the
      // question box. It has to be in place before Ask blocks.
      OnNextModal([&](QWidget* box) {
        parent_of_box = box->parentWidget();
        ButtonWithText(box, QStringLiteral("否"))->click();
      });
      answer = prompts.Ask(kCaptionWarning, "确定关闭?", true);
      // Ends the exec call below, which otherwise would keep waiting.
      on_top.accept();
    });
    on_top.exec();
    QCOMPARE(parent_of_box, &on_top);
    QVERIFY(!answer);
  }

  // Qt's own dialogs (file, print) and context menus speak Chinese like the rest.
  void qtsOwnTextsAreChinese() {
    const auto translators = ui::InstallQtChineseTranslations(*QCoreApplication::instance());
    QVERIFY(!translators.empty());
    const QString look_in = QCoreApplication::translate("QFileDialog", "Look in:");
    const QString copy = QCoreApplication::translate("QLineEdit", "&Copy");
    // The translators sit on the application object that the other tests share. They are removed
    // before the comparisons because a failing check leaves the function at once.
    for (QTranslator* translator : translators) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
    QCOMPARE(look_in, QStringLiteral("查找范围："));
    // The translated entry may carry its own access key, so it is searched for the word and not
    // compared whole.
    QVERIFY2(copy.contains(QStringLiteral("复制")), qPrintable(copy));
  }

  void messageShowsCaptionAndLines() {
    ui::QtPrompts prompts;
    QString title, text, button;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      button = box->buttons().front()->text();
      box->buttons().front()->click();
    });
    // The line break arrives as \r\n and is shown as \n, while the spaces around both lines are
    // kept. The expected icon for this caption is Critical.
    prompts.Message(kCaptionErrorHint, "  Http 服务启动失败 \r\n  Ftp 服务启动失败  ");
    QCOMPARE(title, QStringLiteral("错误提示"));
    QCOMPARE(text, QStringLiteral("  Http 服务启动失败 \n  Ftp 服务启动失败  "));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(button, QStringLiteral("确定"));
  }

  void numberInputKeepsRangeAndAnswers() {
    ui::QtPrompts prompts;
    int minimum = 0, maximum = 0, initial = 0;
    QString title, label;
    OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QInputDialog*>(modal);
      title = dialog->windowTitle();
      label = dialog->labelText();
      minimum = dialog->intMinimum();
      maximum = dialog->intMaximum();
      initial = dialog->intValue();
      // 12 lies in the range 1 to 250 and differs from the initial 30, so a returned 12 proves
      // that the entered value was used.
      dialog->setIntValue(12);
      dialog->accept();
    });
    const auto number =
        prompts.AskNumber("用户输入", "请输入本场考试将要登陆的考生人数:", 1, 250, 30);
    QCOMPARE(title, QStringLiteral("用户输入"));
    QCOMPARE(label, QStringLiteral("请输入本场考试将要登陆的考生人数:"));
    QCOMPARE(minimum, 1);
    QCOMPARE(maximum, 250);
    QCOMPARE(initial, 30);
    QVERIFY(number.has_value());
    QCOMPARE(*number, 12);

    // A cancelled dialog gives an empty optional and not the initial 30.
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QVERIFY(!prompts.AskNumber("用户输入", "n", 1, 250, 30).has_value());
  }

  void choiceOffersTheItemsInOrder() {
    ui::QtPrompts prompts;
    QStringList items;
    int preselected = -1;
    OnNextModal([&](QWidget* modal) {
      auto* combo = modal->findChild<QComboBox*>(QStringLiteral("cbChoice"));
      for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
      preselected = combo->currentIndex();
      // Moves away from the preselected item 0. The result is the position and not the text:
      // choosing "2" returns 1.
      combo->setCurrentIndex(1);
      ButtonWithText(modal, QStringLiteral("确定"))->click();
    });
    const auto chosen =
        prompts.ChooseFromList("导入考生信息", "请选择场次号, 导入该场次所有考生:", {"1", "2"}, 0);
    QCOMPARE(items, (QStringList{"1", "2"}));
    QCOMPARE(preselected, 0);
    QVERIFY(chosen.has_value());
    QCOMPARE(*chosen, std::size_t{1});

    // Cancel must differ from choosing the first item, whose index is 0, hence the check for no
    // value.
    OnNextModal([](QWidget* modal) { ButtonWithText(modal, QStringLiteral("取消"))->click(); });
    QVERIFY(!prompts.ChooseFromList("导入考生信息", "x", {"1", "2"}, 0).has_value());
  }
};

const bool registered = RegisterUiTest<PromptsTest>();

}  // namespace
}  // namespace lumora::server::testing

#include "prompts_test.moc"
