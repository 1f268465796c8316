#include "lumora/booth/ui/window_transfer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

namespace lumora::booth::ui {

namespace {

// How often the waiting window thread looks whether the request is done: short beside any
// request, long beside the cost of looking.
constexpr std::chrono::milliseconds kDoneCheckInterval{20};

}  // namespace

WindowTransfer::WindowTransfer(std::unique_ptr<Transfer> inner) : inner_(std::move(inner)) {}

WindowTransfer::~WindowTransfer() = default;

template <typename Request>
HttpReply WindowTransfer::Run(Request request) {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) {
    std::lock_guard lock(busy_);
    return request(*inner_);
  }
  HttpReply reply;
  std::exception_ptr failure;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      std::lock_guard lock(busy_);
      reply = request(*inner_);
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  });
  QEventLoop loop;
  QTimer check;
  check.setInterval(kDoneCheckInterval);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done) loop.quit();
  });
  check.start();
  // The loop can also end early (the program quits): the request is then waited for here.
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return reply;
}

HttpReply WindowTransfer::Get(std::string_view command, const QueryList& query,
                              const std::filesystem::path* body_file) {
  return Run([&](Transfer& inner) { return inner.Get(command, query, body_file); });
}

HttpReply WindowTransfer::PostFile(std::string_view command, const QueryList& query,
                                   const std::filesystem::path& file) {
  return Run([&](Transfer& inner) { return inner.PostFile(command, query, file); });
}

HttpReply WindowTransfer::FtpRetrieve(std::uint16_t port, std::string_view remote_name,
                                      const std::filesystem::path& local_file) {
  return Run([&](Transfer& inner) { return inner.FtpRetrieve(port, remote_name, local_file); });
}

HttpReply WindowTransfer::FtpStore(std::uint16_t port, std::string_view remote_folder,
                                   std::string_view remote_name,
                                   const std::filesystem::path& local_file) {
  return Run([&](Transfer& inner) {
    return inner.FtpStore(port, remote_folder, remote_name, local_file);
  });
}

}  // namespace lumora::booth::ui
