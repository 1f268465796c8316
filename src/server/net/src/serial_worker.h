#pragma once
// One thread that runs jobs one after the other, in the order they were queued. The client
// control uses it so that commands which wait on clients (a connection that is never
// accepted, a record that is never read) keep off the caller's thread and off the services'
// pool, and still reach the clients one at a time.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lumora::server {

class SerialWorker {
 public:
  SerialWorker();
  // Runs the jobs still queued, then stops the thread.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // `job` must not throw: nobody would hear of it.
  void Post(std::function<void()> job);
  // Queues `job` and waits for its end (an exception of `job` comes back to the caller);
  // never from the worker's own thread.
  void Run(std::function<void()> job);

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: started when the rest is ready
};

}  // namespace lumora::server
