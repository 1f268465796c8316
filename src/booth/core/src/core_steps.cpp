#include "lumora/booth/core_steps.h"

#include "lumora/booth/more_inf.h"

namespace lumora::booth {

CoreSteps::CoreSteps(BoothSession& session, Hooks hooks) : s_(session), hooks_(std::move(hooks)) {}

void CoreSteps::Cancel() {
  shutdown_due_.reset();
  remembered_number_.clear();
}

FlowCommands CoreSteps::StartExam() {
  return {StartExamDisplay{Ticket{FlowId::kCore, kCoreExam}, false}};
}

void CoreSteps::LogNotices() {
  for (const std::string& line : s_.shared.TakeNotices()) {
    try {
      s_.log.Notice(line);
    } catch (const std::exception&) {
      // A log that cannot be written never stops the station.
    }
  }
}

FlowCommands CoreSteps::Control(BoothClock::TimePoint now) {
  LogNotices();
  if (s_.shared.TakeShutdownRequest()) shutdown_due_ = now + kShutdownInterval;
  if (!shutdown_due_ || now < *shutdown_due_) return {};
  shutdown_due_.reset();
  return Shutdown(now);
}

FlowCommands CoreSteps::Shutdown(BoothClock::TimePoint now) {
  // The exam number is remembered and cleared, so no later step acts for the candidate.
  const std::string number = TrimText(s_.shared.ExamNumber());
  if (!number.empty()) remembered_number_ = number;
  s_.shared.SetExamNumber({});
  // Not in the middle of unpacking.
  if (s_.shared.Unpacking()) {
    shutdown_due_ = now + kShutdownRetry;
    return {};
  }
  const bool exit = s_.shared.ExitRequested();
  const bool exit_all = s_.shared.ExitAll();
  FlowCommands commands;
  // An exit closes whatever window is waiting for an answer.
  if (exit) commands.push_back(CancelWindows{});
  if (exit && !exit_all) {
    commands.push_back(ReleaseInputLock{});
    if (!remembered_number_.empty()) {
      // "该考号 '%s' 被服务器初始化!     " filled with the number; the program closes once
      // the candidate has read it.
      ShowBox box;
      box.text = "该考号 '" + remembered_number_ + "' 被服务器初始化!     ";
      box.caption = std::string(kCaptionInfo);
      box.answer = Ticket{FlowId::kCore, kCoreShutdownBox};
      commands.push_back(std::move(box));
      remembered_number_.clear();
      return commands;
    }
    for (FlowCommand& command : Close()) commands.push_back(std::move(command));
  } else if (exit && exit_all) {
    if (hooks_.cancel_login) hooks_.cancel_login();
    commands.push_back(CloseProgram{});
  }
  remembered_number_.clear();
  return commands;
}

FlowCommands CoreSteps::Close() {
  if (hooks_.cancel_login) hooks_.cancel_login();
  return {ReleaseInputLock{}, CloseProgram{}};
}

FlowCommands CoreSteps::ExamOver() {
  if (hooks_.start_packing) hooks_.start_packing();
  return {};
}

FlowCommands CoreSteps::On(const FlowEvent& event) {
  if (const auto* tick = std::get_if<TickEvent>(&event)) return Control(tick->now);
  if (std::holds_alternative<ListenerPosted>(event)) return Control(s_.services.clock.Now());
  if (const auto* answered = std::get_if<WindowAnswered>(&event)) {
    switch (answered->ticket.step) {
      case kCoreShutdownBox:
        return Close();
      case kCoreReplayOffer:
        if (!answered->accepted) return ExamOver();
        return {StartExamDisplay{Ticket{FlowId::kCore, kCoreReplay}, true}};
      default:
        return {};
    }
  }
  if (const auto* ended = std::get_if<ExamEnded>(&event)) {
    if (ended->ticket.step == kCoreReplay) return ExamOver();
    if (ended->ticket.step != kCoreExam) return {};
    s_.recorded_files = ended->recorded_files;
    s_.shared.SetRecordedFiles(ended->recorded_files);
    if (s_.shared.ExitRequested()) return ExamOver();
    // The last item's result leaves the status records before the packing starts (written
    // at once: the packing is a call that runs before any command returned here).
    StatusTexts texts = s_.shared.Snapshot().texts;
    texts.result.clear();
    s_.shared.SetTexts(texts);
    if (!s_.settings.replay) return ExamOver();
    // The replay offer: the candidate may listen to the own recordings once.
    FlowCommands commands{ReleaseInputLock{}};
    ShowBox offer;
    offer.text = "是否从新播放一遍， 听一下自己的录音效果？   ";
    offer.caption = std::string(kCaptionInfo);
    offer.buttons = BoxButtons::kYesNo;
    offer.answer = Ticket{FlowId::kCore, kCoreReplayOffer};
    commands.push_back(std::move(offer));
    return commands;
  }
  return {};
}

}  // namespace lumora::booth
