// The item sequencer as a table: each event of a script, then every display command it gives
// (in order), with the recorder's answers fed back as the window gives them.
#include <gtest/gtest.h>

#include <deque>

#include "lumora/booth/answer_list.h"
#include "lumora/booth/item_sequencer.h"
#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"

namespace lumora::booth {
namespace {

// One line per command, every field that matters in it.
struct Describe {
  std::string operator()(const display::Raise&) const { return "raise"; }
  std::string operator()(const display::SetPauseCommand& c) const {
    return "pause command '" + c.command + "'";
  }
  std::string operator()(const display::PausePlayers&) const { return "pause"; }
  std::string operator()(const display::ResumePlayers&) const { return "resume"; }
  std::string operator()(const display::ShowPaused& c) const {
    return c.paused ? "paused line" : "no paused line";
  }
  std::string operator()(const display::ShowVideoProgress&) const { return "video progress"; }
  std::string operator()(const display::ShowCountdown& c) const {
    return "countdown " + std::to_string(c.remaining) + " " + std::to_string(c.position) + "/" +
           std::to_string(c.maximum);
  }
  std::string operator()(const display::SetTimerVisible& c) const {
    return c.visible ? "timer on" : "timer off";
  }
  std::string operator()(const display::ShowNormalLook&) const { return "normal look"; }
  std::string operator()(const display::ShowRecordingLook&) const { return "recording look"; }
  std::string operator()(const display::SetSectionLabel& c) const {
    return "section '" + c.text + "'";
  }
  std::string operator()(const display::SetHintLabel& c) const { return "hint '" + c.text + "'"; }
  std::string operator()(const display::SetNextLabel& c) const { return "next '" + c.text + "'"; }
  std::string operator()(const display::SetStatusTexts& c) const {
    return "texts '" + c.texts.section + "' '" + c.texts.hint + "' '" + c.texts.result + "'";
  }
  std::string operator()(const display::StartRecording& c) const { return "record " + c.file; }
  std::string operator()(const display::StopRecording& c) const { return "stop " + c.file; }
  std::string operator()(const display::RecordingEnded& c) const { return "ended " + c.file; }
  std::string operator()(const display::StopRecorder& c) const { return "stop recorder " + c.file; }
  std::string operator()(const display::ShowText& c) const { return "text " + c.file; }
  std::string operator()(const display::ShowPicture& c) const { return "picture " + c.file; }
  std::string operator()(const display::PlaySound& c) const { return "sound " + c.file; }
  std::string operator()(const display::CloseSoundPlayer&) const { return "close sound"; }
  std::string operator()(const display::PlayVideo& c) const {
    return "video " + c.file + (c.muted ? " muted" : "");
  }
  std::string operator()(const display::StopVideo&) const { return "stop video"; }
  std::string operator()(const display::ClearDisplay&) const { return "clear"; }
  std::string operator()(const display::ShowHtml& c) const { return "html " + c.file; }
  std::string operator()(const display::SubmitHtml&) const { return "submit"; }
  std::string operator()(const display::LockInput&) const { return "lock"; }
  std::string operator()(const display::UnlockInput&) const { return "unlock"; }
  std::string operator()(const display::Close&) const { return "close"; }
};

// The window's side for the tables: writes every command down, keeps the pause command and
// the status texts as the shared snapshot would, and answers the recorder's commands.
class DisplayLog {
 public:
  explicit DisplayLog(ItemSequencer& sequencer) : sequencer_(sequencer) {}

  std::vector<std::string> log;
  std::string pause;
  StatusTexts texts;
  std::string next_label;
  bool closed = false;
  bool start_fails = false;
  std::string stop_fails_for;  // the recording whose stop the recorder refuses

