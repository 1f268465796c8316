#pragma once
// Every Qt Test class of the window flows registers itself; one program runs them all.

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace lumora::server::testing {

using UiTestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<UiTestFactory>& UiTests();

template <typename T>
bool RegisterUiTest() {
  UiTests().push_back([] { return std::make_unique<T>(); });
  return true;
}

// Runs `answer` on the next modal box or dialog that opens (the test thread is blocked in
// that box's exec() meanwhile).
void OnNextModal(std::function<void(QWidget* modal)> answer);

}  // namespace lumora::server::testing
