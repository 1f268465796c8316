// The console's own program parts on a real display, for the window-manager test
// (console_boxes_wm_e2e.py): the main window filling a 1024 x 768 screen with a sitting in the
// list, then, one after the other, the boxes a proctor meets there: the hand-over of a second
// start, "清除" of the cleaning tool with no client known, an export without a drive, and Qt's
// folder dialog. Each box waits for the person (or the test's xdotool) to answer it. What the
// window manager cannot tell, the program checks itself and reports on standard output:
// whether 行为 and 备注 are in view, whether the cleaning tool left the toolbar as it found it.
// Usage: ui_console_boxes (with DISPLAY set). Exit codes: 0 all well, 3 Qt's translations
// missing, 4 a check failed.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include "lumora/server/core/candidate_row.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/ui/candidate_model.h"
#include "lumora/server/ui/export_form.h"
#include "lumora/server/ui/main_window.h"
#include "lumora/server/ui/post_exam_forms.h"
#include "lumora/server/ui/qt_translations.h"
#include "lumora/server/ui/server_window_app.h"
#include "lumora/server/ui/single_instance.h"
#include "ui_fixture.h"

namespace {

using lumora::server::CandidateRow;
namespace ui = lumora::server::ui;

void Step(const char* name) { std::cout << "step " << name << std::endl; }

// Calls `act` with the modal window once one of type T is the active modal window.
template <typename T>
void WhenModal(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!modal) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start(50);
}

