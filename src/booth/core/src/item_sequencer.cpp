#include "lumora/booth/item_sequencer.h"

#include "lumora/booth/booth_settings.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/protocol/ascii.h"

namespace lumora::booth {

namespace {

int FieldInteger(const DataPacket& items, std::size_t row, std::string_view field, int fallback) {
  if (!items.HasField(field)) return fallback;
  return IntegerOr(TrimText(items.GetString(row, field)), fallback);
}

std::string FieldText(const DataPacket& items, std::size_t row, std::string_view field) {
  return items.HasField(field) ? items.GetString(row, field) : std::string();
}

// "第 %d 大题 第 %d 问"
std::string ItemText(const TRowItem& row) {
  return "第 " + std::to_string(row.item_id) + " 大题 第 " + std::to_string(row.sub_item_id) +
         " 问";
}

// The recorded-file list keeps names without their folder.
std::string BaseName(const std::string& path) {
  const auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool SameStep(const TRowItem& a, const TRowItem& b) {
  return a.item_id == b.item_id && a.sub_item_id == b.sub_item_id && a.play_index == b.play_index;
}

}  // namespace

std::vector<TRowItem> ReadRowItems(const DataPacket& items) {
  std::vector<TRowItem> rows;
  for (const std::size_t row : items.VisibleRows()) {
    TRowItem item;
    item.item_id = FieldInteger(items, row, "ItemID", 0);
    item.sub_item_id = FieldInteger(items, row, "SubItemID", 0);
    item.play_index = FieldInteger(items, row, "PlayIndex", 0);
    item.file_type = FieldInteger(items, row, "FileType", -1);
    item.play_time = FieldInteger(items, row, "PlayTime", -1);
    item.play_flag = FieldInteger(items, row, "PlayFlag", 0);
    item.file_path = TrimText(FieldText(items, row, "FilePath"));
    item.play_desc = FieldText(items, row, "PlayDesc");
    item.play_hint = FieldText(items, row, "PlayHint");
    rows.push_back(std::move(item));
  }
  return rows;
}

ItemSequencer::ItemSequencer(std::vector<TRowItem> rows, bool replay, ItemDisplay& display)
    : rows_(std::move(rows)), replay_(replay), display_(display) {}

void ItemSequencer::Open() {
  if (replay_) display_.SetNextLabel("播放下一项-->");
}

void ItemSequencer::OnTick() {
  if (finished_) {
    display_.SetPauseCommand({});
    display_.Close();
    return;
  }
  display_.Raise();

  const std::string pause = display_.PauseCommand();
  if (protocol::EqualsIgnoreCase(pause, "PAUSE")) {
    display_.PausePlayers();
    display_.ShowPaused(true);
    display_.SetPauseCommand("done");
  } else if (protocol::EqualsIgnoreCase(pause, "Continue")) {
    display_.ResumePlayers();
    display_.ShowPaused(false);
    display_.SetPauseCommand({});
  }
  // Everything stands still while paused; a running recording goes on.
  if (display_.PauseCommand() == "done") return;

  if (video_playing_) {
    display_.ShowVideoProgress();
    return;
  }
  if (countdown_ && remaining_ > 0) {
    --remaining_;
    display_.ShowCountdown(current_.play_time, current_.play_time - remaining_, remaining_);
    return;
  }
  if (countdown_) {
    countdown_ = false;
    display_.SetTimerVisible(false);
    for (int slot = 0; slot < 2; ++slot) {
      if (kinds_[slot] == kRowWait) done_[slot] = true;
      if (kinds_[slot] == kRowRecord) {
        done_[slot] = true;
        StopRecording();
      }
    }
    return;
  }
  if (open_ended_ && (done_[0] || done_[1])) {
    StopRecording();
    display_.CloseSoundPlayer();
    done_[0] = done_[1] = true;
    open_ended_ = false;
    return;
  }
  if (two_slot_ ? (done_[0] && done_[1]) : done_[0]) Advance();
}

void ItemSequencer::Advance() {
  done_[0] = done_[1] = false;
  kinds_[0] = kinds_[1] = -1;
  // A recording that fails has been reported by the display; the walk goes on, so the
  // answers still to come are made and packed with the others.
  if (recording_) {
    recording_ = false;
    if (!display_.StopRecorder()) ShowRecordingFailed();
  }
  display_.ShowNormalLook();
  open_ended_ = false;
  two_slot_ = false;
  display_.SetTimerVisible(false);

  const int count = static_cast<int>(rows_.size());
  for (int slot = 0; slot < 2; ++slot) {
    ++row_counter_;
    if (row_counter_ < count) {
      current_ = row_counter_ == 1 ? LoadRow(1) : next_;
      next_ = LoadRow(row_counter_ + 1);
    } else if (row_counter_ == count) {
      if (count == 1) current_ = next_ = LoadRow(1);
      current_ = next_;
      ++next_.play_index;  // the step ends with the last row
    } else {
      finished_ = true;
      return;
    }
    kinds_[slot] = current_.file_type;
    const bool pair = slot == 0 && SameStep(current_, next_);
    StartRow(current_, slot);
    if (!pair) return;
    two_slot_ = true;
  }
}

TRowItem ItemSequencer::LoadRow(int n) {
  const int count = static_cast<int>(rows_.size());
  const int index = count <= 1 ? 0 : (n > count ? count - 1 : n - 1);
  TRowItem row = rows_.at(static_cast<std::size_t>(index));
  if (replay_) {
    display_.SetNextLabel(n > count ? std::string("当前播放最后一个答案")
                                    : "当前播放第" + std::to_string(n - 1) + "个答案");
    row.file_type = kRowSound;
    row.play_time = -1;
  }
  return row;
}

void ItemSequencer::StartRow(const TRowItem& row, int slot) {
  if (!row.play_desc.empty()) {
    texts_.section = replay_ ? std::string() : row.play_desc;
    display_.SetSectionLabel(texts_.section);
  }
  if (replay_) {
    display_.SetHintLabel("播放录音...");
    texts_.hint.clear();
  } else {
    display_.SetHintLabel(row.play_hint);
    texts_.hint = row.play_hint;
  }
  display_.SetStatusTexts(texts_);
  if (row.file_type == kRowRecord && !replay_) display_.ShowRecordingLook();
  item_text_ = ItemText(row);
  remaining_ = row.play_time;

  switch (row.file_type) {
    case kRowRecord:
      level_max_ = 0;
      if (recording_) {
        recording_ = false;
        if (!display_.StopRecorder()) ShowRecordingFailed();
      }
      recording_ = display_.StartRecording(row.file_path);
      if (!recording_) ShowRecordingFailed();
      recording_file_ = row.file_path;
      recorded_files_.push_back(BaseName(row.file_path));
      if (row.play_time <= 0) {
        open_ended_ = true;
      } else {
        StartCountdown(row);
      }
      return;
    case kRowSound:
      display_.PlaySound(row.file_path);
      return;
    case kRowVideo:
      video_playing_ = true;
      display_.PlayVideo(row.file_path, row.play_flag == 1);
      display_.ShowVideoProgress();
      display_.SetTimerVisible(true);
      return;
    case kRowWait:
      if (row.play_time <= 0) {
        done_[slot] = true;
      } else {
        StartCountdown(row);
      }
      return;
    case kRowText:
      display_.ShowText(row.file_path);
      break;
    case kRowPicture:
      display_.ShowPicture(row.file_path);
      break;
    case kRowClear:
      display_.ClearDisplay();
      break;
    case kRowHtml:
      display_.ShowHtml(row.file_path);
      break;
    case kRowSubmitHtml:
      display_.SubmitHtml();
      break;
    case kRowLock:
      display_.LockInput();
      break;
    case kRowUnlock:
      display_.UnlockInput();
      break;
    default:
      // A kind the display does not know would otherwise hold the exam forever.
      break;
  }
  done_[slot] = true;
}

// The label and gauge still hold the end of the last countdown ("倒计时: 0", a full gauge):
// they show the new one's start before they appear, not a second later at the first tick.
void ItemSequencer::StartCountdown(const TRowItem& row) {
  countdown_ = true;
  display_.ShowCountdown(row.play_time, 0, row.play_time);
  display_.SetTimerVisible(true);
}

void ItemSequencer::StopRecording() {
  if (!recording_) return;
  recording_ = false;
  if (!display_.StopRecording(recording_file_)) {
    ShowRecordingFailed();
    return;
  }
  texts_.result = item_text_ + (level_max_ < kAnsweredLevel ? " 未作答" : " 已录音");
  display_.SetStatusTexts(texts_);
}

void ItemSequencer::ShowRecordingFailed() {
  texts_.result = item_text_ + " 录音失败";
  display_.SetStatusTexts(texts_);
}

void ItemSequencer::MarkDone(int kind) {
  for (int slot = 0; slot < 2; ++slot) {
    if (kinds_[slot] == kind) done_[slot] = true;
  }
}

void ItemSequencer::OnSoundEnded() { MarkDone(kRowSound); }

void ItemSequencer::OnVideoEnded() {
  if (!video_playing_) return;
  video_playing_ = false;
  display_.SetTimerVisible(false);
  MarkDone(kRowVideo);
}

void ItemSequencer::OnLevel(int level) {
  if (recording_ && level > level_max_) level_max_ = level;
}

void ItemSequencer::OnNextLabelClick() {
  switch (kinds_[0]) {
    case kRowSound:
      display_.CloseSoundPlayer();
      done_[0] = true;
      break;
    case kRowVideo:
      display_.StopVideo();
      OnVideoEnded();
      break;
    case kRowWait:
      remaining_ = 0;
      break;
    case kRowRecord:
      if (countdown_) {
        remaining_ = 0;
      } else {
        StopRecording();
      }
      break;
    default:
      break;
  }
}

void ItemSequencer::OnClose() { StopRecording(); }

}  // namespace lumora::booth
