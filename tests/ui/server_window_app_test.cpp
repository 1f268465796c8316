// The windowed program's composition: what the services report reaches the windows.
#include "lumora/server/ui/server_window_app.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "lumora/server/core/candidate_row.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/net/http_exam_protocol.h"
#include "lumora/server/net/http_service.h"
#include "lumora/server/net/network_services.h"
#include "lumora/server/runtime/server_runtime.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/ui/candidate_model.h"
#include "lumora/server/ui/main_window.h"
#include "lumora/server/ui/post_exam_forms.h"
#include "ui_fixture.h"
#include "ui_test.h"

namespace lumora::server::testing {
namespace {

int BoundSocket(const char* address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &where.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_in where{};
  socklen_t length = sizeof where;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
  return ntohs(where.sin_port);
}

// Clients on one TCP port: at 127.0.0.2 one that takes every control record, at 127.0.0.3,
// 127.0.0.5 and 127.0.0.6 machines that never accept (the listeners' queues are full, so each
// connection attempt runs into the control's connect limit), at 127.0.0.4 one that takes the
// records but never closes a connection nor sends anything back.
class ClientRoom {
 public:
  ClientRoom() {
    for (const char* address : {"127.0.0.3", "127.0.0.5", "127.0.0.6"}) {
      const int silent = BoundSocket(address, port_);
      if (silent < 0) return;
      silent_.push_back(silent);
      if (::listen(silent, 0) != 0) return;
      port_ = LocalPort(silent);
      const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
      silent_.push_back(filler);
      ::fcntl(filler, F_SETFL, O_NONBLOCK);
      sockaddr_in where{};
      where.sin_family = AF_INET;
      where.sin_port = htons(port_);
      ::inet_pton(AF_INET, address, &where.sin_addr);
      ::connect(filler, reinterpret_cast<sockaddr*>(&where), sizeof where);
    }
    answering_ = BoundSocket("127.0.0.2", port_);
    holding_ = BoundSocket("127.0.0.4", port_);
    if (answering_ < 0 || ::listen(answering_, 16) != 0 || holding_ < 0 ||
        ::listen(holding_, 16) != 0) {
      return;
    }
    reader_ = std::thread([this] { Read(answering_, received_); });
    holder_ = std::thread([this] { Read(holding_, held_); });
  }
  ~ClientRoom() {
    for (const int fd : {answering_, holding_}) {
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread* thread : {&reader_, &holder_}) {
      if (thread->joinable()) thread->join();
    }
    for (const int fd : kept_open_) ::close(fd);
    for (const int fd : silent_) ::close(fd);
    for (const int fd : {answering_, holding_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  bool Ready() const { return reader_.joinable() && holder_.joinable(); }
  std::uint16_t Port() const { return port_; }
  // What the answering client and the holding one took, in order.
  std::vector<protocol::ControlRecord> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<protocol::ControlRecord> Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  void Read(int listener, std::vector<protocol::ControlRecord>& into) {
    for (;;) {
      const int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) return;
      // One record, then the answering client closes (a fetched answer comes back empty);
      // the holding one keeps the connection.
      protocol::Bytes record;
      std::byte buffer[256];
      ssize_t n = 0;
      while (record.size() < protocol::kControlRecordSize &&
             (n = ::recv(client, buffer, protocol::kControlRecordSize - record.size(), 0)) > 0) {
        record.insert(record.end(), buffer, buffer + n);
      }
      std::lock_guard lock(mutex_);
      if (listener == holding_) {
        kept_open_.push_back(client);
      } else {
        ::close(client);
      }
      if (auto decoded = protocol::DecodeControlRecord(record)) into.push_back(*decoded);
    }
  }

  std::vector<int> silent_;  // the never-accepting listeners and the connections filling them
  int answering_ = -1;
  int holding_ = -1;
  std::uint16_t port_ = 0;
  std::thread reader_;
  std::thread holder_;
  std::mutex mutex_;
  std::vector<protocol::ControlRecord> received_;
  std::vector<protocol::ControlRecord> held_;
  std::vector<int> kept_open_;
};

// The window program on the test's home, its network on loopback with ports of its own.
ui::ServerWindowOptions LoopbackOptions(const ServerHome& home) {
  ui::ServerWindowOptions options;
  options.home = home.Home();
  options.instance_name = "lumora-server-app-test";
  options.network.bind_address = "127.0.0.1";
  options.network.broadcast_address = "127.0.0.1";
  options.network.server_udp_port = 0;
  options.network.threads = 1;
  return options;
}

// The window program against `room`, on a home with ports of its own.
ui::ServerWindowOptions RoomOptions(ServerHome& home, const ClientRoom& room) {
  home.WriteIni("[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n");
  ui::ServerWindowOptions options = LoopbackOptions(home);
  options.network.client_tcp_port = room.Port();
  return options;
}

// The entries that start a command to the clients, disabled while one runs.
constexpr const char* kControlEntries[] = {"mnuExitAll",    "mnuExitSelected", "mnuPause",
                                           "mnuInitAll",    "mnuInitSelected", "tbtnCollection",
                                           "mnuCollectPack"};

// `count` candidate rows numbered 01010001, 01010002, ...
std::vector<CandidateRow> NumberedRows(std::size_t count) {
  std::vector<CandidateRow> rows(count);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "0101%04zu", i + 1);
    rows[i].caption = number;
  }
  return rows;
}

// The next box asks `question`; it is answered "是".
void AnswerYesTo(const QString& question) {
  OnNextModal([question](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box);
    QCOMPARE(box->text(), question);
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == QStringLiteral("是")) button->click();
    }
  });
}

