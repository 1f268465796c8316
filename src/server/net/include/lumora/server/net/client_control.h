#pragma once
// The proctor's control of the client machines over TCP: exit the selected candidates, exit
// all, pause and continue. Runs on the proctor's thread, one connection at a time, with a
// pause between clients so that a room of clients is not hit at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/protocol/records.h"

namespace lumora::server {

class ServerCore;
class Prompts;

inline constexpr std::chrono::milliseconds kClientControlPause{100};

inline constexpr std::string_view kAskExitSelected = "确定强制当前考生退出考试系统?";
inline constexpr std::string_view kAskExitAll = "确定关闭所有考试客户端?";
inline constexpr std::string_view kProgressExit = "正在发送退出命令...";
inline constexpr std::string_view kProgressPause = "正在发暂停指令...";
inline constexpr std::string_view kProgressContinue = "正在发继续指令...";
inline constexpr std::string_view kCaptionPause = "暂停";
inline constexpr std::string_view kCaptionContinue = "继续";

// What a progress window shows: the line, then (done, total) after each row.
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
  ClientControl(ServerCore& core, std::uint16_t client_port = protocol::kClientTcpPort,
                Sender sender = {}, Wait wait = {});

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
  // The caption the menu item shows now ("暂停" at first).
  std::string_view PauseCaption() const { return paused_ ? kCaptionContinue : kCaptionPause; }

 private:
  void SendToAllTakingPart(protocol::ControlCode code, std::string_view line,
                           const ControlProgress& progress);
  void ClearStageMark(const std::string& exam_number);

  ServerCore& core_;
  Sender sender_;
  Wait wait_;
  bool paused_ = false;  // the proctor's thread only
};

}  // namespace lumora::server