  void Run(DisplayCommands commands) {
    std::deque<DisplayCommand> queue(std::make_move_iterator(commands.begin()),
                                     std::make_move_iterator(commands.end()));
    while (!queue.empty()) {
      const DisplayCommand command = std::move(queue.front());
      queue.pop_front();
      log.push_back(std::visit(Describe{}, command));
      std::optional<RecorderDone> done;
      if (const auto* c = std::get_if<display::SetPauseCommand>(&command)) pause = c->command;
      if (const auto* c = std::get_if<display::SetStatusTexts>(&command)) texts = c->texts;
      if (const auto* c = std::get_if<display::SetNextLabel>(&command)) next_label = c->text;
      if (std::holds_alternative<display::Close>(command)) closed = true;
      if (const auto* c = std::get_if<display::StartRecording>(&command)) {
        done = RecorderDone{c->file, !start_fails};
      }
      if (const auto* c = std::get_if<display::StopRecording>(&command)) {
        done = RecorderDone{c->file, c->file != stop_fails_for};
      }
      if (const auto* c = std::get_if<display::StopRecorder>(&command)) {
        done = RecorderDone{c->file, true};
      }
      if (done) {
        DisplayCommands answer = sequencer_.OnRecorderDone(*done);
        queue.insert(queue.begin(), std::make_move_iterator(answer.begin()),
                     std::make_move_iterator(answer.end()));
      }
    }
  }

  void Tick() { Run(sequencer_.OnTick(pause)); }

