#include "lumora/booth/answer_saver.h"

#include <system_error>

#include "lumora/booth/booth_ui.h"
#include "lumora/booth/pack_jobs.h"
#include "lumora/protocol/http_command.h"
#include "lumora/protocol/saved_answer.h"
#include "lumora/security/file_digest.h"

namespace lumora::booth {

namespace fs = std::filesystem;
namespace cmd = protocol;

namespace {

constexpr long kNotFound = 404;

// The local file of a FilePath text below the temp folder ("\" and "/" both separate).
fs::path Below(const fs::path& folder, std::string_view windows_path) {
  std::string relative(windows_path);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  return folder / relative;
}

// The answer as it is sent: a recording converted to its packed form (or its WAV when that
// cannot be made, as the packaging does), with the MD5 of what is sent. Runs on the worker.
Status<BoothErrc> Prepare(AudioTools& audio, const fs::path& answer, bool page,
                          AnswerSaverPrepared& prepared) {
  try {
    fs::path sent = answer;
    if (!page) {
      const AnswerForm form = ConvertAnswer(audio, answer);
      if (form == AnswerForm::kMissing) {
        return Fail(BoothErrc::kReadFailed, "no " + answer.string());
      }
      if (form == AnswerForm::kWov) sent = WovFor(answer);
    }
    prepared.md5 = Md5HexOfFile(sent);
    prepared.file = sent;
    return {};
  } catch (const std::exception& error) {
    return Fail(BoothErrc::kReadFailed, error.what());
  }
}

}  // namespace

void AnswerSaver::Begin(std::string exam_number, fs::path temp_folder) {
  exam_number_ = std::move(exam_number);
  temp_folder_ = std::move(temp_folder);
  active_ = true;
  supported_ = true;
  saved_ = 0;
  queue_.clear();
  waiting_ = Waiting::kNothing;
  ++step_;  // answers to the last exam's requests no longer match
}

FlowCommands AnswerSaver::OnAnswerMade(const AnswerMade& made) {
  if (!active_ || !supported_ || made.file.empty()) return {};
  Pending pending;
  pending.made = made;
  pending.prepared = std::make_shared<Prepared>();
  queue_.push_back(std::move(pending));
  return Next();
}

FlowCommands AnswerSaver::Next() {
  FlowCommands out;
  if (!active_ || waiting_ != Waiting::kNothing || queue_.empty()) return out;
  Pending& pending = queue_.front();
  if (pending.retry_at && now_ < *pending.retry_at) return out;
  pending.retry_at.reset();
  ++step_;
  if (!pending.converted) {
    // Converting and hashing a recording of a minute takes a moment of processor time: the
    // worker does it while the exam goes on.
    const fs::path answer =
        Below(temp_folder_, pending.made.page ? pending.made.file + ".w" : pending.made.file);
    const bool page = pending.made.page;
    AudioTools* audio = &audio_;
    std::shared_ptr<Prepared> prepared = pending.prepared;
    waiting_ = Waiting::kJob;
    out.push_back(RunJob{CurrentTicket(), [answer, page, audio, prepared] {
                           return Prepare(*audio, answer, page, *prepared);
                         }});
    return out;
  }
  const std::string name = pending.prepared->file.filename().string();
  waiting_ = Waiting::kTransfer;
  TransferRequest request;
  request.kind = TransferRequest::Kind::kPostFile;
  request.command = std::string(cmd::HttpCommandPath(cmd::HttpCommand::kSaveAnswer));
  request.query = {{std::string(cmd::param::kUser), exam_number_},
                   {std::string(cmd::param::kFile), name},
                   {std::string(cmd::param::kItem), std::to_string(pending.made.item_id)},
                   {std::string(cmd::param::kSub), std::to_string(pending.made.sub_item_id)},
                   {std::string(cmd::param::kMd5), pending.prepared->md5}};
  request.file = pending.prepared->file;
  out.push_back(StartTransfer{CurrentTicket(), std::move(request)});
  return out;
}

void AnswerSaver::GiveUp(FlowCommands& out, const std::string& why) {
  out.push_back(LogLine{"答案未能存到服务器: " + queue_.front().made.file + "  " + why});
  queue_.pop_front();
}

FlowCommands AnswerSaver::OnJobDone(const JobDone& done) {
  waiting_ = Waiting::kNothing;
  FlowCommands out;
  if (!done.outcome.ok()) {
    GiveUp(out, done.outcome.Describe());
  } else if (!protocol::IsSavedAnswerName(queue_.front().prepared->file.filename().string())) {
    // The console takes plain names of the answer forms only; this one is packed at the end.
    GiveUp(out, "name not taken by the console");
  } else {
    queue_.front().converted = true;
  }
  FlowCommands next = Next();
  out.insert(out.end(), next.begin(), next.end());
  return out;
}

FlowCommands AnswerSaver::OnTransferDone(const TransferDone& done) {
  waiting_ = Waiting::kNothing;
  FlowCommands out;
  if (done.reply.ok()) {
    ++saved_;
    queue_.pop_front();
  } else if (done.reply.status == kNotFound) {
    // A console without the extension: nothing more is sent in this exam.
    supported_ = false;
    queue_.clear();
    out.push_back(LogLine{"服务器不支持保存答案 (/SaveAnswer 404), 本场考试不再保存"});
    return out;
  } else if (++queue_.front().attempts >= kSaveAttempts) {
    GiveUp(out, done.reply.outcome.Describe());
  } else {
    queue_.front().retry_at = now_ + kSaveRetryPause;
  }
  FlowCommands next = Next();
  out.insert(out.end(), next.begin(), next.end());
  return out;
}

FlowCommands AnswerSaver::On(const FlowEvent& event) {
  if (const auto* tick = std::get_if<TickEvent>(&event)) {
    now_ = tick->now;
    return Next();
  }
  if (const auto* job = std::get_if<JobDone>(&event)) {
    if (waiting_ != Waiting::kJob || !(job->ticket == CurrentTicket())) return {};
    return OnJobDone(*job);
  }
  if (const auto* transfer = std::get_if<TransferDone>(&event)) {
    if (waiting_ != Waiting::kTransfer || !(transfer->ticket == CurrentTicket())) return {};
    return OnTransferDone(*transfer);
  }
  return {};
}

}  // namespace lumora::booth