class ServerWindowAppTest : public QObject {
  Q_OBJECT

 private slots:
  // The first login of a sitting scrolls the list to the candidate's row.
  void firstLoginScrollsTheList() {
    ServerHome home;
    home.WriteIni("[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n");
    ui::ServerWindowOptions options = LoopbackOptions(home);
    ui::ServerWindowApp app(options);

    std::vector<CandidateRow> rows = NumberedRows(200);
    app.Core().Candidates().Fill(std::move(rows));
    app.Core().Tests().Set({{"a.zip", "A", "KA"}});
    ui::TfrmMain& window = app.Window();
    window.resize(900, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Model()->Refresh();
    QCOMPARE(window.lvInspect()->verticalScrollBar()->value(), 0);

    const HttpAnswer answer = app.Runtime().Network().Http().Protocol().Handle(
        {"GET", "/login?user=01010190", "", "10.0.0.9", 4321, nullptr, ""});
    QCOMPARE(answer.status, 200U);
    QTRY_VERIFY(window.lvInspect()->verticalScrollBar()->value() > 0);
    const QModelIndex row = window.Model()->index(189, 0);
    QVERIFY(window.lvInspect()->viewport()->rect().intersects(window.lvInspect()->visualRect(row)));
  }

  // "--resume" over a journal that is not one: the box, in front of the main window, says in
  // Chinese that there is nothing to resume and why, without the file or the system's words;
  // those are in the diagnostic log.
  void resumeFailureIsToldInChinese() {
    ServerHome home;
    home.WriteIni("[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n");
    const ServerPaths paths = MakeServerPaths(home.Home());
    WriteFile(paths.sitting_journal, "this is not a journal\n");
    ui::ServerWindowApp app(LoopbackOptions(home));
    ui::TfrmMain& window = app.Window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString text;
    QWidget* parent = nullptr;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      text = box->text();
      parent = box->parentWidget();
      box->accept();
    });
    app.ResumeAtStart(true);
    QCOMPARE(text, QStringLiteral("没有可以恢复的考试：考试记录已损坏！"));
    QCOMPARE(parent, static_cast<QWidget*>(&window));
    const std::string log = ReadFile(paths.diagnostic_log);
    QVERIFY2(log.find("[sitting] nothing to resume: ") != std::string::npos, log.c_str());
  }

  // Pause, exit-all, init-all, the answer collection and the window's close go to a room
  // where most clients never answer: each command returns to the event loop at once (a timer
  // keeps firing while the clients are tried one by one), and ends with its usual result. While one
  // runs, the entries that would start another are disabled.
  void controlCommandsLeaveTheWindowRunning() {
    ClientRoom room;
    QVERIFY(room.Ready());
    ServerHome home;
    ui::ServerWindowApp app(RoomOptions(home, room));

    // Ten silent clients, the answering one, and a row that takes no part.
    std::vector<CandidateRow> rows = NumberedRows(12);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].sub_items[kSubAddress] = i == 10 ? "127.0.0.2" : "127.0.0.3";
      rows[i].sub_items[kSubStageMark] = i == 11 ? "" : "1";
    }
    app.Core().Candidates().Fill(std::move(rows));
    const auto stage_marks_left = [&app] {
      int left = 0;
      for (const auto& row : app.Core().Candidates().Snapshot()) left += row.TakesPart() ? 1 : 0;
      return left;
    };
    ui::TfrmMain& window = app.Window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto progress_line = [&window] {
      auto* progress = window.findChild<QDialog*>(QStringLiteral("frmProgress"));
      auto* line = progress ? progress->findChild<QLabel*>(QStringLiteral("lblLine")) : nullptr;
      return line ? line->text() : QString();
    };
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);

    // "暂停": the item reads "继续" once every client was tried.
    app.Sitting().Toolbar().SetPauseEnabled(true);
    QAction* pause = window.Action("mnuPause");
    QTRY_VERIFY(pause->isEnabled());
    QCOMPARE(pause->text(), QStringLiteral("暂停"));
    pause->trigger();
    QCOMPARE(pause->text(), QStringLiteral("暂停"));  // still sending
    ticks = 0;
    QTRY_COMPARE(progress_line(), QStringLiteral("正在发暂停指令..."));
    QTRY_COMPARE_WITH_TIMEOUT(pause->text(), QStringLiteral("继续"), 60000);
    QCOMPARE(progress_line(), QString());
    QVERIFY2(ticks > 5, qPrintable(QString::number(ticks)));
    auto received = room.Received();
    QCOMPARE(received.size(), std::size_t{1});
    QCOMPARE(received[0].code, static_cast<std::int32_t>(protocol::ControlCode::kPause));
    QCOMPARE(received[0].argument, std::string("01010011"));

    // "全部考生" after its question: the stage marks go once every client was tried.
    AnswerYesTo(QStringLiteral("确定关闭所有考试客户端?"));
    window.Action("mnuExitAll")->trigger();
    QCOMPARE(stage_marks_left(), 11);  // still sending
    for (const char* name : kControlEntries) QVERIFY2(!window.Action(name)->isEnabled(), name);
    ticks = 0;
    QTRY_COMPARE(progress_line(), QStringLiteral("正在发送退出命令..."));
    QTRY_COMPARE_WITH_TIMEOUT(stage_marks_left(), 0, 60000);
    QTRY_COMPARE(progress_line(), QString());
    QVERIFY2(ticks > 5, qPrintable(QString::number(ticks)));
    received = room.Received();
    QCOMPARE(received.size(), std::size_t{2});
    QCOMPARE(received[1].code, static_cast<std::int32_t>(protocol::ControlCode::kExit));
    for (const char* name : {"mnuExitAll", "mnuInitAll", "mnuCollectPack", "mnuPause"}) {
      QTRY_VERIFY2(window.Action(name)->isEnabled(), name);
    }

    // "全部考生" under "初始化" after its question: every client with a stage mark is reset.
    for (std::size_t i = 1; i <= 11; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "0101%04zu", i);
      app.Core().Candidates().UpdateCandidateRow(-1, number, {{kSubStageMark, "1"}});
    }
    AnswerYesTo(QStringLiteral("确定初始所有考生信息?"));
    window.Action("mnuInitAll")->trigger();
    for (const char* name : kControlEntries) QVERIFY2(!window.Action(name)->isEnabled(), name);
    ticks = 0;
    QTRY_COMPARE(progress_line(), QStringLiteral("正在初始化考生信息..."));
    QTRY_COMPARE_WITH_TIMEOUT(room.Received().size(), std::size_t{3}, 60000);
    QTRY_COMPARE(progress_line(), QString());
    QVERIFY2(ticks > 5, qPrintable(QString::number(ticks)));
    QCOMPARE(stage_marks_left(), 0);
    received = room.Received();
    QCOMPARE(received[2].code, static_cast<std::int32_t>(protocol::ControlCode::kReset));
    QCOMPARE(received[2].argument, std::string("01010011"));
    QTRY_VERIFY(window.Action("mnuInitAll")->isEnabled());

    // "答案收集" of every row: the silent clients are tried one by one, the answering one is
    // asked for its package (it sends nothing back), and the result is told at the end.
    for (std::size_t i = 1; i <= 12; ++i) {  // the initialisation emptied the addresses
      char number[16];
      std::snprintf(number, sizeof number, "0101%04zu", i);
      app.Core().Candidates().UpdateCandidateRow(
          -1, number, {{kSubAddress, i == 11 ? "127.0.0.2" : "127.0.0.3"}});
    }
    // With a roster imported the collection runs without starting the HTTP service itself.
    app.Sitting().Toolbar().SetEnabled(ToolbarButton::kImportRoster, false);
    QAction* collection = window.Action("tbtnCollection");
    QVERIFY(collection->isEnabled());
    OnNextModal([](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      qobject_cast<QDialog*>(modal)->accept();
      QVERIFY2(!box, box ? qPrintable(box->text()) : "");
      QCOMPARE(modal->objectName(), QStringLiteral("frmCollection"));
    });
    collection->trigger();
    ticks = 0;
    QTRY_COMPARE_WITH_TIMEOUT(progress_line(), QStringLiteral("正在收集答案..."), 10000);
    for (const char* name : kControlEntries) QVERIFY2(!window.Action(name)->isEnabled(), name);
    QString result;
    OnNextModal([&result](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      result = box->text();
      box->accept();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!result.isEmpty(), 60000);
    QCOMPARE(result, QStringLiteral("没收集到考生答案   "));
    QVERIFY2(ticks > 5, qPrintable(QString::number(ticks)));
    QCOMPARE(progress_line(), QString());
    received = room.Received();
    QCOMPARE(received.size(), std::size_t{4});
    QCOMPARE(received[3].code, static_cast<std::int32_t>(protocol::ControlCode::kFetchAnswer));
    QTRY_VERIFY(collection->isEnabled());

    // The close tells the clients of the sitting to leave and stops the services; the window
    // stays until that has ended.
    app.Core().Candidates().UpdateCandidateRow(-1, "01010003", {{kSubStageMark, "1"}});
    app.Core().Candidates().UpdateCandidateRow(-1, "01010011", {{kSubStageMark, "1"}});
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 60000);
    QCOMPARE(stage_marks_left(), 0);
    QCOMPARE(room.Received().size(), std::size_t{5});
    QCOMPARE(room.Received()[4].code, static_cast<std::int32_t>(protocol::ControlCode::kExit));
  }

  // "当前考生" under "初始化" and the cleaning tool's "清除" ask their question on the window's
  // thread, then try the clients on the client control's worker while the window goes on (a
  // timer keeps firing), and end with the results of the waiting forms. A client that takes
  // its record and never closes holds nothing: the answer collection gives it up after the
  // reply limit, and the close after it still reaches every client.
  void initSelectedCleaningAndAStuckClientLeaveTheWindowRunning() {
    ClientRoom room;
    QVERIFY(room.Ready());
    ServerHome home;
    ui::ServerWindowOptions options = RoomOptions(home, room);
    options.network.client_reply_limit = std::chrono::seconds(1);
    ui::ServerWindowApp app(options);

    // Three silent clients, the answering one, the holding one.
    const char* const kAddresses[] = {"127.0.0.3", "127.0.0.5", "127.0.0.6", "127.0.0.2",
                                      "127.0.0.4"};
    std::vector<CandidateRow> rows = NumberedRows(std::size(kAddresses));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].sub_items[kSubAddress] = kAddresses[i];
      rows[i].sub_items[kSubStageMark] = "1";
    }
    app.Core().Candidates().Fill(std::move(rows));
    ui::TfrmMain& window = app.Window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    QString told;
    const auto tell_into = [&told] {
      OnNextModal([&told](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        told = box->text();
        box->accept();
      });
    };

    // "当前考生" with every row selected: the clients that could not be reset are listed.
    window.Model()->Refresh();
    window.lvInspect()->selectAll();
    AnswerYesTo(QStringLiteral("确定初始选中的考生信息?"));
    window.Action("mnuInitSelected")->trigger();
    for (const char* name : kControlEntries) QVERIFY2(!window.Action(name)->isEnabled(), name);
    ticks = 0;
    tell_into();
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 60000);
    QVERIFY2(ticks > 5, qPrintable(QString::number(ticks)));
    QString failures;
    for (std::size_t i = 0; i < 3; ++i) {
      failures += QStringLiteral("IP为 '%1'  ,考号为 '0101000%2'  的客户机初始化失败\n")
                      .arg(QString::fromLatin1(kAddresses[i]))
                      .arg(i + 1);
    }
    QCOMPARE(told, failures);
    QCOMPARE(room.Received().size(), std::size_t{1});
    QCOMPARE(room.Received()[0].code, static_cast<std::int32_t>(protocol::ControlCode::kReset));
    QCOMPARE(room.Received()[0].argument, std::string("01010004"));
    QCOMPARE(room.Held().size(), std::size_t{1});
    QCOMPARE(room.Held()[0].code, static_cast<std::int32_t>(protocol::ControlCode::kReset));
    QCOMPARE(room.Held()[0].argument, std::string("01010005"));
    QTRY_VERIFY(window.Action("mnuInitSelected")->isEnabled());
    QVERIFY(window.SelectedExamNumbers().empty());
    for (const auto& row : app.Core().Candidates().Snapshot()) QVERIFY(!row.TakesPart());

    // "清除" of the cleaning tool to the clients known to the HTTP service. With no test loaded
    // and no roster imported the tool starts the HTTP service first (on a port of its own:
    // HttpPort=0), so that clients can still upload meanwhile.
    for (const char* address : kAddresses) app.Core().State().AddWebClientIP(address);
    std::filesystem::create_directories(app.Core().Paths().web);
    bool cleaned = false;
    OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<ui::TfrmClearClient*>(modal);
      QVERIFY(dialog);
      // Whatever fails below, the dialog closes once its job has ended.
      const auto close = qScopeGuard([dialog] {
        if (QTest::qWaitFor([dialog] { return !dialog->Running(); }, 60000)) dialog->close();
      });
      QVERIFY(app.Runtime().Network().Http().Running());
      QVERIFY(app.Runtime().Network().Http().Port() != 0);
      auto* clear = dialog->findChild<QPushButton*>(QStringLiteral("btnClear"));
      AnswerYesTo(
          QStringLiteral("将清除客户端 c:\\ 盘下的ZUKSave,ZUKTest,ZUKTemp目录 , 确认删除? "));
      clear->click();
      QVERIFY(dialog->Running());
      QVERIFY(!clear->isEnabled());
      for (const char* name : kControlEntries) QVERIFY2(!window.Action(name)->isEnabled(), name);
      ticks = 0;
      // The tool says what it did once every client was tried.
      QString summary;
      QTimer summary_box;
      QObject::connect(&summary_box, &QTimer::timeout, [&summary, &summary_box] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        summary_box.stop();
        summary = box->text();
        box->accept();
      });
      summary_box.start(10);
      QTRY_VERIFY_WITH_TIMEOUT(!summary.isEmpty(), 60000);
      QCOMPARE(summary,
               QStringLiteral("清除命令已发送：2 台客户端已处理，3 台客户端无法连接，未处理。"));
      QVERIFY(!dialog->Running());
      QVERIFY2(ticks > 5, qPrintable(QString::number(ticks)));
      QVERIFY(clear->isEnabled());
      QStringList shown;
      for (int i = 0; i < dialog->lvIpList()->topLevelItemCount(); ++i) {
        shown << dialog->lvIpList()->topLevelItem(i)->text(1);
      }
      const QString no = QStringLiteral("未处理");
      const QString yes = QStringLiteral("已处理");
      QCOMPARE(shown, (QStringList{no, no, no, yes, yes}));
      cleaned = true;
    });
    const char* const kToolButtons[] = {"tbtnLoad1", "tbtnLoad2", "btnExport", "tbtnDeal"};
    for (const char* name : kToolButtons) QVERIFY2(window.Action(name)->isEnabled(), name);
    window.Action("mnuCleanTool")->trigger();
    QVERIFY(cleaned);
    // The toolbar is as the tool found it; the service stays up for the clients.
    for (const char* name : kToolButtons) QVERIFY2(window.Action(name)->isEnabled(), name);
    QVERIFY(!window.Action("tbtnLogin")->isEnabled());
    QVERIFY(app.Runtime().Network().Http().Running());
    for (const auto records : {&ClientRoom::Received, &ClientRoom::Held}) {
      const auto got = (room.*records)();
      QCOMPARE(got.size(), std::size_t{2});
      QCOMPARE(got[1].code, static_cast<std::int32_t>(protocol::ControlCode::kCleanFolders));
      QCOMPARE(got[1].argument, std::string("c:\\"));
    }
    QTRY_VERIFY(window.Action("mnuInitSelected")->isEnabled());

    // "答案收集": the holding client takes the request and sends nothing; it is given up after
    // the reply limit, and the rows after it are tried.
    for (std::size_t i = 0; i < std::size(kAddresses); ++i) {
      char number[32];  // room for any size_t, so the formatting is never cut
      std::snprintf(number, sizeof number, "0101%04zu", i + 1);
      app.Core().Candidates().UpdateCandidateRow(
          -1, number, {{kSubAddress, kAddresses[(i + 1) % std::size(kAddresses)]}});
    }
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
    window.Action("tbtnCollection")->trigger();
    told.clear();
    tell_into();
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 60000);
    QCOMPARE(told, QStringLiteral("没收集到考生答案   "));
    QCOMPARE(room.Held().size(), std::size_t{3});
    QCOMPARE(room.Held()[2].code, static_cast<std::int32_t>(protocol::ControlCode::kFetchAnswer));
    QCOMPARE(room.Received().size(), std::size_t{3});
    QCOMPARE(room.Received()[2].code,
             static_cast<std::int32_t>(protocol::ControlCode::kFetchAnswer));

    // The close after it still tells the clients of the sitting to leave.
    app.Core().Candidates().UpdateCandidateRow(-1, "01010003", {{kSubStageMark, "1"}});
    app.Core().Candidates().UpdateCandidateRow(-1, "01010004", {{kSubStageMark, "1"}});
    QVERIFY(!window.close());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 60000);
    QCOMPARE(room.Held().size(), std::size_t{4});
    QCOMPARE(room.Held()[3].code, static_cast<std::int32_t>(protocol::ControlCode::kExit));
    QCOMPARE(room.Received().size(), std::size_t{4});
    QCOMPARE(room.Received()[3].code, static_cast<std::int32_t>(protocol::ControlCode::kExit));
  }
};

const bool registered = RegisterUiTest<ServerWindowAppTest>();

}  // namespace
}  // namespace lumora::server::testing

#include "server_window_app_test.moc"
