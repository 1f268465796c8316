#pragma once
// The core's side of what the exam display reports while it runs (AnswerRecorded,
// PageAnswersSubmitted, RecordingFailed) and of the no-sound hint's verdict
// (NoSoundHintReport): the windows show and record; the files and the console's requests for
// these answers are made here.

#include "lumora/booth/booth_session.h"
#include "lumora/booth/flow.h"

namespace lumora::booth {

class ExamAnswers {
 public:
  explicit ExamAnswers(BoothSession& session) : s_(session) {}

  // The exam display opens: the answers of this run go to the temp and candidate folders of
  // the exam number it starts with, and its reports name that number (a later reset clears
  // the station's number, not theirs).
  void BeginExam();
  // The display's reports; any other event is not this one's.
  void On(const FlowEvent& event);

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

  BoothSession& s_;
  std::string exam_number_;
  std::filesystem::path temp_, candidate_;
};

}  // namespace lumora::booth
