// The windowed program's composition: what the services report reaches the windows.
#include "lumora/server/ui/server_window_app.h"

#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <cstdio>

#include "lumora/server/core/candidate_row.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/net/http_exam_protocol.h"
#include "lumora/server/net/http_service.h"
#include "lumora/server/net/network_services.h"
#include "lumora/server/ui/candidate_model.h"
#include "lumora/server/ui/main_window.h"
#include "ui_fixture.h"
#include "ui_test.h"

namespace lumora::server::testing {
namespace {

class ServerWindowAppTest : public QObject {
  Q_OBJECT

 private slots:
  // The first login of a sitting scrolls the list to the candidate's row.
  void firstLoginScrollsTheList() {
    ServerHome home;
    home.WriteIni("[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n");
    ui::ServerWindowOptions options;
    options.home = home.Home();
    options.instance_name = "lumora-server-app-test";
    options.network.bind_address = "127.0.0.1";
    options.network.broadcast_address = "127.0.0.1";
    options.network.server_udp_port = 0;
    options.network.threads = 1;
    ui::ServerWindowApp app(options);

    std::vector<CandidateRow> rows(200);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      char number[32];
      std::snprintf(number, sizeof number, "0101%04zu", i + 1);
      rows[i].caption = number;
    }
    app.Core().Candidates().Fill(std::move(rows));
    app.Core().Tests().Set({{"a.zip", "A", "KA"}});
    ui::TfrmMain& window = app.Window();
    window.resize(900, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Model()->Refresh();
    QCOMPARE(window.lvInspect()->verticalScrollBar()->value(), 0);

    const HttpAnswer answer = app.Network().Http().Protocol().Handle(
        {"GET", "/login?user=01010190", "", "10.0.0.9", 4321, nullptr, ""});
    QCOMPARE(answer.status, 200U);
    QTRY_VERIFY(window.lvInspect()->verticalScrollBar()->value() > 0);
    const QModelIndex row = window.Model()->index(189, 0);
    QVERIFY(window.lvInspect()->viewport()->rect().intersects(window.lvInspect()->visualRect(row)));
  }
};

const bool registered = RegisterUiTest<ServerWindowAppTest>();

}  // namespace
}  // namespace lumora::server::testing

#include "server_window_app_test.moc"
