#pragma once
// A thread of its own that runs the tasks handed to it one after the other, in the order they
// were handed over: the booth's transfer thread (requests of one station never overlap) and
// its worker (decrypting, unpacking, packing).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lumora::booth {

class TaskThread {
 public:
  TaskThread();
  // Stop().
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // Queues `task`; tasks handed over after Stop() are dropped.
  void Push(std::function<void()> task);
  // Drops the tasks not started yet and waits for the running one to end.
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::thread thread_;
};

}  // namespace lumora::booth