 private:
  ItemSequencer& sequencer_;
};

TRowItem Row(int item, int sub, int index, int type, int time, std::string file) {
  TRowItem row;
  row.item_id = item;
  row.sub_item_id = sub;
  row.play_index = index;
  row.file_type = type;
  row.play_time = time;
  row.file_path = std::move(file);
  return row;
}

// One script line: an event, then every command the display got from it (in order).
struct Step {
  std::string event;  // "tick", "tick*N", "sound end", "video end", "level N", "next",
                      // "command TEXT" (the proctor's pause command), "open", "close"
  std::vector<std::string> expected;
};

struct Case {
  std::string name;
  std::vector<TRowItem> rows;
  bool replay = false;
  std::vector<Step> script;
  std::string result;  // expected recording result text at the end (when not empty)
};

void Fire(ItemSequencer& sequencer, DisplayLog& display, const std::string& event) {
  if (event == "tick") {
    display.Tick();
  } else if (event.rfind("tick*", 0) == 0) {
    for (int i = std::stoi(event.substr(5)); i > 0; --i) display.Tick();
  } else if (event == "sound end") {
    display.Run(sequencer.OnSoundEnded());
  } else if (event == "video end") {
    display.Run(sequencer.OnVideoEnded());
  } else if (event.rfind("level ", 0) == 0) {
    sequencer.OnLevel(std::stoi(event.substr(6)));
  } else if (event == "next") {
    display.Run(sequencer.OnNextLabelClick());
  } else if (event == "open") {
    display.Run(sequencer.Open());
  } else if (event == "close") {
    display.Run(sequencer.OnClose());
  } else if (event == "finish") {
    sequencer.Finish();
  } else if (event.rfind("command ", 0) == 0) {
    display.pause = event.substr(8);
  } else {
    FAIL() << "unknown event " << event;
  }
}

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  ItemSequencer sequencer(c.rows, c.replay);
  DisplayLog display(sequencer);
  for (const Step& step : c.script) {
    SCOPED_TRACE(step.event);
    display.log.clear();
    Fire(sequencer, display, step.event);
    EXPECT_EQ(display.log, step.expected);
  }
  if (!c.result.empty()) {
    EXPECT_EQ(display.texts.result, c.result);
  }
}

using Lines = std::vector<std::string>;

Lines Cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Every tick starts with the window raised; a tick that starts the next step also undoes the
// last step's look and hides the timer.
Lines NewStep(const Lines& rest) { return Cat({{"raise", "normal look", "timer off"}, rest}); }
Lines Raises(int ticks) { return Lines(static_cast<std::size_t>(ticks), "raise"); }
const Lines kClose = {"pause command ''", "close"};

// The ticks of a countdown from `from` down to `to` of `maximum` seconds.
Lines Countdowns(int from, int to, int maximum) {
  Lines out;
  for (int n = from; n >= to; --n) {
    out.push_back("raise");
    out.push_back("countdown " + std::to_string(n) + " " + std::to_string(maximum - n) + "/" +
                  std::to_string(maximum));
  }
  return out;
}

TRowItem Described(TRowItem row, std::string section, std::string hint) {
  row.play_desc = std::move(section);
  row.play_hint = std::move(hint);
  return row;
}

TEST(ItemSequencerTest, StepsFollowTheTable) {
  const Case cases[] = {
      {"sound with an open-ended recording records while the sound plays, plus one tick",
       {Described(Row(1, 2, 1, kRowSound, 0, "q.mp3"), "Part A", "listen"),
        Described(Row(1, 2, 1, kRowRecord, 0, "a12.wav"), "", "answer now")},
       false,
       {{"tick", NewStep({"section 'Part A'", "hint 'listen'", "texts 'Part A' 'listen' ''",
                          "sound q.mp3", "hint 'answer now'", "texts 'Part A' 'answer now' ''",
                          "recording look", "record a12.wav"})},
        {"tick*3", Raises(3)},
        {"level 9", {}},
        {"sound end", {}},
        {"tick",
         {"raise", "stop a12.wav", "ended a12.wav",
          "texts 'Part A' 'answer now' '第 1 大题 第 2 问 已录音'", "close sound"}},
        {"tick", NewStep({})},  // the table has ended: finished
        {"tick", kClose}},
       "第 1 大题 第 2 问 已录音"},
      {"a 20-second recording starts at 20, shows 19 at the first tick, stops after 0",
       {Row(2, 1, 1, kRowSound, 0, "q.mp3"), Row(2, 1, 1, kRowRecord, 20, "a21.wav"),
        Row(3, 1, 1, kRowWait, 0, "")},
       false,
       {{"tick", NewStep({"hint ''", "texts '' '' ''", "sound q.mp3", "hint ''", "texts '' '' ''",
                          "recording look", "record a21.wav", "countdown 20 0/20", "timer on"})},
        {"sound end", {}},
        {"tick*20", Countdowns(19, 0, 20)},
        {"tick",
         {"raise", "timer off", "stop a21.wav", "ended a21.wav",
          "texts '' '' '第 2 大题 第 1 问 未作答'"}},
        // starts the wait of 0
        {"tick", NewStep({"hint ''", "texts '' '' '第 2 大题 第 1 问 未作答'"})},
        {"tick", NewStep({})},  // the wait has ended: table over
        {"tick", kClose}},
       "第 2 大题 第 1 问 未作答"},
      {"the recording step waits for the sound even when the countdown is over",
       {Row(1, 1, 1, kRowSound, 0, "q.mp3"), Row(1, 1, 1, kRowRecord, 2, "a.wav"),
        Row(1, 1, 2, kRowText, 0, "t.txt")},
       false,
       {{"tick", NewStep({"hint ''", "texts '' '' ''", "sound q.mp3", "hint ''", "texts '' '' ''",
                          "recording look", "record a.wav", "countdown 2 0/2", "timer on"})},
        {"tick*3", Cat({Countdowns(1, 0, 2),
                        {"raise", "timer off", "stop a.wav", "ended a.wav",
                         "texts '' '' '第 1 大题 第 1 问 未作答'"}})},
        {"tick*2", Raises(2)},
        {"sound end", {}},
        {"tick", NewStep({"hint ''", "texts '' '' '第 1 大题 第 1 问 未作答'", "text t.txt"})}},
       ""},
      {"a wait of 0 ends on the next tick",
       {Row(1, 1, 1, kRowWait, 0, ""), Row(1, 1, 2, kRowPicture, 0, "p.png")},
       false,
       {{"tick", NewStep({"hint ''", "texts '' '' ''"})},
        {"tick", NewStep({"hint ''", "texts '' '' ''", "picture p.png"})}},
       ""},
      {"done freezes the countdown until CONTINUE",
       {Row(1, 1, 1, kRowWait, 5, ""), Row(1, 1, 2, kRowClear, 0, "")},
       false,
       {{"tick", NewStep({"hint ''", "texts '' '' ''", "countdown 5 0/5", "timer on"})},
        {"tick", Countdowns(4, 4, 5)},
        {"command PAUSE", {}},
        {"tick", {"raise", "pause", "paused line", "pause command 'done'"}},
        {"tick*5", Raises(5)},
        {"command CONTINUE", {}},
        {"tick", {"raise", "resume", "no paused line", "pause command ''", "countdown 3 2/5"}}},
       ""},
      {"lower-case commands pause and continue too",
       {Row(1, 1, 1, kRowWait, 5, "")},
       false,
       {{"tick", NewStep({"hint ''", "texts '' '' ''", "countdown 5 0/5", "timer on"})},
        {"command pause", {}},
        {"tick", {"raise", "pause", "paused line", "pause command 'done'"}},
        {"command continue", {}},
        {"tick", {"raise", "resume", "no paused line", "pause command ''", "countdown 4 1/5"}}},
       ""},
      {"a table of one row runs once",
       {Row(1, 1, 1, kRowSound, 0, "only.mp3")},
       false,
       {{"tick", NewStep({"hint ''", "texts '' '' ''", "sound only.mp3"})},
        {"sound end", {}},
        {"tick", NewStep({})},
        {"tick", kClose},
        {"tick", kClose}},
       ""},
      {"video: progress while it plays, muted by PlayFlag",
       {[] {
          TRowItem v = Row(1, 1, 1, kRowVideo, 0, "v.mp4");
          v.play_flag = 1;
          return v;
        }(),
        Row(1, 1, 2, kRowLock, 0, ""), Row(1, 1, 3, kRowUnlock, 0, ""),
        Row(1, 1, 4, kRowHtml, 0, "7.htm"), Row(1, 1, 5, kRowSubmitHtml, 0, "")},
       false,
       {{"tick",
         NewStep({"hint ''", "texts '' '' ''", "video v.mp4 muted", "video progress", "timer on"})},
        {"tick*2", {"raise", "video progress", "raise", "video progress"}},
        {"video end", {"timer off"}},
        {"tick", NewStep({"hint ''", "texts '' '' ''", "lock"})},
        {"tick", NewStep({"hint ''", "texts '' '' ''", "unlock"})},
        {"tick", NewStep({"hint ''", "texts '' '' ''", "html 7.htm"})},
        {"tick", NewStep({"hint ''", "texts '' '' ''", "submit"})},
        {"tick", NewStep({})},
        {"tick", kClose}},
       ""},
      {"a missing sound never ends its row",
       {Row(1, 1, 1, kRowSound, 0, "missing.mp3"), Row(1, 1, 2, kRowText, 0, "t.txt")},
       false,
       {{"tick", NewStep({"hint ''", "texts '' '' ''", "sound missing.mp3"})},
        {"tick*5", Raises(5)}},
       ""},
      {"an open-ended recording alone stops at the next label and then holds its step",
       {Row(1, 1, 1, kRowRecord, 0, "a.wav"), Row(1, 1, 2, kRowWait, 0, "")},
       false,
       {{"tick", NewStep({"hint ''", "texts '' '' ''", "recording look", "record a.wav"})},
        {"tick*3", Raises(3)},
        {"level 3", {}},
        {"next", {"stop a.wav", "ended a.wav", "texts '' '' '第 1 大题 第 1 问 未作答'"}},
        {"tick*2", Raises(2)}},
       "第 1 大题 第 1 问 未作答"},
      {"two recordings of one step: the second stops the recorder of the first, blamed on it",
       {Row(1, 1, 1, kRowRecord, 0, "a.wav"), Row(1, 1, 1, kRowRecord, 3, "b.wav"),
        Row(1, 1, 2, kRowText, 0, "t.txt")},
       false,
       {{"tick", NewStep({"hint ''", "texts '' '' ''", "recording look", "record a.wav", "hint ''",
                          "texts '' '' ''", "recording look", "stop recorder a.wav", "record b.wav",
                          "countdown 3 0/3", "timer on"})},
        {"level 7", {}},
        {"tick*4", Cat({Countdowns(2, 0, 3),
                        {"raise", "timer off", "stop b.wav", "ended b.wav",
                         "texts '' '' '第 1 大题 第 1 问 已录音'"}})},
        // the open-ended first recording has gone, so the step ends with its sibling
        {"tick", {"raise", "close sound"}},
        {"tick", NewStep({"hint ''", "texts '' '' '第 1 大题 第 1 问 已录音'", "text t.txt"})}},
       "第 1 大题 第 1 问 已录音"},
      {"the next label ends a wait's countdown at the next tick",
       {Row(1, 1, 1, kRowWait, 30, ""), Row(1, 1, 2, kRowPicture, 0, "p.png")},
       false,
       {{"tick", NewStep({"hint ''", "texts '' '' ''", "countdown 30 0/30", "timer on"})},
        {"next", {}},
        {"tick", {"raise", "timer off"}},
        {"tick", NewStep({"hint ''", "texts '' '' ''", "picture p.png"})}},
       ""},
      {"replay: the next label first, every row a sound with its own label",
       {Row(1, 1, 1, kRowRecord, 10, "a1.wav"), Row(1, 2, 1, kRowRecord, 10, "a2.wav")},
       true,
       {{"open", {"next '播放下一项-->'"}},
        {"tick", NewStep({"next '当前播放第0个答案'", "next '当前播放第1个答案'",
                          "hint '播放录音...'", "texts '' '' ''", "sound a1.wav"})},
        {"next", {"close sound"}},
        {"tick", NewStep({"hint '播放录音...'", "texts '' '' ''", "sound a2.wav"})},
        {"sound end", {}},
        {"tick", NewStep({})},
        {"tick", kClose}},
       ""},
      {"the server's exit: the running recording is stopped and kept, then the window closes",
       {Row(1, 1, 1, kRowRecord, 30, "sub\\a1.wav"), Row(1, 2, 1, kRowRecord, 30, "a2.wav")},
       false,
       {{"tick", NewStep({"hint ''", "texts '' '' ''", "recording look", "record sub\\a1.wav",
                          "countdown 30 0/30", "timer on"})},
        {"finish", {}},
        {"close",
         {"stop sub\\a1.wav", "ended sub\\a1.wav", "texts '' '' '第 1 大题 第 1 问 未作答'"}},
        {"tick", kClose},
        {"close", {}}},
       "第 1 大题 第 1 问 未作答"},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(ItemSequencerTest, ReplayPlaysEveryRecordingOnceInOrder) {
  const std::vector<TRowItem> rows = {Row(1, 1, 1, kRowRecord, 10, "a1.wav"),
                                      Row(1, 2, 1, kRowRecord, 10, "a2.wav"),
                                      Row(2, 1, 1, kRowRecord, 0, "a3.wav")};
  ItemSequencer sequencer(rows, true);
  DisplayLog display(sequencer);
  display.Run(sequencer.Open());
  EXPECT_EQ(display.next_label, "播放下一项-->");
  std::vector<std::string> played;
  std::vector<std::string> labels;
  for (int i = 0; i < 20 && !display.closed; ++i) {
    display.log.clear();
    display.Tick();
    for (const auto& line : display.log) {
      if (line.rfind("sound ", 0) == 0) {
        played.push_back(line.substr(6));
        labels.push_back(display.next_label);
      }
      EXPECT_EQ(line.rfind("record", 0), std::string::npos) << line;
      EXPECT_EQ(line.rfind("recording look", 0), std::string::npos) << line;
    }
    display.Run(sequencer.OnSoundEnded());
  }
  EXPECT_TRUE(display.closed);
  EXPECT_EQ(played, (std::vector<std::string>{"a1.wav", "a2.wav", "a3.wav"}));
  EXPECT_EQ(labels, (std::vector<std::string>{"当前播放第1个答案", "当前播放第2个答案",
                                              "当前播放第2个答案"}));
  EXPECT_TRUE(display.texts.hint.empty());
  EXPECT_TRUE(sequencer.RecordedFiles().empty());
}

TEST(ItemSequencerTest, RecordedFilesKeepTheNameWithoutItsFolder) {
  ItemSequencer sequencer(
      {Row(1, 1, 1, kRowRecord, 30, "sub\\a1.wav"), Row(1, 2, 1, kRowRecord, 30, "a2.wav")}, false);
  DisplayLog display(sequencer);
  display.Tick();
  EXPECT_EQ(sequencer.RecordedFiles(), std::vector<std::string>{"a1.wav"});
  EXPECT_TRUE(sequencer.Recording());
}

// A recording that fails (the disk filled) says so in the result text, and the walk goes on
// to the next answers instead of stopping the exam.
TEST(ItemSequencerTest, AFailedRecordingDoesNotStopTheWalk) {
  ItemSequencer sequencer(
      {Row(1, 1, 1, kRowRecord, 1, "a1.wav"), Row(1, 2, 1, kRowRecord, 1, "a2.wav"),
       Row(1, 3, 1, kRowRecord, 1, "a3.wav")},
      false);
  DisplayLog display(sequencer);
  display.stop_fails_for = "a1.wav";
  std::vector<std::string> results;
  std::vector<std::string> ended;
  for (int tick = 0; tick < 12 && !display.closed; ++tick) {
    if (tick == 6) display.start_fails = true;  // a3 cannot even start
    display.log.clear();
    display.Tick();
    for (const auto& line : display.log) {
      if (line.rfind("ended ", 0) == 0) ended.push_back(line.substr(6));
    }
    if (results.empty() || results.back() != display.texts.result) {
      results.push_back(display.texts.result);
    }
  }
  EXPECT_TRUE(display.closed);
  EXPECT_EQ(results,
            (std::vector<std::string>{"", "第 1 大题 第 1 问 录音失败", "第 1 大题 第 2 问 未作答",
                                      "第 1 大题 第 3 问 录音失败"}));
  EXPECT_EQ(sequencer.RecordedFiles(), (std::vector<std::string>{"a1.wav", "a2.wav", "a3.wav"}));
  // Only the recording that was made whole is handed on; a3 never ran, nothing stops it.
  EXPECT_EQ(ended, std::vector<std::string>{"a2.wav"});
}

// An answer for a command never given (a late one from an older recorder) changes nothing.
TEST(ItemSequencerTest, AStrayRecorderAnswerIsIgnored) {
  ItemSequencer sequencer({Row(1, 1, 1, kRowRecord, 5, "a1.wav")}, false);
  DisplayLog display(sequencer);
  display.Tick();
  EXPECT_TRUE(sequencer.OnRecorderDone({"other.wav", false}).empty());
  EXPECT_TRUE(sequencer.Recording());
  EXPECT_EQ(sequencer.Texts().result, "");
}

TEST(ItemSequencerTest, ReadsTheItemTableWithItsFilter) {
  DataPacket items(
      {StringField("ItemID", 10), StringField("SubItemID", 10), StringField("PlayIndex", 10),
       StringField("FileType", 10), StringField("PlayTime", 10), StringField("FilePath", 100)},
      {});
  items.AppendRow({{"ItemID", "1"},
                   {"SubItemID", "2"},
                   {"PlayIndex", "3"},
                   {"FileType", "0"},
                   {"PlayTime", " 15 "},
                   {"FilePath", "a.wav"}});
  items.AppendRow({{"ItemID", "1"},
                   {"SubItemID", "2"},
                   {"PlayIndex", "4"},
                   {"FileType", "3"},
                   {"PlayTime", "x"},
                   {"FilePath", "q.mp3"}});
  auto rows = ReadRowItems(items);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].play_time, 15);
  EXPECT_EQ(rows[1].play_time, -1);
  EXPECT_EQ(rows[1].play_index, 4);
  EXPECT_EQ(rows[1].file_path, "q.mp3");
  items.SetFilter("FileType=0");
  rows = ReadRowItems(items);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_path, "a.wav");
}

