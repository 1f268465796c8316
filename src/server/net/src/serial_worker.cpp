#include "serial_worker.h"

#include <future>
#include <memory>

namespace lumora::server {

SerialWorker::SerialWorker() : thread_([this] { Loop(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialWorker::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialWorker::Run(std::function<void()> job) {
  // Shared with the job: the promise must outlive its set_value() on the worker.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> end = finished->get_future();
  Post([&job, finished] {
    try {
      job();
      finished->set_value();
    } catch (...) {
      finished->set_exception(std::current_exception());
    }
  });
  end.get();
}

void SerialWorker::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace lumora::server
