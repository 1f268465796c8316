#pragma once
// A candidate continued on this station after the first one failed: the /login reply names
// the answers the console kept (SavedAnswers). Each is fetched with GET /SavedAnswer into the
// temp folder, checked against its MD5, and put where the exam would have left it: a ".wov"
// keeps its bytes (the packaging takes it as it is) and gets its WAV back beside it for the
// checks of the packaging; a copy goes to the candidate folder as the recorder's copies do.
// The exam then starts after the last answer that came back, before the first one missing,
// so the candidate answers only what is missing and hears nothing again that led to an
// answer already given.
//
// An answer that cannot be fetched or does not match its MD5 counts as missing: the candidate
// gives it again. Nothing stops the login.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumora/booth/flow.h"
#include "lumora/booth/item_sequencer.h"
#include "lumora/protocol/saved_answer.h"

namespace lumora::booth {

class AudioTools;

// The row of `rows` (the item table as the exam walks it) where a continued exam starts:
// one past the last answer row before the first answer row whose answer is not in
// `restored` (file names as the console keeps them: the recording's name with ".wav" or
// ".wov", the page's FilePath + ".w", letter case ignored); rows.size() when every answer is
// there. HTML pages always count as missing: their radio answers live in the answer list,
// which the console does not keep.
std::size_t ContinuationStartRow(const std::vector<TRowItem>& rows,
                                 const std::vector<std::string>& restored);

class AnswerRestore {
 public:
  explicit AnswerRestore(AudioTools& audio) : audio_(audio) {}

  // Starts fetching `saved` for candidate `exam_number` into `temp_folder`, copies going to
  // `candidate_folder` (local paths). Commands: the first request, or nothing when the list
  // is empty (Done() is then true at once).
  FlowCommands Begin(std::string exam_number, std::vector<protocol::SavedAnswerEntry> saved,
                     std::filesystem::path temp_folder, std::filesystem::path candidate_folder);
  FlowCommands On(const FlowEvent& event);
  // Nothing more to fetch; Restored() is final.
  bool Done() const { return next_ >= saved_.size() && waiting_ == Waiting::kNothing; }
  // The file names that came back whole, in the order fetched.
  const std::vector<std::string>& Restored() const { return restored_; }
  // The login was abandoned: answers to requests under way are ignored.
  void Cancel();

 private:
  enum class Waiting { kNothing, kTransfer, kJob };
  FlowCommands Fetch();
  Ticket CurrentTicket() const { return {FlowId::kRestore, step_}; }

  AudioTools& audio_;
  std::string exam_number_;
  std::vector<protocol::SavedAnswerEntry> saved_;
  std::filesystem::path temp_folder_, candidate_folder_;
  std::size_t next_ = 0;
  Waiting waiting_ = Waiting::kNothing;
  int step_ = 0;
  std::vector<std::string> restored_;
};

}  // namespace lumora::booth