TEST(AnswerListTest, ARealAnswerIsNeverReplaced) {
  DataPacket answers = EmptyAnswerListTable();
  // Group q1 answered B (of A, B, C), group q2 left open.
  const std::vector<RadioAnswer> first = {
      {"q1", "."}, {"q1", "B"}, {"q1", "."}, {"q2", "."}, {"q2", "."}};
  ApplyRadioAnswers(answers, "7.htm", first);
  EXPECT_EQ(AnswerListText(answers), "B;.;");
  // Changed to C and q2 answered A: q1 stays B, q2 takes A.
  ApplyRadioAnswers(answers, "7.HTM",
                    {{"Q1", "."}, {"q1", "."}, {"q1", "C"}, {"q2", "A"}, {"q2", "."}});
  EXPECT_EQ(AnswerListText(answers), "B;A;");
  // Another page adds its own rows with the next index.
  ApplyRadioAnswers(answers, "8.htm", {{"q1", "D"}});
  ASSERT_EQ(answers.RowCount(), 3u);
  EXPECT_EQ(answers.GetString(2, "index"), "3");
  EXPECT_EQ(answers.GetString(2, "filename"), "8.htm");
  EXPECT_EQ(AnswerListText(answers), "B;A;D;");
}

}  // namespace
}  // namespace lumora::booth
