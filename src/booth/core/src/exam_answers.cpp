#include "lumora/booth/exam_answers.h"

#include "lumora/booth/answer_list.h"
#include "lumora/booth/more_inf.h"
#include "lumora/common/replace_file.h"
#include "lumora/common/text_codec.h"
#include "lumora/protocol/http_command.h"

namespace lumora::booth {

namespace fs = std::filesystem;

namespace {

// FilePath texts use "\" between folders; the recording is kept under its own name only.
std::string BaseName(const std::string& path) {
  const auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

void ExamAnswers::BeginExam() {
  exam_number_ = s_.ExamNumber();
  temp_ = s_.Local(s_.folders.TempFolder());
  candidate_ = s_.Local(s_.folders.CandidateFolder(s_.ExamNumber()));
}

void ExamAnswers::On(const FlowEvent& event) {
  if (const auto* recorded = std::get_if<AnswerRecorded>(&event)) {
    KeepRecording(recorded->file);
  } else if (const auto* page = std::get_if<PageAnswersSubmitted>(&event)) {
    try {
      KeepPage(page->page);
    } catch (const std::exception& error) {
      s_.Log(error.what());
    }
  } else if (const auto* failed = std::get_if<RecordingFailed>(&event)) {
    s_.ReportRecordingFailure(failed->file, failed->code);
  } else if (const auto* verdict = std::get_if<NoSoundHintReport>(&event)) {
    ReportVerdict(*verdict);
  }
}

void ExamAnswers::KeepRecording(const std::string& file) {
  try {
    std::error_code ignored;
    fs::create_directories(candidate_, ignored);
    CopyFileAtomically(s_.Local(s_.folders.TempFolder() + file), candidate_ / BaseName(file));
  } catch (const std::exception& failure) {
    s_.Log("copy " + file + ": " + failure.what());
  }
}

void ExamAnswers::ReportVerdict(const NoSoundHintReport& verdict) {
  if (!s_.http) return;
  try {
    s_.http->Get(protocol::HttpCommandPath(protocol::HttpCommand::kRecordFail),
                 {{"user", exam_number_},
                  {"username", s_.name},
                  {"ip", s_.shared.LocalAddress()},
                  {"checkstr", verdict.checkstr},
                  {"checkrst", verdict.checkrst}});
  } catch (const std::exception&) {
    // The report is not retried and not shown.
  }
}

void ExamAnswers::KeepPage(const PageAnswers& page) {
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
      if (folder == temp) s_.failed_pages.push_back(page.page_name + ".w");
    }
  }
  ApplyRadioAnswers(s_.answers, page.page_name, page.radios);
  try {
    CopyFileAtomically(temp / std::string(kMoreInfName), candidate / std::string(kMoreInfName));
  } catch (const std::exception& failure) {
    s_.Log(failure.what());
  }
  if (!s_.http || !s_.http
                       ->Get(protocol::HttpCommandPath(protocol::HttpCommand::kListenAnswer),
                             {{"user", s_.ExamNumber()}, {"answer", AnswerListText(s_.answers)}})
                       .ok()) {
    s_.LogRequestFailure("/ListenAnswer");
  }
}

}  // namespace lumora::booth
