#pragma once
// The core's side of what the exam display reports while it runs (AnswerRecorded,
// PageAnswersSubmitted, RecordingFailed) and of the no-sound hint's verdict
// (NoSoundHintReport): the windows show and record; the files and the console's requests for
// these answers are made here.

#include "lumora/booth/answer_saver.h"
#include "lumora/booth/booth_session.h"
#include "lumora/booth/flow.h"
#include "lumora/protocol/http_command.h"

namespace lumora::booth {

class ExamAnswers {
 public:
  explicit ExamAnswers(BoothSession& session) : s_(session), saver_(session.services.audio) {}

  // The exam display opens: the answers of this run go to the temp and candidate folders of
  // the exam number it starts with, and its reports name that number (a later reset clears
  // the station's number, not theirs).
  void BeginExam();
  // The display's reports; any other event is not this one's. A recording item that ended
  // and a submitted page also go to the console as saved answers: the commands for that.
  FlowCommands On(const FlowEvent& event);
  // The replies to this one's own requests (TransferDone with a kExam ticket).
  FlowCommands OnReply(const FlowEvent& event);
  // The saver's own events (FlowId::kSave: its jobs, its requests, the ticks).
  FlowCommands OnSaveEvent(const FlowEvent& event) { return saver_.On(event); }
  const AnswerSaver& Saver() const { return saver_; }

  // A recording item ended: its answer is copied into the candidate folder under its own
  // name, replacing the older copy whole or not at all (a full disk never leaves a cut one).
  void KeepRecording(const std::string& file);
  // The page's answers: a ".w" copy of the page (GBK where it can be) in the temp and the
  // candidate folders, each replacing the older one whole (a save that fails in the temp
  // folder goes on the failed list, for the packing to know); the radio answers on the answer
  // list; MoreInf.ini mirrored into the candidate folder; /ListenAnswer with the whole list.
  void KeepPage(const PageAnswers& page);

 private:
  // The verdict as a record-fail report for the exam's number; a report that fails is not
  // retried and not shown (the answers go up regardless).
  void ReportVerdict(const NoSoundHintReport& verdict);

  // The item table's ItemID and SubItemID of the row of `kind` whose FilePath (or its last
  // part, for a page) is `file`; 0 and 0 when no row is.
  std::pair<int, int> ItemOf(std::string_view file, int kind, bool by_base_name) const;

  // The requests to the console, sent by the transfer thread (never from the window thread
  // that reports), by their ticket numbers.
  enum Step : int { kVerdictSent = 1, kAnswersListed = 2 };
  void Send(Step step, protocol::HttpCommand command, QueryList query);
  FlowCommands TakeRequests();

  BoothSession& s_;
  FlowCommands requests_;  // made by the report being handled
  AnswerSaver saver_;
  std::string exam_number_;
  std::filesystem::path temp_, candidate_;
};

}  // namespace lumora::booth
