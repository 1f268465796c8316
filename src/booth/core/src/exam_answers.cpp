/*
 * Keeps what the candidate produces during an exam and reports it to the console. On takes the
 * exam's events: recordings and pages are copied into the candidate's folder, then handed to
 * saver_ with the item they belong to. Requests are collected in requests_ by Send and leave
 * through TakeRequests, and their replies return to OnReply. BeginExam must run first, since it
 * fixes the number and folders the later steps use.
 */
#include "lumora/booth/exam_answers.h"

#include "lumora/booth/answer_list.h"
#include "lumora/booth/item_sequencer.h"
#include "lumora/booth/more_inf.h"
#include "lumora/common/ini_file.h"
#include "lumora/common/replace_file.h"
#include "lumora/common/text_codec.h"
#include "lumora/protocol/http_command.h"

namespace lumora::booth {

namespace fs = std::filesystem;

namespace {

// FilePath texts use "\" between folders; the recording is kept under its own name only.
std::string BaseName(const std::string& path) {
  // Either separator counts, so "Part1\Q1.wav" gives "Q1.wav", and a name without a folder is
  // returned unchanged.
  const auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// The number and folders are copied here, so a later change of the session's exam number does not
// move the candidate folder in mid-exam.
void ExamAnswers::BeginExam() {
  exam_number_ = s_.ExamNumber();
  temp_ = s_.Local(s_.folders.TempFolder());
  candidate_ = s_.Local(s_.folders.CandidateFolder(s_.ExamNumber()));
  saver_.Begin(exam_number_, temp_);
}

// The first row whose type and name both match wins. Recordings are compared by their full
// FilePath, pages by the last part only. No match gives {0, 0}, and an ID that is not a number
// becomes 0, so the answer is still passed on.
std::pair<int, int> ExamAnswers::ItemOf(std::string_view file, int kind, bool by_base_name) const {
  const std::string type = std::to_string(kind);
  for (std::size_t row = 0; row < s_.items.RowCount(); ++row) {
    if (TrimText(s_.items.GetString(row, "FileType")) != type) continue;
    const std::string path = s_.items.GetString(row, "FilePath");
    if ((by_base_name ? BaseName(path) : path) != file) continue;
    int64_t item = 0, sub = 0;
    if (!ParseIniInteger(s_.items.GetString(row, "ItemID"), item)) item = 0;
    if (!ParseIniInteger(s_.items.GetString(row, "SubItemID"), sub)) sub = 0;
    return {static_cast<int>(item), static_cast<int>(sub)};
  }
  return {0, 0};
}

FlowCommands ExamAnswers::On(const FlowEvent& event) {
  if (const auto* recorded = std::get_if<AnswerRecorded>(&event)) {
    KeepRecording(recorded->file);
    const auto [item, sub] = ItemOf(recorded->file, kRowRecord, false);
    return saver_.OnAnswerMade({recorded->file, item, sub, false});
  }
  if (const auto* page = std::get_if<PageAnswersSubmitted>(&event)) {
    // A page that cannot be kept is logged, and still goes to saver_ below.
    try {
      KeepPage(page->page);
    } catch (const std::exception& error) {
      s_.Log(error.what());
    }
    const auto [item, sub] = ItemOf(page->page.page_name, kRowHtml, true);
    // The answer list goes to the console before the page is saved there.
    FlowCommands commands = TakeRequests();
    for (FlowCommand& command : saver_.OnAnswerMade({page->page.page_name, item, sub, true})) {
      commands.push_back(std::move(command));
    }
    return commands;
  }
  if (const auto* failed = std::get_if<RecordingFailed>(&event)) {
    s_.ReportRecordingFailure(failed->file, failed->code);
  } else if (const auto* verdict = std::get_if<NoSoundHintReport>(&event)) {
    ReportVerdict(*verdict);
  }
  // Only a verdict queues a request on this path; for other events the list is normally empty.
  return TakeRequests();
}

void ExamAnswers::Send(Step step, protocol::HttpCommand command, QueryList query) {
  StartTransfer start;
  // The ticket's flow and step bring the reply back to the exam flow and let OnReply tell an
  // answer list from a verdict.
  start.ticket = Ticket{FlowId::kExam, step};
  start.request.command = std::string(protocol::HttpCommandPath(command));
  start.request.query = std::move(query);
  requests_.push_back(std::move(start));
}

FlowCommands ExamAnswers::TakeRequests() {
  FlowCommands requests;
  // Swapping empties requests_, so no request is handed out twice.
  requests.swap(requests_);
  return requests;
}

FlowCommands ExamAnswers::OnReply(const FlowEvent& event) {
  // Other events, such as transfer progress, leave this null and are ignored.
  const auto* done = std::get_if<TransferDone>(&event);
  // A verdict's report is not retried and not shown; a failed answer list is logged.
  if (done && done->ticket.step == kAnswersListed && !done->reply.ok()) {
    s_.LogRequestFailure("/ListenAnswer");
  }
  return {};
}

void ExamAnswers::KeepRecording(const std::string& file) {
  try {
    std::error_code ignored;
    // An error here needs no handling of its own: without the folder the copy below fails and is
    // logged.
    fs::create_directories(candidate_, ignored);
    CopyFileAtomically(s_.Local(s_.folders.TempFolder() + file), candidate_ / BaseName(file));
  } catch (const std::exception& failure) {
    s_.Log("copy " + file + ": " + failure.what());
  }
}

void ExamAnswers::ReportVerdict(const NoSoundHintReport& verdict) {
  // Only once the login has reached the console.
  if (!s_.http) return;
  Send(kVerdictSent, protocol::HttpCommand::kRecordFail,
       {{"user", exam_number_},
        {"username", s_.name},
        {"ip", s_.shared.LocalAddress()},
        {"checkstr", verdict.checkstr},
        {"checkrst", verdict.checkrst}});
}

void ExamAnswers::KeepPage(const PageAnswers& page) {
  // Order matters below: the radio answers must be in s_.answers before AnswerListText builds the
  // list, or this page's choices would be absent from the request.
  const fs::path& temp = temp_;
  const fs::path& candidate = candidate_;
  std::string html = page.inner_html;
  try {
    html = Utf8ToGbk(html);
  } catch (const std::exception&) {
    // A page GBK cannot hold is kept as UTF-8.
  }
  // Each copy of the page replaces the older one whole (a full disk keeps the older one, never
  // an empty file); the radio answers go on to the answer list and the console regardless.
  std::error_code ignored;
  fs::create_directories(candidate, ignored);
  for (const fs::path& folder : {temp, candidate}) {
    try {
      ReplaceFileAtomically(folder / (page.page_name + ".w"), html);
    } catch (const std::exception& failure) {
      s_.Log(failure.what());
      // Only a failed write to the temp folder marks the page as failed; a failed candidate copy
      // is just logged.
      if (folder == temp) s_.failed_pages.push_back(page.page_name + ".w");
    }
  }
  ApplyRadioAnswers(s_.answers, page.page_name, page.radios);
  try {
    CopyFileAtomically(temp / std::string(kMoreInfName), candidate / std::string(kMoreInfName));
  } catch (const std::exception& failure) {
    s_.Log(failure.what());
  }
  // Without a connection nothing is queued, so the failure is logged here under the same name
  // OnReply uses.
  if (!s_.http) {
    s_.LogRequestFailure("/ListenAnswer");
    return;
  }
  Send(kAnswersListed, protocol::HttpCommand::kListenAnswer,
       {{"user", s_.ExamNumber()}, {"answer", AnswerListText(s_.answers)}});
}

}  // namespace lumora::booth
