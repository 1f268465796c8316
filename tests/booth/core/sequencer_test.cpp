// The item sequencer against a display that writes down what it is told, one tick at a time.
#include <gtest/gtest.h>

#include "lumora/booth/answer_list.h"
#include "lumora/booth/item_sequencer.h"
#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"

namespace lumora::booth {
namespace {

class LogDisplay : public ItemDisplay {
 public:
  std::vector<std::string> log;
  std::string pause;
  StatusTexts texts;
  std::string next_label;
  bool closed = false;
  bool start_fails = false;
  std::string stop_fails_for;  // the recording whose stop reports an error

  void Raise() override {}
  std::string PauseCommand() override { return pause; }
  void SetPauseCommand(std::string command) override { pause = std::move(command); }
  void PausePlayers() override { log.push_back("pause"); }
  void ResumePlayers() override { log.push_back("resume"); }
  void ShowPaused(bool paused) override { log.push_back(paused ? "paused line" : "no paused line"); }
  void ShowVideoProgress() override { log.push_back("video progress"); }
  void ShowCountdown(int maximum, int position, int remaining) override {
    log.push_back("countdown " + std::to_string(remaining) + " " + std::to_string(position) +
                  "/" + std::to_string(maximum));
  }
  void SetTimerVisible(bool) override {}
  void ShowNormalLook() override {}
  void ShowRecordingLook() override {}
  void SetSectionLabel(std::string_view) override {}
  void SetHintLabel(std::string_view) override {}
  void SetNextLabel(std::string_view text) override { next_label = text; }
  void SetStatusTexts(const StatusTexts& t) override { texts = t; }
  bool StartRecording(const std::string& file) override {
    log.push_back("record " + file);
    return !start_fails;
  }
  bool StopRecording(const std::string& file) override {
    log.push_back("stop " + file);
    return file != stop_fails_for;
  }
  bool StopRecorder() override {
    log.push_back("stop recorder");
    return true;
  }
  void ShowText(const std::string& file) override { log.push_back("text " + file); }
  void ShowPicture(const std::string& file) override { log.push_back("picture " + file); }
  void PlaySound(const std::string& file) override { log.push_back("sound " + file); }
  void CloseSoundPlayer() override { log.push_back("close sound"); }
  void PlayVideo(const std::string& file, bool muted) override {
    log.push_back("video " + file + (muted ? " muted" : ""));
  }
  void StopVideo() override { log.push_back("stop video"); }
  void ClearDisplay() override { log.push_back("clear"); }
  void ShowHtml(const std::string& file) override { log.push_back("html " + file); }
  void SubmitHtml() override { log.push_back("submit"); }
  void LockInput() override { log.push_back("lock"); }
  void UnlockInput() override { log.push_back("unlock"); }
  void Close() override {
    log.push_back("close");
    closed = true;
  }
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

// One script line: an event, then what the display must have been told by it (in order).
struct Step {
  std::string event;  // "tick", "tick*N", "sound end", "video end", "level N", "next", "pause"...
  std::vector<std::string> expected;
};

struct Case {
  std::string name;
  std::vector<TRowItem> rows;
  bool replay = false;
  std::vector<Step> script;
  std::string result;  // expected recording result text at the end (when not empty)
};

void Fire(ItemSequencer& sequencer, LogDisplay& display, const std::string& event) {
  if (event == "tick") {
    sequencer.OnTick();
  } else if (event.rfind("tick*", 0) == 0) {
    for (int i = std::stoi(event.substr(5)); i > 0; --i) sequencer.OnTick();
  } else if (event == "sound end") {
    sequencer.OnSoundEnded();
  } else if (event == "video end") {
    sequencer.OnVideoEnded();
  } else if (event.rfind("level ", 0) == 0) {
    sequencer.OnLevel(std::stoi(event.substr(6)));
  } else if (event == "next") {
    sequencer.OnNextLabelClick();
  } else if (event.rfind("command ", 0) == 0) {
    display.pause = event.substr(8);
  } else {
    FAIL() << "unknown event " << event;
  }
}

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  LogDisplay display;
  ItemSequencer sequencer(c.rows, c.replay, display);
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

std::vector<std::string> Countdowns(int from, int to, int maximum) {
  std::vector<std::string> out;
  for (int n = from; n >= to; --n) {
    out.push_back("countdown " + std::to_string(n) + " " + std::to_string(maximum - n) + "/" +
                  std::to_string(maximum));
  }
  return out;
}

TEST(ItemSequencerTest, StepsFollowTheTable) {
  const Case cases[] = {
      {"sound with an open-ended recording records while the sound plays, plus one tick",
       {Row(1, 2, 1, kRowSound, 0, "q.mp3"), Row(1, 2, 1, kRowRecord, 0, "a12.wav")},
       false,
       {{"tick", {"sound q.mp3", "record a12.wav"}},
        {"tick*3", {}},
        {"level 9", {}},
        {"sound end", {}},
        {"tick", {"stop a12.wav", "close sound"}},
        {"tick", {}},  // the table has ended: finished
        {"tick", {"close"}}},
       "第 1 大题 第 2 问 已录音"},
      {"a 20-second recording starts at 20, shows 19 at the first tick, stops after 0",
       {Row(2, 1, 1, kRowSound, 0, "q.mp3"), Row(2, 1, 1, kRowRecord, 20, "a21.wav"),
        Row(3, 1, 1, kRowWait, 0, "")},
       false,
       [] {
         std::vector<Step> s{{"tick", {"sound q.mp3", "record a21.wav", "countdown 20 0/20"}},
                             {"sound end", {}},
                             {"tick*20", Countdowns(19, 0, 20)},
                             {"tick", {"stop a21.wav"}},
                             {"tick", {}},  // starts the wait of 0
                             {"tick", {}},  // the wait has ended: table over
                             {"tick", {"close"}}};
         return s;
       }(),
       "第 2 大题 第 1 问 未作答"},
      {"the recording step waits for the sound even when the countdown is over",
       {Row(1, 1, 1, kRowSound, 0, "q.mp3"), Row(1, 1, 1, kRowRecord, 2, "a.wav"),
        Row(1, 1, 2, kRowText, 0, "t.txt")},
       false,
       {{"tick", {"sound q.mp3", "record a.wav", "countdown 2 0/2"}},
        {"tick*3", {"countdown 1 1/2", "countdown 0 2/2", "stop a.wav"}},
        {"tick*2", {}},
        {"sound end", {}},
        {"tick", {"text t.txt"}}},
       ""},
      {"a wait of 0 ends on the next tick",
       {Row(1, 1, 1, kRowWait, 0, ""), Row(1, 1, 2, kRowPicture, 0, "p.png")},
       false,
       {{"tick", {}}, {"tick", {"picture p.png"}}},
       ""},
      {"done freezes the countdown until CONTINUE",
       {Row(1, 1, 1, kRowWait, 5, ""), Row(1, 1, 2, kRowClear, 0, "")},
       false,
       {{"tick", {"countdown 5 0/5"}},
        {"tick", {"countdown 4 1/5"}},
        {"command PAUSE", {}},
        {"tick", {"pause", "paused line"}},
        {"tick*5", {}},
        {"command CONTINUE", {}},
        {"tick", {"resume", "no paused line", "countdown 3 2/5"}}},
       ""},
      {"lower-case commands pause and continue too",
       {Row(1, 1, 1, kRowWait, 5, "")},
       false,
       {{"tick", {"countdown 5 0/5"}}, {"command pause", {}}, {"tick", {"pause", "paused line"}},
        {"command continue", {}}, {"tick", {"resume", "no paused line", "countdown 4 1/5"}}},
       ""},
      {"a table of one row runs once",
       {Row(1, 1, 1, kRowSound, 0, "only.mp3")},
       false,
       {{"tick", {"sound only.mp3"}}, {"sound end", {}}, {"tick", {}}, {"tick", {"close"}},
        {"tick", {"close"}}},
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
       {{"tick", {"video v.mp4 muted", "video progress"}},
        {"tick*2", {"video progress", "video progress"}},
        {"video end", {}},
        {"tick", {"lock"}},
        {"tick", {"unlock"}},
        {"tick", {"html 7.htm"}},
        {"tick", {"submit"}},
        {"tick", {}},
        {"tick", {"close"}}},
       ""},
      {"a missing sound never ends its row",
       {Row(1, 1, 1, kRowSound, 0, "missing.mp3"), Row(1, 1, 2, kRowText, 0, "t.txt")},
       false,
       {{"tick", {"sound missing.mp3"}}, {"tick*5", {}}},
       ""},
      {"an open-ended recording after an open-ended one stops the recorder first",
       {Row(1, 1, 1, kRowRecord, 0, "a.wav"), Row(1, 1, 2, kRowWait, 0, "")},
       false,
       {{"tick", {"record a.wav"}}, {"tick*3", {}}},
       ""},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(ItemSequencerTest, ReplayPlaysEveryRecordingOnceInOrder) {
  const std::vector<TRowItem> rows = {Row(1, 1, 1, kRowRecord, 10, "a1.wav"),
                                      Row(1, 2, 1, kRowRecord, 10, "a2.wav"),
                                      Row(2, 1, 1, kRowRecord, 0, "a3.wav")};
  LogDisplay display;
  ItemSequencer sequencer(rows, true, display);
  EXPECT_EQ(display.next_label, "");
  sequencer.Open();
  EXPECT_EQ(display.next_label, "播放下一项-->");
  std::vector<std::string> played;
  std::vector<std::string> labels;
  for (int i = 0; i < 20 && !display.closed; ++i) {
    display.log.clear();
    sequencer.OnTick();
    for (const auto& line : display.log) {
      if (line.rfind("sound ", 0) == 0) {
        played.push_back(line.substr(6));
        labels.push_back(display.next_label);
      }
      EXPECT_EQ(line.rfind("record", 0), std::string::npos) << line;
    }
    sequencer.OnSoundEnded();
  }
  EXPECT_TRUE(display.closed);
  EXPECT_EQ(played, (std::vector<std::string>{"a1.wav", "a2.wav", "a3.wav"}));
  EXPECT_EQ(labels, (std::vector<std::string>{"当前播放第1个答案", "当前播放第2个答案",
                                              "当前播放第2个答案"}));
  EXPECT_TRUE(display.texts.hint.empty());
  EXPECT_TRUE(sequencer.RecordedFiles().empty());
}

TEST(ItemSequencerTest, NextLabelEndsTheRunningReplayItem) {
  LogDisplay display;
  ItemSequencer sequencer({Row(1, 1, 1, kRowRecord, 10, "a1.wav"),
                           Row(1, 2, 1, kRowRecord, 10, "a2.wav")},
                          true, display);
  sequencer.OnTick();
  display.log.clear();
  sequencer.OnNextLabelClick();
  sequencer.OnTick();
  EXPECT_EQ(display.log, (std::vector<std::string>{"close sound", "sound a2.wav"}));
}

TEST(ItemSequencerTest, RecordedFilesAndExitFromTheServer) {
  LogDisplay display;
  ItemSequencer sequencer({Row(1, 1, 1, kRowRecord, 30, "sub\\a1.wav"),
                           Row(1, 2, 1, kRowRecord, 30, "a2.wav")},
                          false, display);
  sequencer.OnTick();
  EXPECT_EQ(sequencer.RecordedFiles(), std::vector<std::string>{"a1.wav"});
  EXPECT_TRUE(sequencer.Recording());
  sequencer.Finish();
  display.log.clear();
  sequencer.OnClose();
  sequencer.OnTick();
  EXPECT_EQ(display.log, (std::vector<std::string>{"stop sub\\a1.wav", "close"}));
  EXPECT_EQ(display.texts.result, "第 1 大题 第 1 问 未作答");
}

// A recording that fails (the disk filled) says so in the result text, and the walk goes on
// to the next answers instead of stopping the exam.
TEST(ItemSequencerTest, AFailedRecordingDoesNotStopTheWalk) {
  LogDisplay display;
  display.stop_fails_for = "a1.wav";
  ItemSequencer sequencer({Row(1, 1, 1, kRowRecord, 1, "a1.wav"),
                           Row(1, 2, 1, kRowRecord, 1, "a2.wav"),
                           Row(1, 3, 1, kRowRecord, 1, "a3.wav")},
                          false, display);
  std::vector<std::string> results;
  for (int tick = 0; tick < 12 && !display.closed; ++tick) {
    if (tick == 6) display.start_fails = true;  // a3 cannot even start
    sequencer.OnTick();
    if (results.empty() || results.back() != display.texts.result) {
      results.push_back(display.texts.result);
    }
  }
  EXPECT_TRUE(display.closed);
  EXPECT_EQ(results, (std::vector<std::string>{"", "第 1 大题 第 1 问 录音失败",
                                               "第 1 大题 第 2 问 未作答",
                                               "第 1 大题 第 3 问 录音失败"}));
  EXPECT_EQ(sequencer.RecordedFiles(), (std::vector<std::string>{"a1.wav", "a2.wav", "a3.wav"}));
}

TEST(ItemSequencerTest, ReadsTheItemTableWithItsFilter) {
  DataPacket items({StringField("ItemID", 10), StringField("SubItemID", 10),
                    StringField("PlayIndex", 10), StringField("FileType", 10),
                    StringField("PlayTime", 10), StringField("FilePath", 100)},
                   {});
  items.AppendRow({{"ItemID", "1"}, {"SubItemID", "2"}, {"PlayIndex", "3"}, {"FileType", "0"},
                   {"PlayTime", " 15 "}, {"FilePath", "a.wav"}});
  items.AppendRow({{"ItemID", "1"}, {"SubItemID", "2"}, {"PlayIndex", "4"}, {"FileType", "3"},
                   {"PlayTime", "x"}, {"FilePath", "q.mp3"}});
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
  const std::vector<RadioAnswer> first = {{"q1", "."}, {"q1", "B"}, {"q1", "."},
                                          {"q2", "."}, {"q2", "."}};
  ApplyRadioAnswers(answers, "7.htm", first);
  EXPECT_EQ(AnswerListText(answers), "B;.;");
  // Changed to C and q2 answered A: q1 stays B, q2 takes A.
  ApplyRadioAnswers(answers, "7.HTM", {{"Q1", "."}, {"q1", "."}, {"q1", "C"},
                                       {"q2", "A"}, {"q2", "."}});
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
