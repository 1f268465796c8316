// Runs every registered window-flow test class on one QApplication.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "ui_test.h"

namespace lumora::server::testing {

std::vector<UiTestFactory>& UiTests() {
  static std::vector<UiTestFactory> tests;
  return tests;
}

void OnNextModal(std::function<void(QWidget* modal)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    timer->stop();
    timer->deleteLater();
    answer(modal);
  });
  timer->start();
}

}  // namespace lumora::server::testing

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failed = 0;
  for (const auto& make : lumora::server::testing::UiTests()) {
    auto test = make();
    failed += QTest::qExec(test.get(), argc, argv);
  }
  return failed == 0 ? 0 : 1;
}
