#pragma once
// The proctor's control of the client machines over TCP: exit the selected candidates, exit
// all, pause and continue. The commands run on the control's own worker thread, one after the
// other and one connection at a time, with a pause between clients so that a room of clients
// is not hit at once: a window hands them over and goes on, a console waits for their end.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/protocol/records.h"

namespace lumora::server {

class CandidateList;
class Prompts;

inline constexpr std::chrono::milliseconds kClientControlPause{100};

inline constexpr std::string_view kAskExitSelected = "确定强制当前考生退出考试系统?";
inline constexpr std::string_view kAskExitAll = "确定关闭所有考试客户端?";
inline constexpr std::string_view kProgressExit = "正在发送退出命令...";
inline constexpr std::string_view kProgressPause = "正在发暂停指令...";
inline constexpr std::string_view kProgressContinue = "正在发继续指令...";
inline constexpr std::string_view kCaptionPause = "暂停";
inline constexpr std::string_view kCaptionContinue = "继续";

class SerialWorker;

// What a progress window shows: the line, then (done, total) after each row. The callbacks
// run on the control's worker thread.
struct ControlProgress {
  std::function<void(std::string_view line, std::size_t total)> open;
  std::function<void(std::size_t done)> step;
  std::function<void()> close;
};

class ClientControl {
 public:
  // `send` delivers one control record (SendControl by default); `wait` pauses between
  // clients (a real sleep by default). Both are replaceable for tests.
  using Sender = std::function<bool(const std::string& address, protocol::ControlCode code,
                                    const std::string& text)>;
  using Wait = std::function<void(std::chrono::milliseconds)>;
  // The rows of `candidates` give the clients' addresses; an exit clears their stage marks.
  ClientControl(CandidateList& candidates, std::uint16_t client_port = protocol::kClientTcpPort,
                Sender sender = {}, Wait wait = {});
  // Runs the commands still queued to their end.
  ~ClientControl();
  ClientControl(const ClientControl&) = delete;
  ClientControl& operator=(const ClientControl&) = delete;

  // The waiting forms, for front-ends without an event loop: the command runs on the worker
  // after those queued before it, and the call returns at its end.
  //
  // "当前考生": asks first; for each given row with address and stage mark sends the exit
  // code; a failed connection keeps the stage mark, otherwise it is cleared. Returns the exam
  // numbers whose clients could not be reached.
  std::vector<std::string> ExitSelected(const std::vector<std::string>& exam_numbers,
                                        Prompts& prompts);
  // "全部考生" after its question; the window close runs it without asking.
  bool ExitAllAsked(Prompts& prompts, const ControlProgress& progress = {});
  void ExitAll(const ControlProgress& progress = {});
  // "暂停" / "继续": sends pause (769) or continue (770) to every taking part, then the menu
  // item shows the other caption. Pause() and Continue() force one of the two.
  void PauseOrContinue(const ControlProgress& progress = {});
  void Pause(const ControlProgress& progress = {});
  void Continue(const ControlProgress& progress = {});

  // The handing-over forms, for a window: the command is queued and the call returns at once;
  // `progress` and `done` are called on the worker (a window posts them to its own thread).
  // The question of "当前考生" and "全部考生" is asked by the caller before.
  using Done = std::function<void()>;
  void ExitSelectedAsync(std::vector<std::string> exam_numbers,
                         std::function<void(std::vector<std::string> unreachable)> done);
  void ExitAllAsync(ControlProgress progress, Done done);
  // Pause or continue is chosen now, so the caption is that of the next choice at once.
  void PauseOrContinueAsync(ControlProgress progress, Done done);
  // Runs `job` on the worker after the commands queued before it (the close of the program
  // stops the services once the clients were told).
  void Then(Done job);

  // The caption the menu item shows now ("暂停" at first).
  std::string_view PauseCaption() const {
    return paused_.load() ? kCaptionContinue : kCaptionPause;
  }

 private:
  // The bodies of the commands, on the worker.
  std::vector<std::string> SendExitSelected(const std::vector<std::string>& exam_numbers);
  void SendExitAll(const ControlProgress& progress);
  void SendToAllTakingPart(protocol::ControlCode code, std::string_view line,
                           const ControlProgress& progress);
  // Marks the pause state now; the command that goes with it runs on the worker.
  void QueuePause(bool pause, ControlProgress progress, Done done);
  void ClearStageMark(const std::string& exam_number);

  CandidateList& candidates_;
  Sender sender_;
  Wait wait_;
  // The caption changes when the command is given, even when its sending breaks off.
  std::atomic<bool> paused_{false};
  std::unique_ptr<SerialWorker> worker_;  // last: its jobs use everything above
};

}  // namespace lumora::server
