#pragma once
// The exam display's walk through the item table, without the window. The display's
// one-second timer calls OnTick(); the players, the recorder and the replay's next label
// report through OnSoundEnded(), OnVideoEnded(), OnRecorderDone(), OnLevel() and
// OnNextLabelClick(). Each call returns what the window has to do next, as display
// commands, in order; the sequencer owns no player, no recorder and no clock.
//
// The recorder's answers: every StartRecording, StopRecording and StopRecorder the
// sequencer gives is answered, in the order given, by one OnRecorderDone() naming its file
// and whether the recorder did it, as soon as the recorder has done it: what the answer
// returns is carried out before the commands after it. A StopRecording answered ok ends a
// recording item: the sequencer then gives RecordingEnded with the file, whose answer is
// complete in the temp folder, for the core to keep.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lumora/booth/booth_shared.h"

namespace lumora {
class DataPacket;
}

namespace lumora::booth {

// One row of the item table (Information.xml).
struct TRowItem {
  int item_id = 0;
  int sub_item_id = 0;
  int play_index = 0;
  int file_type = -1;
  int play_time = -1;  // -1 when the stored text is not a number
  int play_flag = 0;
  std::string file_path;
  std::string play_desc;
  std::string play_hint;
};

// The visible rows of the item table (its filter applies), in table order.
std::vector<TRowItem> ReadRowItems(const DataPacket& items);

// The rows an exam display walks: the whole item table, or in replay mode its recordings only.
// A continued exam (not its replay) leaves out the rows before `first_row` of the whole table.
std::vector<TRowItem> ExamRows(const DataPacket& items, bool replay, std::size_t first_row);

// What a row does (FileType).
enum RowKind : int {
  kRowRecord = 0,
  kRowText = 1,
  kRowPicture = 2,
  kRowSound = 3,
  kRowVideo = 4,
  kRowWait = 5,
  kRowClear = 6,
  kRowHtml = 7,
  kRowSubmitHtml = 8,
  kRowLock = 9,
  kRowUnlock = 10,
};

// Recordings whose highest level stays below this count as not answered.
inline constexpr int kAnsweredLevel = 4;

// What the exam display is told to do. Files are FilePath texts of the item table, relative
// to the temp folder.
namespace display {

struct Raise {};  // on top of all others, pending messages run
// The proctor's pause command, shared with the TCP listener.
struct SetPauseCommand {
  std::string command;
};
struct PausePlayers {};
struct ResumePlayers {};
// The candidate sees that the proctor paused the exam (and that it goes on again).
struct ShowPaused {
  bool paused = false;
};
// Gauge and "倒计时: %d" from the video player; an empty label until its length is known.
struct ShowVideoProgress {};
struct ShowCountdown {
  int maximum = 0, position = 0, remaining = 0;
};
struct SetTimerVisible {  // time label and gauge
  bool visible = false;
};
struct ShowNormalLook {};     // normal logo, gauge colour 5381642, no level meter
struct ShowRecordingLook {};  // recording logo and button, gauge colour 204, meter
struct SetSectionLabel {
  std::string text;
};
struct SetHintLabel {
  std::string text;
};
struct SetNextLabel {
  std::string text;
};
// The texts of the station's status records.
struct SetStatusTexts {
  StatusTexts texts;
};

// Recorder; each is answered by OnRecorderDone. A failure has been shown to the candidate
// and reported to the console by the display; the walk goes on.
struct StartRecording {  // a running recorder is stopped first
  std::string file;
};
struct StopRecording {  // stops the recorder; the recording is kept
  std::string file;
};
struct StopRecorder {  // stops the recorder only; `file`: the recording it ends
  std::string file;
};

// A recording item has ended: its answer `file` is complete in the temp folder. The display
// hands it to the core (AnswerRecorded), which keeps it in the candidate folder.
struct RecordingEnded {
  std::string file;
};

struct ShowText {
  std::string file;
};
struct ShowPicture {
  std::string file;
};
struct PlaySound {  // a file that cannot be played is reported by the window and never ends
  std::string file;
};
struct CloseSoundPlayer {};
struct PlayVideo {
  std::string file;
  bool muted = false;
};
struct StopVideo {};
struct ClearDisplay {};
struct ShowHtml {
  std::string file;
};
struct SubmitHtml {};
struct LockInput {};    // pointer to (1200, 800), lock on if not engaged
struct UnlockInput {};  // pointer to (400, 300), lock off if engaged
struct Close {};        // the walk is over: the display closes

}  // namespace display

using DisplayCommand = std::variant<
    display::Raise, display::SetPauseCommand, display::PausePlayers, display::ResumePlayers,
    display::ShowPaused, display::ShowVideoProgress, display::ShowCountdown,
    display::SetTimerVisible, display::ShowNormalLook, display::ShowRecordingLook,
    display::SetSectionLabel, display::SetHintLabel, display::SetNextLabel, display::SetStatusTexts,
    display::StartRecording, display::StopRecording, display::StopRecorder, display::RecordingEnded,
    display::ShowText, display::ShowPicture, display::PlaySound, display::CloseSoundPlayer,
    display::PlayVideo, display::StopVideo, display::ClearDisplay, display::ShowHtml,
    display::SubmitHtml, display::LockInput, display::UnlockInput, display::Close>;
using DisplayCommands = std::vector<DisplayCommand>;

// The recorder's answer to StartRecording, StopRecording or StopRecorder.
struct RecorderDone {
  std::string file;  // the command's file
  bool ok = true;
};

class ItemSequencer {
 public:
  // `rows`: the item table as it is walked (in replay mode filtered to the recordings).
  ItemSequencer(std::vector<TRowItem> rows, bool replay);