// A sitting under way: rows in every stage and rows of candidates outside it.
std::vector<CandidateRow> SittingRows() {
  const char* const kStatus[] = {"已经登陆", "等待开始", "正在考试", "考试完毕", ""};
  const char* const kMark[] = {"1", "2", "3", "4", ""};
  std::vector<CandidateRow> rows(15);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    CandidateRow& row = rows[i];
    row.caption = "010100" + std::to_string(10 + i);
    auto& s = row.sub_items;
    s[lumora::server::kSubName] = "考生" + std::to_string(i + 1);
    s[lumora::server::kSubCentre] = "01";
    s[lumora::server::kSubRoom] = "01";
    s[lumora::server::kSubSitting] = "1";
    s[lumora::server::kSubTestName] = "listening1";
    s[lumora::server::kSubAddress] = "192.168.100." + std::to_string(101 + i);
    s[lumora::server::kSubStatus] = kStatus[i % 5];
    s[lumora::server::kSubStageMark] = kMark[i % 5];
    if (*kMark[i % 5] != '\0')
      s[lumora::server::kSubRecordTime] = "02日08:1" + std::to_string(i % 10) + ":05";
    if (i % 5 == 1) s[lumora::server::kSubProgress] = "协助调节录音音量";
    if (i % 5 == 2) s[lumora::server::kSubBehaviour] = "第2题 录音";
    if (i % 5 == 2) s[lumora::server::kSubRemark] = "1/3";
    row.icon = static_cast<int>(i % 5) + 1;
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lumora"));
  const bool translated = !ui::InstallQtChineseTranslations(app).empty();
  // With SHOTS set the test saves the screen at every step: the list stays a moment for it.
  const int shot_pause = std::getenv("SHOTS") ? 3000 : 0;

  lumora::server::testing::ServerHome home;
  home.WriteIni("[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n");
  ui::ServerWindowOptions options;
  options.home = home.Home();
  options.instance_name = QStringLiteral("lumora-console-boxes-%1")
                              .arg(QCoreApplication::applicationPid())
                              .toStdString();
  options.network.bind_address = "127.0.0.1";
  options.network.broadcast_address = "127.0.0.1";
  options.network.server_udp_port = 0;
  options.network.client_udp_port = 0;
  options.network.threads = 1;
  ui::ServerWindowApp server(options);
  server.Core().Candidates().Fill(SittingRows());
  ui::TfrmMain& window = server.Window();
  window.showMaximized();

  // Xvfb shows the windows a running program opens as black rectangles in a screen dump (the
  // stacking is right, the pixels are not read back); with SHOTS set each modal window is also
  // saved as Qt draws it, for a person to look at.
  QTimer shots;
  QWidget* last_shot = nullptr;
  int shot_number = 0;
  if (const char* folder = std::getenv("SHOTS")) {
    QObject::connect(&shots, &QTimer::timeout, [&, folder = QString::fromLocal8Bit(folder)] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == last_shot) return;
      last_shot = modal;
      QTimer::singleShot(400, modal, [modal, folder, n = ++shot_number] {
        modal->grab().save(QStringLiteral("%1/modal-%2.png").arg(folder).arg(n));
      });
    });
    shots.start(100);
  }

  ui::SingleInstance running(QString::fromStdString(options.instance_name));
  running.Listen();
  bool failed = false;
  const auto check = [&failed](bool ok, const std::string& what) {
    std::cout << (ok ? "ok: " : "FAILED: ") << what << std::endl;
    failed = failed || !ok;
  };

  std::function<void()> clean, export_answers, folder_dialog;
  QObject::connect(&running, &ui::SingleInstance::Activated, &window, [&] {
    ui::ShowAlreadyRunning(&window, server.Core().Settings()->title);
    clean();
  });

  // The list at the screen's size: every column up to 行为 whole, 备注 begun.
  QTimer::singleShot(1500, &window, [&] {
    window.Model()->Refresh();
    // The report view of the candidate list (the stack's other page is the icon view).
    auto* list = window.centralWidget()->findChild<QTableView*>();
    const int width = list->viewport()->width();
    const QHeaderView* header = list->horizontalHeader();
    const int behaviour_end = header->sectionViewportPosition(lumora::server::kSubBehaviour + 1) +
                              header->sectionSize(lumora::server::kSubBehaviour + 1);
    const int remark_start = header->sectionViewportPosition(lumora::server::kSubRemark + 1);
    Step("list");
    check(behaviour_end <= width && remark_start + 40 <= width,
          "行为 ends at " + std::to_string(behaviour_end) + ", 备注 starts at " +
              std::to_string(remark_start) + " of " + std::to_string(width) + " pixels");
    QTimer::singleShot(shot_pause, &window, [&] {
      Step("already-running");
      ui::SingleInstance second(QString::fromStdString(options.instance_name));
      check(second.HandOver(), "a second start hands over");
    });
  });

  clean = [&] {
    const char* const kTools[] = {"tbtnLoad1", "tbtnLoad2", "btnExport", "tbtnDeal"};
    WhenModal<ui::TfrmClearClient>([](ui::TfrmClearClient* dialog) {
      Step("clean");
      dialog->findChild<QPushButton*>(QStringLiteral("btnClear"))->click();
      dialog->close();
    });
    window.Action("mnuCleanTool")->trigger();
    bool restored = true;
    for (const char* name : kTools) restored = restored && window.Action(name)->isEnabled();
    check(restored, "the cleaning tool left 装入试题, 导入考生, 导出答案 and 异常处理 enabled");
    QTimer::singleShot(0, &window, export_answers);
  };

  export_answers = [&] {
    WhenModal<ui::TExportForm>([](ui::TExportForm* form) {
      Step("export");
      form->findChild<QComboBox*>(QStringLiteral("DriveComboBox1"))->setCurrentIndex(-1);
      form->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    WhenModal<ui::ExportProgressWindow>([](ui::ExportProgressWindow*) { Step("export-log"); });
    window.Action("btnExport")->trigger();
    QTimer::singleShot(0, &window, folder_dialog);
  };

  folder_dialog = [&] {
    Step("folder-dialog");
    QFileDialog::getExistingDirectory(&window, QString(),
                                      QString::fromStdString(home.Home().string()),
                                      QFileDialog::DontUseNativeDialog);
    Step("done");
    QApplication::exit(!translated ? 3 : failed ? 4 : 0);
  };

  return QApplication::exec();
}
