#pragma once
// The exam display's walk through the item table, without the window. The one-second timer
// calls OnTick(); the players, the recorder and the replay's next label report through
// OnSoundEnded(), OnVideoEnded(), OnLevel() and OnNextLabelClick(). Everything the window has
// to play, show or stop is a call on the ItemDisplay it is given; the sequencer owns no player.

#include <string>
#include <string_view>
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

// The window side of the display. Files are FilePath texts of the item table, relative to
// the temp folder.
class ItemDisplay {
 public:
  virtual ~ItemDisplay() = default;

  virtual void Raise() = 0;  // on top of all others, pending messages run
  // The proctor's pause command, shared with the TCP listener.
  virtual std::string PauseCommand() = 0;
  virtual void SetPauseCommand(std::string command) = 0;
  virtual void PausePlayers() = 0;
  virtual void ResumePlayers() = 0;
  // The candidate sees that the proctor paused the exam (and that it goes on again).
  virtual void ShowPaused(bool paused) = 0;

  // Gauge and "倒计时: %d" from the video player; an empty label until its length is known.
  virtual void ShowVideoProgress() = 0;
  virtual void ShowCountdown(int maximum, int position, int remaining) = 0;
  virtual void SetTimerVisible(bool visible) = 0;  // time label and gauge

  virtual void ShowNormalLook() = 0;     // normal logo, gauge colour 5381642, no level meter
  virtual void ShowRecordingLook() = 0;  // recording logo and button, gauge colour 204, meter
  virtual void SetSectionLabel(std::string_view text) = 0;
  virtual void SetHintLabel(std::string_view text) = 0;
  virtual void SetNextLabel(std::string_view text) = 0;
  virtual void SetStatusTexts(const StatusTexts& texts) = 0;

  // Recorder. Each returns false after an error, which the window has shown and reported
  // (BoothSession::ReportRecordingFailure); the walk goes on.
  virtual bool StartRecording(const std::string& file) = 0;
  // Stops and copies the recording into the candidate folder.
  virtual bool StopRecording(const std::string& file) = 0;
  // Stops the recorder only.
  virtual bool StopRecorder() = 0;

  virtual void ShowText(const std::string& file) = 0;
  virtual void ShowPicture(const std::string& file) = 0;
  // A file that cannot be played is reported by the window and never ends.
  virtual void PlaySound(const std::string& file) = 0;
  virtual void CloseSoundPlayer() = 0;
  virtual void PlayVideo(const std::string& file, bool muted) = 0;
  virtual void StopVideo() = 0;
  virtual void ClearDisplay() = 0;
  virtual void ShowHtml(const std::string& file) = 0;
  virtual void SubmitHtml() = 0;
  virtual void LockInput() = 0;    // pointer to (1200, 800), lock on if not engaged
  virtual void UnlockInput() = 0;  // pointer to (400, 300), lock off if engaged

  virtual void Close() = 0;
};

class ItemSequencer {
 public:
  // `rows`: the item table as it is walked (in replay mode filtered to the recordings).
  // Makes no call on the display: a window may own its sequencer and build itself later.
  ItemSequencer(std::vector<TRowItem> rows, bool replay, ItemDisplay& display);

  // Window creation: the replay's next label.
  void Open();

  void OnTick();
  void OnSoundEnded();
  void OnVideoEnded();
  void OnLevel(int level);
  void OnNextLabelClick();
  // Exit from the server: the window closes at the next tick.
  void Finish() { finished_ = true; }
  // The window closes: a running recording is stopped and kept.
  void OnClose();

  bool Finished() const { return finished_; }
  bool Recording() const { return recording_; }
  const std::vector<std::string>& RecordedFiles() const { return recorded_files_; }
  const StatusTexts& Texts() const { return texts_; }

 private:
  void Advance();
  TRowItem LoadRow(int n);
  void StartRow(const TRowItem& row, int slot);
  void StartCountdown(const TRowItem& row);
  void StopRecording();
  // The recording result text after a failed start or stop: the item text + " 录音失败".
  void ShowRecordingFailed();
  void MarkDone(int kind);

  std::vector<TRowItem> rows_;
  const bool replay_;
  ItemDisplay& display_;

  TRowItem current_, next_;
  int row_counter_ = 0;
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
};

}  // namespace lumora::booth