  // Window creation: the replay's next label.
  DisplayCommands Open();

  // The one-second tick; `pause_command`: the proctor's pause command as it stands.
  DisplayCommands OnTick(std::string_view pause_command);
  DisplayCommands OnSoundEnded();
  DisplayCommands OnVideoEnded();
  DisplayCommands OnRecorderDone(const RecorderDone& done);
  void OnLevel(int level);
  DisplayCommands OnNextLabelClick();
  // Exit from the server: the window closes at the next tick.
  void Finish() { finished_ = true; }
  // The window closes: a running recording is stopped and kept.
  DisplayCommands OnClose();

  bool Finished() const { return finished_; }
  bool Recording() const { return recording_; }
  const std::vector<std::string>& RecordedFiles() const { return recorded_files_; }
  const StatusTexts& Texts() const { return texts_; }

 private:
  // A recorder command given and not yet answered: the result text its answer shows.
  struct PendingRecorderStep {
    enum class Kind { kStart, kStop, kStopRecorder };
    Kind kind = Kind::kStart;
    std::string file;
    std::optional<std::string> if_ok;  // the result text when it worked
    std::string if_failed;             // the result text when it failed
  };

  void Advance(DisplayCommands& out);
  TRowItem LoadRow(int n, DisplayCommands& out);
  void StartRow(const TRowItem& row, int slot, DisplayCommands& out);
  void StartCountdown(const TRowItem& row, DisplayCommands& out);
  void StopRecording(DisplayCommands& out);
  // Stops the recorder without keeping the recording.
  void StopRecorder(DisplayCommands& out);
  void MarkDone(int kind);
  void ShowResult(std::string text, DisplayCommands& out);
  // The recording result text after a failed start or stop: the item text + " 录音失败".
  std::string FailedResult() const;

  std::vector<TRowItem> rows_;
  const bool replay_;

  TRowItem current_, next_;
  // The row the walk has reached (1-based), 0 before the first. The first step loads its row
  // afresh (walk_started_ unset), so a walk that begins further down the table only needs
  // row_counter_ set to the row before its first.
  int row_counter_ = 0;
  bool walk_started_ = false;
  int kinds_[2] = {-1, -1};
  bool done_[2] = {true, false};  // slot 1 done: the first tick starts step 1
  bool two_slot_ = false;
  bool open_ended_ = false;
  bool countdown_ = false;
  int remaining_ = 0;
  bool video_playing_ = false;
  bool finished_ = false;

  bool recording_ = false;
  std::string recording_file_;
  int level_max_ = 0;
  std::string item_text_;
  std::vector<std::string> recorded_files_;
  StatusTexts texts_;
  std::deque<PendingRecorderStep> pending_;
};

}  // namespace lumora::booth
