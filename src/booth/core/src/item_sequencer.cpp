#include "lumora/booth/item_sequencer.h"

#include "lumora/booth/booth_settings.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/protocol/ascii.h"

namespace lumora::booth {

namespace {

// The fallback stands in for a column the packet lacks, so ReadRowItems can work with packets that
// leave columns out.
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

// The defaults matter later: a missing FileType gives -1, which StartRow passes over as an unknown
// kind, and a missing PlayTime gives -1, which means no time limit for a recording and no delay
// for a wait.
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

ItemSequencer::ItemSequencer(std::vector<TRowItem> rows, bool replay)
    : rows_(std::move(rows)), replay_(replay) {}

DisplayCommands ItemSequencer::Open() {
  DisplayCommands out;
  if (replay_) out.push_back(display::SetNextLabel{"播放下一项-->"});
  return out;
}

DisplayCommands ItemSequencer::OnTick(std::string_view pause_command) {
  DisplayCommands out;
  if (finished_) {
    out.push_back(display::SetPauseCommand{});
    out.push_back(display::Close{});
    return out;
  }
  out.push_back(display::Raise{});

  std::string_view pause = pause_command;
  if (protocol::EqualsIgnoreCase(pause, "PAUSE")) {
    out.push_back(display::PausePlayers{});
    out.push_back(display::ShowPaused{true});
    out.push_back(display::SetPauseCommand{"done"});
    pause = "done";
  } else if (protocol::EqualsIgnoreCase(pause, "Continue")) {
    out.push_back(display::ResumePlayers{});
    out.push_back(display::ShowPaused{false});
    out.push_back(display::SetPauseCommand{});
    pause = {};
  }
  // Everything stands still while paused; a running recording goes on.
  if (pause == "done") return out;

  if (video_playing_) {
    out.push_back(display::ShowVideoProgress{});
    return out;
  }
  if (countdown_ && remaining_ > 0) {
    --remaining_;
    out.push_back(
        display::ShowCountdown{current_.play_time, current_.play_time - remaining_, remaining_});
    return out;
  }
  if (countdown_) {
    countdown_ = false;
    out.push_back(display::SetTimerVisible{false});
    for (int slot = 0; slot < 2; ++slot) {
      if (kinds_[slot] == kRowWait) done_[slot] = true;
      if (kinds_[slot] == kRowRecord) {
        done_[slot] = true;
        StopRecording(out);
      }
    }
    return out;
  }
  if (open_ended_ && (done_[0] || done_[1])) {
    StopRecording(out);
    out.push_back(display::CloseSoundPlayer{});
    done_[0] = done_[1] = true;
    open_ended_ = false;
    return out;
  }
  if (two_slot_ ? (done_[0] && done_[1]) : done_[0]) Advance(out);
  return out;
}

void ItemSequencer::Advance(DisplayCommands& out) {
  done_[0] = done_[1] = false;
  kinds_[0] = kinds_[1] = -1;
  // A recording that fails has been reported by the display; the walk goes on, so the
  // answers still to come are made and packed with the others.
  StopRecorder(out);
  out.push_back(display::ShowNormalLook{});
  open_ended_ = false;
  two_slot_ = false;
  out.push_back(display::SetTimerVisible{false});

  const int count = static_cast<int>(rows_.size());
  for (int slot = 0; slot < 2; ++slot) {
    ++row_counter_;
    if (row_counter_ < count) {
      current_ = walk_started_ ? next_ : LoadRow(row_counter_, out);
      next_ = LoadRow(row_counter_ + 1, out);
    } else if (row_counter_ == count) {
      if (!walk_started_) current_ = next_ = LoadRow(row_counter_, out);
      current_ = next_;
      ++next_.play_index;  // the step ends with the last row
    } else {
      finished_ = true;
      return;
    }
    walk_started_ = true;
    kinds_[slot] = current_.file_type;
    const bool pair = slot == 0 && SameStep(current_, next_);
    StartRow(current_, slot, out);
    if (!pair) return;
    two_slot_ = true;
  }
}

TRowItem ItemSequencer::LoadRow(int n, DisplayCommands& out) {
  const int count = static_cast<int>(rows_.size());
  const int index = count <= 1 ? 0 : (n > count ? count - 1 : n - 1);
  TRowItem row = rows_.at(static_cast<std::size_t>(index));
  if (replay_) {
    out.push_back(display::SetNextLabel{n > count
                                            ? std::string("当前播放最后一个答案")
                                            : "当前播放第" + std::to_string(n - 1) + "个答案"});
    row.file_type = kRowSound;
    row.play_time = -1;
  }
  return row;
}

void ItemSequencer::StartRow(const TRowItem& row, int slot, DisplayCommands& out) {
  if (!row.play_desc.empty()) {
    texts_.section = replay_ ? std::string() : row.play_desc;
    out.push_back(display::SetSectionLabel{texts_.section});
  }
  if (replay_) {
    out.push_back(display::SetHintLabel{"播放录音..."});
    texts_.hint.clear();
  } else {
    out.push_back(display::SetHintLabel{row.play_hint});
    texts_.hint = row.play_hint;
  }
  out.push_back(display::SetStatusTexts{texts_});
  if (row.file_type == kRowRecord && !replay_) out.push_back(display::ShowRecordingLook{});
  item_text_ = ItemText(row);
  remaining_ = row.play_time;

  switch (row.file_type) {
    case kRowRecord:
      level_max_ = 0;
      StopRecorder(out);
      recording_ = true;  // until the recorder answers that it could not start
      recording_file_ = row.file_path;
      out.push_back(display::StartRecording{row.file_path});
      pending_.push_back(
          {PendingRecorderStep::Kind::kStart, row.file_path, std::nullopt, FailedResult()});
      recorded_files_.push_back(BaseName(row.file_path));
      if (row.play_time <= 0) {
        open_ended_ = true;
      } else {
        StartCountdown(row, out);
      }
      return;
    case kRowSound:
      out.push_back(display::PlaySound{row.file_path});
      return;
    case kRowVideo:
      video_playing_ = true;
      out.push_back(display::PlayVideo{row.file_path, row.play_flag == 1});
      out.push_back(display::ShowVideoProgress{});
      out.push_back(display::SetTimerVisible{true});
      return;
    case kRowWait:
      if (row.play_time <= 0) {
        done_[slot] = true;
      } else {
        StartCountdown(row, out);
      }
      return;
    case kRowText:
      out.push_back(display::ShowText{row.file_path});
      break;
    case kRowPicture:
      out.push_back(display::ShowPicture{row.file_path});
      break;
    case kRowClear:
      out.push_back(display::ClearDisplay{});
      break;
    case kRowHtml:
      out.push_back(display::ShowHtml{row.file_path});
      break;
    case kRowSubmitHtml:
      out.push_back(display::SubmitHtml{});
      break;
    case kRowLock:
      out.push_back(display::LockInput{});
      break;
    case kRowUnlock:
      out.push_back(display::UnlockInput{});
      break;
    default:
      // A kind the display does not know would otherwise hold the exam forever.
      break;
  }
  done_[slot] = true;
}

// The label and gauge still hold the end of the last countdown ("倒计时: 0", a full gauge):
// they show the new one's start before they appear, not a second later at the first tick.
void ItemSequencer::StartCountdown(const TRowItem& row, DisplayCommands& out) {
  countdown_ = true;
  out.push_back(display::ShowCountdown{row.play_time, 0, row.play_time});
  out.push_back(display::SetTimerVisible{true});
}

void ItemSequencer::StopRecording(DisplayCommands& out) {
  if (!recording_) return;
  recording_ = false;
  out.push_back(display::StopRecording{recording_file_});
  pending_.push_back({PendingRecorderStep::Kind::kStop, recording_file_,
                      item_text_ + (level_max_ < kAnsweredLevel ? " 未作答" : " 已录音"),
                      FailedResult()});
}

void ItemSequencer::StopRecorder(DisplayCommands& out) {
  if (!recording_) return;
  recording_ = false;
  out.push_back(display::StopRecorder{recording_file_});
  pending_.push_back(
      {PendingRecorderStep::Kind::kStopRecorder, recording_file_, std::nullopt, FailedResult()});
}

DisplayCommands ItemSequencer::OnRecorderDone(const RecorderDone& done) {
  DisplayCommands out;
  // Answers come in the order of the commands; one that answers nothing given is ignored.
  if (pending_.empty() || pending_.front().file != done.file) return out;
  PendingRecorderStep step = std::move(pending_.front());
  pending_.pop_front();
  if (done.ok) {
    if (step.kind == PendingRecorderStep::Kind::kStop) {
      out.push_back(display::RecordingEnded{step.file});
    }
    if (step.if_ok) ShowResult(std::move(*step.if_ok), out);
    return out;
  }
  // A recording that could not start is not running: nothing stops it later.
  if (step.kind == PendingRecorderStep::Kind::kStart && recording_ && recording_file_ == step.file)
    recording_ = false;
  ShowResult(std::move(step.if_failed), out);
  return out;
}

void ItemSequencer::ShowResult(std::string text, DisplayCommands& out) {
  texts_.result = std::move(text);
  out.push_back(display::SetStatusTexts{texts_});
}

std::string ItemSequencer::FailedResult() const { return item_text_ + " 录音失败"; }

void ItemSequencer::MarkDone(int kind) {
  for (int slot = 0; slot < 2; ++slot) {
    if (kinds_[slot] == kind) done_[slot] = true;
  }
}

DisplayCommands ItemSequencer::OnSoundEnded() {
  MarkDone(kRowSound);
  return {};
}

DisplayCommands ItemSequencer::OnVideoEnded() {
  DisplayCommands out;
  if (!video_playing_) return out;
  video_playing_ = false;
  out.push_back(display::SetTimerVisible{false});
  MarkDone(kRowVideo);
  return out;
}

void ItemSequencer::OnLevel(int level) {
  if (recording_ && level > level_max_) level_max_ = level;
}

DisplayCommands ItemSequencer::OnNextLabelClick() {
  DisplayCommands out;
  switch (kinds_[0]) {
    case kRowSound:
      out.push_back(display::CloseSoundPlayer{});
      done_[0] = true;
      break;
    case kRowVideo:
      out.push_back(display::StopVideo{});
      for (DisplayCommand& command : OnVideoEnded()) out.push_back(std::move(command));
      break;
    case kRowWait:
      remaining_ = 0;
      break;
    case kRowRecord:
      if (countdown_) {
        remaining_ = 0;
      } else {
        StopRecording(out);
      }
      break;
    default:
      break;
  }
  return out;
}

DisplayCommands ItemSequencer::OnClose() {
  DisplayCommands out;
  StopRecording(out);
  return out;
}

}  // namespace lumora::booth
