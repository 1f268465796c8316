#include "lumora/booth/start_poll.h"

#include <algorithm>

#include "lumora/booth/more_inf.h"
#include "lumora/protocol/http_command.h"

namespace lumora::booth {

namespace cmd = protocol;

namespace {

StartTransfer Get(Ticket ticket, cmd::HttpCommand command, QueryList query) {
  TransferRequest request;
  request.command = cmd::HttpCommandPath(command);
  request.query = std::move(query);
  return {ticket, std::move(request)};
}

}  // namespace

std::string RequestFailureLine(std::string_view exam_number, std::string_view path) {
  return LocalTimeText() + "  " + std::string(exam_number) + "  " + std::string(path);
}

Ticket StartPoll::Await(Step step) {
  step_ = step;
  return {FlowId::kStartPoll, ++ticket_step_};
}

bool StartPoll::Awaited(const Ticket& ticket) const {
  return ticket.flow == FlowId::kStartPoll && ticket.step == ticket_step_;
}

void StartPoll::Cancel() {
  step_ = Step::kIdle;
  ++ticket_step_;
  start_seen_ = false;
  exam_due_ = false;
}

FlowCommands StartPoll::Begin(BoothClock::TimePoint now) {
  Cancel();
  latest_ = std::max(latest_, now);
  FlowCommands out;
  out.push_back(SetStateNumber{"3"});
  out.push_back(SetStatusText{"请等待监考老师下达开考指令..."});
  out.push_back(Get(Await(Step::kWait), cmd::HttpCommand::kWait, {{"user", s_.ExamNumber()}}));
  return out;
}

FlowCommands StartPoll::On(const FlowEvent& event) {
  if (const auto* tick = std::get_if<TickEvent>(&event)) return OnTick(tick->now);
  if (const auto* done = std::get_if<TransferDone>(&event)) {
    if (Awaited(done->ticket)) return OnReply(done->reply);
  } else if (const auto* answered = std::get_if<WindowAnswered>(&event)) {
    if (Awaited(answered->ticket) && step_ == Step::kCountdown) return OnCountdownOver();
  }
  return {};
}

FlowCommands StartPoll::OnTick(BoothClock::TimePoint now) {
  latest_ = now;
  if (step_ != Step::kPolling || now < next_poll_) return {};
  next_poll_ = now + kStartPollInterval;
  FlowCommands out;
  if (!start_seen_) {
    out.push_back(RaiseStatusWindow{});
    out.push_back(Get(Await(Step::kStart), cmd::HttpCommand::kStart, {}));
    return out;
  }
  // The start was seen on an earlier tick: the candidate begins now.
  start_seen_ = false;
  out.push_back(SetStateNumber{"4"});
  out.push_back(Get(Await(Step::kWork), cmd::HttpCommand::kWork, {{"user", s_.ExamNumber()}}));
  return out;
}

FlowCommands StartPoll::OnReply(const HttpReply& reply) {
  FlowCommands out;
  switch (step_) {
    case Step::kWait:
      if (!reply.ok()) out.push_back(LogLine{RequestFailureLine(s_.ExamNumber(), "/Wait")});
      step_ = Step::kPolling;
      next_poll_ = latest_ + kStartPollInterval;
      break;
    case Step::kStart:
      step_ = Step::kPolling;
      if (!reply.ok()) {
        out.push_back(LogLine{RequestFailureLine(s_.ExamNumber(), "/Start")});
      } else if (reply.Field(cmd::header::kStart) != cmd::kNotStartedAnswer) {
        start_seen_ = true;
        out.push_back(SetStateNumber{"4"});
      }
      break;
    case Step::kWork:
      if (!reply.ok()) out.push_back(LogLine{RequestFailureLine(s_.ExamNumber(), "/Work")});
      out.push_back(HideStatusWindow{});
      out.push_back(RunCountdown{Await(Step::kCountdown), kCountdownSeconds});
      break;
    default:
      break;
  }
  return out;
}

FlowCommands StartPoll::OnCountdownOver() {
  step_ = Step::kIdle;
  ++ticket_step_;
  // An exit from the server during the countdown ended it: the program closes instead.
  if (s_.shared.ExitRequested()) return {};
  exam_due_ = true;
  return {};
}

}  // namespace lumora::booth
