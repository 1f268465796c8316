#pragma once
// Answers saved on the console as they are made (our extension of the exam protocol, see the
// README's protocol section): when a recording item ends, its WAV is converted to the ".wov"
// the packaging would make (the packaging then takes that file as it is), and the packed
// answer goes to the console with POST /SaveAnswer; a submitted HTML page goes as its ".w"
// file. One answer is converted or sent at a time, in the order they were made.
//
// A console without the extension answers 404: the saver stops for the rest of this exam
// without a word to the candidate, so the requests are exactly the described ones again. A
// save that fails otherwise (no connection, a refusal) is tried again a few times after a
// pause and then left: the final package carries every answer in any case.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "lumora/booth/flow.h"

namespace lumora::booth {

class AudioTools;

inline constexpr std::chrono::milliseconds kSaveRetryPause{5000};
inline constexpr int kSaveAttempts = 3;

// An answer the candidate has just finished.
struct AnswerMade {
  std::string file;  // FilePath text of the item table row, relative to the temp folder
  int item_id = 0;
  int sub_item_id = 0;
  bool page = false;  // an HTML answer page: `file` + ".w" is the answer
};

// An answer ready to send: the file and its MD5 (filled by the worker).
struct AnswerSaverPrepared {
  std::filesystem::path file;
  std::string md5;
};

class AnswerSaver {
 public:
  explicit AnswerSaver(AudioTools& audio) : audio_(audio) {}

  // A new exam of candidate `exam_number` whose answers lie below `temp_folder` (local path).
  void Begin(std::string exam_number, std::filesystem::path temp_folder);
  FlowCommands OnAnswerMade(const AnswerMade& made);
  FlowCommands On(const FlowEvent& event);

  bool Active() const { return active_; }
  // False once the console answered 404 in this exam.
  bool Supported() const { return supported_; }
  int SavedCount() const { return saved_; }
  bool Idle() const { return queue_.empty(); }

 private:
  using Prepared = AnswerSaverPrepared;
  struct Pending {
    AnswerMade made;
    std::shared_ptr<Prepared> prepared;  // filled by the worker before JobDone
    bool converted = false;
    int attempts = 0;
    std::optional<BoothClock::TimePoint> retry_at;
  };
  enum class Waiting { kNothing, kJob, kTransfer };

  FlowCommands Next();
  FlowCommands OnJobDone(const JobDone& done);
  FlowCommands OnTransferDone(const TransferDone& done);
  Ticket CurrentTicket() const { return {FlowId::kSave, step_}; }
  void GiveUp(FlowCommands& out, const std::string& why);

  AudioTools& audio_;
  std::string exam_number_;
  std::filesystem::path temp_folder_;
  bool active_ = false;
  bool supported_ = true;
  int saved_ = 0;
  std::deque<Pending> queue_;
  Waiting waiting_ = Waiting::kNothing;
  int step_ = 0;  // the ticket of what is under way; a new exam starts a new range
  BoothClock::TimePoint now_{};
};

}  // namespace lumora::booth
