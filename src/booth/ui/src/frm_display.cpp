/*
 * Shows the exam on a full-screen window and starts and ends that window for the core. Once a
 * second the timer passes the shared pause command to sequencer_, which walks the rows and answers
 * with DisplayCommands; Execute runs these through the Do overloads, and recorder results go back
 * to sequencer_ before the remaining commands run. The ends of sounds and videos drive the walk in
 * the same way. Closing goes through FinishClose, whose work is done once whether the walk closes
 * the window or it is deleted. QtExamRunner builds the window, keeps one at a time and hands on
 * the recorded files when it finishes.
 */
#include "lumora/booth/ui/frm_display.h"

#include <QAudioOutput>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMediaPlayer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QUrl>
#include <QVideoWidget>
#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>

#include "lumora/audio/wave_form_image.h"
#include "lumora/booth/ui/answer_page.h"
#ifdef LUMORA_BOOTH_WEB
#include <QPointer>
#endif
#include "lumora/booth/ui/art.h"
#include "lumora/common/text_codec.h"

namespace lumora::booth::ui {

namespace fs = std::filesystem;

namespace {

// Length of one step of the exam; StartTimerForNextTick keeps the ticks on multiples of it.
constexpr std::chrono::milliseconds kTick{1000};
// The colours are numbers in the form DelphiColor takes, so they must go through it and not
// straight into QColor.
constexpr int kGaugeColour = 5381642;
constexpr int kRecordingGaugeColour = 204;
constexpr int kEvenRowColour = 13495772;
// Shown while the proctor holds the exam.
constexpr const char* kPausedText = "监考老师已暂停考试，请等待考试继续。";

// Passes the length along, so the text needs no terminating null and may contain one.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Item files come in the test's code page (GBK) or already as UTF-8.
QString FileText(const std::string& bytes) {
  // UTF-8 is tried first because its byte patterns are strict, and GBK text seldom fits them. GBK
  // stores 中 as D6 D0: D6 would open a two-byte UTF-8 character, but D0 cannot continue it, so the
  // file goes to GbkToUtf8. Plain ASCII passes the first test and reads the same either way.
  if (IsValidUtf8(bytes)) return Q(bytes);
  try {
    return Q(GbkToUtf8(bytes));
  } catch (const std::exception&) {
    // Latin-1 gives one character for each byte and cannot fail, so a damaged file still shows
    // something.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
}

void SetGaugeColour(QProgressBar* gauge, int delphi_colour) {
  gauge->setStyleSheet(QString("QProgressBar::chunk { background-color: %1; }")
                           .arg(DelphiColor(delphi_colour).name()));
}

}  // namespace

// sequencer_ is built from context_.replay, the member and not the moved-from parameter, so
// context_ has to be declared before sequencer_ in the class. The waveform's 80 and 127 match the
// size of wave_image_.
TfrmDisplay::TfrmDisplay(DisplayContext context, std::vector<TRowItem> rows, QWidget* parent)
    : QDialog(parent),
      context_(std::move(context)),
      sequencer_(std::move(rows), context_.replay),
      waveform_(80, 127) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setWindowTitle("考试");
  BuildControls();
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &TfrmDisplay::TimerTimer);
  // Comes after BuildControls because the opening commands act on the widgets. The ticks start
  // later, in showEvent.
  Execute(sequencer_.Open());
}

// Covers a window deleted without a Close command, as CloseRunning does; after a normal close
// FinishClose returns at once.
TfrmDisplay::~TfrmDisplay() { FinishClose(); }

// Creates the widgets and players and brings them to the idle look. The players' signals are
// connected here, so the end of a sound or video reaches sequencer_ without waiting for a tick.
void TfrmDisplay::BuildControls() {
  panel_ = new QWidget(this);
  background_ = new QLabel(panel_);
  background_->setScaledContents(true);
  background_->setPixmap(PanelBackground("英语听说考试"));

  photo_ = new QLabel(panel_);
  photo_->setScaledContents(true);
  QString photo;
  try {
    if (!context_.session.photo.empty()) {
      photo = Q(context_.session.Local(context_.session.photo).string());
    }
  } catch (const std::exception&) {
    // An unusable photo path leaves the built-in picture.
  }
  photo_->setPixmap(CandidatePhoto(photo, 127, 135));
  name_label_ = new QLabel(panel_);
  number_label_ = new QLabel(panel_);
  section_label_ = new QLabel(panel_);
  QFont big = section_label_->font();
  big.setPointSize(14);
  big.setBold(true);
  section_label_->setFont(big);
  section_label_->setWordWrap(true);
  hint_label_ = new QLabel(panel_);
  hint_label_->setWordWrap(true);
  time_label_ = new QLabel(panel_);
  next_label_ = new QLabel(panel_);
  next_label_->setVisible(false);
  next_label_->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so eventFilter picks up the mouse events.
  next_label_->installEventFilter(this);

  paused_label_ = new QLabel(kPausedText, panel_);
  paused_label_->setObjectName("lblPaused");
  QFont paused_font = paused_label_->font();
  paused_font.setPointSize(18);
  paused_font.setBold(true);
  paused_label_->setFont(paused_font);
  paused_label_->setAlignment(Qt::AlignCenter);
  paused_label_->setStyleSheet(
      "color: #b00000; background-color: #fff4c0; border: 2px solid #b00000;");
  paused_label_->setVisible(false);

  normal_logo_ = new QLabel(panel_);
  normal_logo_->setPixmap(Logo(false));
  record_logo_ = new QLabel(panel_);
  record_logo_->setPixmap(Logo(true));
  record_button_ = new QLabel(panel_);
  record_button_->setPixmap(RecordButtonPicture());
  wave_image_ = new QLabel(panel_);
  wave_image_->setPixmap(QPixmap::fromImage(audio::WaveFormImage(waveform_)));

  gauge_ = new QProgressBar(panel_);
  gauge_->setTextVisible(false);
  level_meter_ = new QProgressBar(panel_);
  level_meter_->setOrientation(Qt::Vertical);
  level_meter_->setRange(0, 100);
  level_meter_->setTextVisible(false);

  text_list_ = new QListWidget(panel_);
  text_list_->setSelectionMode(QAbstractItemView::NoSelection);
  text_list_->setFocusPolicy(Qt::NoFocus);
  picture_area_ = new QScrollArea(panel_);
  picture_area_->setAlignment(Qt::AlignCenter);
  picture_ = new QLabel;
  // The scroll area takes ownership of the label, which is why it is made without a parent.
  picture_area_->setWidget(picture_);
  video_panel_ = new QVideoWidget(panel_);
#ifdef LUMORA_BOOTH_WEB
  web_ = new AnswerPage(context_.temp_folder, panel_);
#endif

  sound_ = new QMediaPlayer(this);
  sound_out_ = new QAudioOutput(this);
  sound_->setAudioOutput(sound_out_);
  connect(sound_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
    if (s == QMediaPlayer::EndOfMedia) Execute(sequencer_.OnSoundEnded());
  });
  video_ = new QMediaPlayer(this);
  video_out_ = new QAudioOutput(this);
  video_->setAudioOutput(video_out_);
  video_->setVideoOutput(video_panel_);
  connect(video_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
    if (s == QMediaPlayer::EndOfMedia) VideoEnded();
  });
  // A video that cannot be played would hold the exam on its row for good: the cause is
  // logged and the row ends as if the video had played.
  connect(video_, &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error, const QString& text) {
            // StopVideo empties the source, so an error that arrives after the video was stopped
            // is ignored. This also keeps a second error for the same video from ending the
            // following row.
            if (video_->source().isEmpty()) return;
            context_.session.Log("video " + video_->source().toLocalFile().toStdString() + ": " +
                                 text.toStdString());
            VideoEnded();
          });

  ClearDisplay();
  ShowNormalLook();
  SetTimerVisible(false);  // until a row counts down
  PlaceControls();
}

// The fixed positions of the 800-pixel screen; larger screens keep them at the top left of
// the stretched panel.
void TfrmDisplay::PlaceControls() {
  // Labels that take turns share a place. The two logos have the same rectangle, with one visible
  // at a time.
  gauge_->setGeometry(225, 583, 450, 14);
  level_meter_->setGeometry(160, 298, 10, 80);
  record_button_->setGeometry(140, 544, 43, 43);
  normal_logo_->setGeometry(30, 454, 75, 137);
  record_logo_->setGeometry(30, 454, 75, 137);
  photo_->setGeometry(17, 58, 127, 135);
  name_label_->setGeometry(8, 252, 200, 24);
  number_label_->setGeometry(8, 215, 200, 24);
  hint_label_->setGeometry(225, 543, 360, 36);
  time_label_->setGeometry(600, 543, 180, 24);
  section_label_->setGeometry(225, 56, 560, 48);
  next_label_->setGeometry(600, 20, 190, 28);
  wave_image_->setGeometry(17, 298, 127, 80);
  paused_label_->setGeometry(225, 280, 560, 64);
  // The text, picture, video and answer page lie on top of each other here; the command that shows
  // one raises it above the others. The area ends at 538, just above the hint label at 543.
  const QRect content(225, 108, 560, 430);
  text_list_->setGeometry(content);
  picture_area_->setGeometry(content);
  video_panel_->setGeometry(content);
  if (web_) web_->setGeometry(content);
}

// The seconds are counted from the moment the window shows, so the time spent building it does not
// shorten the first row.
void TfrmDisplay::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  number_label_->setText(Q("准考证号: " + context_.session.ExamNumber()));
  name_label_->setText(Q("姓名: " + context_.session.name));
  next_tick_ = std::chrono::steady_clock::now() + kTick;
  timer_.start(kTick);
}

// Only the panel and its background follow the window size; the controls keep their fixed
// positions.
void TfrmDisplay::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  panel_->setGeometry(rect());
  background_->setGeometry(panel_->rect());
}

void TfrmDisplay::closeEvent(QCloseEvent* event) {
  // Only the walk (or the server) ends the exam; the window manager's close is refused.
  if (!closing_) {
    // An ignored close event leaves the window open. Do(Close) sets closing_ before it closes the
    // window, so its own close gets through.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TfrmDisplay::reject() {
  // Escape is not a way out of the exam; an exit from the server comes through Finish().
  if (closing_) QDialog::reject();
}

// The replay's next label: a click ends the running item; it grows under the mouse.
bool TfrmDisplay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == next_label_) {
    QFont font = next_label_->font();
    if (event->type() == QEvent::MouseButtonRelease) {
      // Acts on the release of the mouse button, and true keeps the label from handling the event
      // as well.
      Execute(sequencer_.OnNextLabelClick());
      return true;
    }
    if (event->type() == QEvent::Enter) {
      font.setUnderline(true);
      font.setPointSize(15);
      next_label_->setFont(font);
      next_label_->setStyleSheet(QString("color: %1").arg(DelphiColor(128).name()));
    } else if (event->type() == QEvent::Leave) {
      font.setUnderline(false);
      // Back to the size and colour that SetNextLabel gives.
      font.setPointSize(12);
      next_label_->setFont(font);
      next_label_->setStyleSheet(QString("color: %1").arg(DelphiColor(32768).name()));
    }
  }
  return QDialog::eventFilter(watched, event);
}

// An exception costs the rest of this tick only: it is logged, and the next tick is still
// scheduled.
void TfrmDisplay::TimerTimer() {
  try {
    Execute(sequencer_.OnTick(context_.session.shared.PauseCommand()));
  } catch (const std::exception& error) {
    context_.session.Log(error.what());
  }
  // The tick may have run a Close command; restarting the timer then would keep ticking a finished
  // exam.
  if (!closed_) StartTimerForNextTick();
}

// The timer is off while a tick runs and is started again at its end, for the next whole
// second after the first tick on the monotonic clock: what a tick spends (starting or stopping
// a recording takes a good part of a second) and the timer's own lateness come off the wait
// for the next tick instead of adding up over the exam. A tick held up for more than a second
// (a message box inside it) starts the seconds afresh rather than catching up in a burst.
void TfrmDisplay::StartTimerForNextTick() {
  // If the tick due at 10.0 s ends at 10.3, the next is due at 11.0 and the wait is 700 ms. If it
  // ends at 11.4, the 11.0 tick is 0.4 s late and fires at once, and the one after it is due at
  // 12.0. If it ends at 12.1, the delay has passed a full second, so the count restarts with a
  // tick at 13.1.
  const auto now = std::chrono::steady_clock::now();
  next_tick_ += kTick;
  if (now - next_tick_ >= kTick) next_tick_ = now + kTick;
  // The remainder is rounded up to whole milliseconds so that the timer is not set for a moment
  // before the tick is due. An overdue tick gives a negative wait, which becomes 0.
  timer_.start(std::max(std::chrono::milliseconds(0),
                        std::chrono::ceil<std::chrono::milliseconds>(next_tick_ - now)));
}

// The file name is appended as it is; no separator is added between the folder and the name.
fs::path TfrmDisplay::FullPath(const std::string& file) const {
  return context_.session.Local(context_.session.folders.TempFolder() + file);
}

// A recorder result is answered by sequencer_ at once, and its commands go in front of the waiting
// ones. With StartRecording, B queued and X as the answer, X runs before B, so B already sees the
// exam's reaction to a failed start.
void TfrmDisplay::Execute(DisplayCommands commands) {
  std::deque<DisplayCommand> queue(std::make_move_iterator(commands.begin()),
                                   std::make_move_iterator(commands.end()));
  while (!queue.empty()) {
    const DisplayCommand command = std::move(queue.front());
    queue.pop_front();
    // Only the recorder commands that have a result return a value; the others return nullopt and
    // the loop moves on.
    if (const std::optional<RecorderDone> done = Do(command)) {
      DisplayCommands answer = sequencer_.OnRecorderDone(*done);
      queue.insert(queue.begin(), std::make_move_iterator(answer.begin()),
                   std::make_move_iterator(answer.end()));
    }
  }
}

// Picks the overload for the command's type. A new command type needs an overload of its own:
// without one, the value would convert back to a DisplayCommand and call this method again without
// end.
std::optional<RecorderDone> TfrmDisplay::Do(const DisplayCommand& command) {
  return std::visit([this](const auto& one) { return Do(one); }, command);
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::Raise&) {
  raise();
  activateWindow();
  return std::nullopt;
}

// Writes to the same shared state that TimerTimer reads at each tick, so the next tick sees this
// value.
std::optional<RecorderDone> TfrmDisplay::Do(const display::SetPauseCommand& command) {
  context_.session.shared.SetPauseCommand(command.command);
  return std::nullopt;
}

// Touches only a player that is playing. ResumePlayers in turn starts only one that is paused, so
// a player that had stopped before the pause stays stopped.
std::optional<RecorderDone> TfrmDisplay::Do(const display::PausePlayers&) {
  if (video_->playbackState() == QMediaPlayer::PlayingState) video_->pause();
  if (sound_->playbackState() == QMediaPlayer::PlayingState) sound_->pause();
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::ResumePlayers&) {
  if (video_->playbackState() == QMediaPlayer::PausedState) video_->play();
  if (sound_->playbackState() == QMediaPlayer::PausedState) sound_->play();
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::ShowPaused& command) {
  paused_label_->setVisible(command.paused);
  // Raised each time, since the content views raise themselves when they are shown and would cover
  // the notice.
  if (command.paused) paused_label_->raise();
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::ShowVideoProgress&) {
  // Whole seconds, rounded down: a video of 12,700 ms at 4,900 ms counts as 4 of 12 and shows 8
  // left.
  const int length = static_cast<int>(video_->duration() / 1000);
  if (length <= 0) {  // not loaded yet
    gauge_->setValue(0);
    time_label_->clear();
    return std::nullopt;
  }
  const int position = static_cast<int>(video_->position() / 1000);
  gauge_->setMaximum(std::max(length, 1));
  gauge_->setValue(std::min(position, gauge_->maximum()));
  time_label_->setText(QString("倒计时: %1").arg(length - position));
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::ShowCountdown& command) {
  // A range of 0 to 0 would turn the bar into a busy indicator, so the maximum is at least 1. The
  // maximum is set before the value because QProgressBar ignores a value beyond its range. A
  // maximum of 0 with position 5 ends up as 1 of 1.
  gauge_->setMaximum(std::max(command.maximum, 1));
  gauge_->setValue(std::clamp(command.position, 0, gauge_->maximum()));
  time_label_->setText(QString("倒计时: %1").arg(command.remaining));
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::SetTimerVisible& command) {
  SetTimerVisible(command.visible);
  return std::nullopt;
}

void TfrmDisplay::SetTimerVisible(bool visible) {
  time_label_->setVisible(visible);
  gauge_->setVisible(visible);
}

// Also called while the window is built, so the look before the first row and the look after a
// recording come from the same place.
void TfrmDisplay::ShowNormalLook() {
  normal_logo_->setVisible(true);
  record_logo_->setVisible(false);
  record_button_->setVisible(false);
  SetGaugeColour(gauge_, kGaugeColour);
  level_meter_->setVisible(false);
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::ShowNormalLook&) {
  ShowNormalLook();
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::ShowRecordingLook&) {
  record_logo_->setVisible(true);
  record_button_->setVisible(true);
  normal_logo_->setVisible(false);
  SetGaugeColour(gauge_, kRecordingGaugeColour);
  // Clears the last level of the previous recording before the meter is shown again.
  level_meter_->setValue(0);
  level_meter_->setVisible(true);
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::SetSectionLabel& command) {
  section_label_->setText(Q(command.text));
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::SetHintLabel& command) {
  hint_label_->setText(Q(command.text));
  return std::nullopt;
}

// Sets the size and colour again each time, as the label may still carry the look it had under the
// mouse.
std::optional<RecorderDone> TfrmDisplay::Do(const display::SetNextLabel& command) {
  QFont font = next_label_->font();
  font.setBold(true);
  font.setPointSize(12);
  next_label_->setFont(font);
  next_label_->setStyleSheet(QString("color: %1").arg(DelphiColor(32768).name()));
  next_label_->setText(Q(command.text));
  next_label_->setVisible(true);
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::SetStatusTexts& command) {
  context_.session.shared.SetTexts(command.texts);
  return std::nullopt;
}

// The candidate sees the code; the core sends the console a record-fail report. The exam number
// stays: the recordings already made, the rest of the exam and the page answers are still packed
// and sent (the failed recording with whatever it holds).
void TfrmDisplay::RecordError(int code) {
  context_.session.Log(recorder_.LastError());
  context_.session.Error("录音错误 " + std::to_string(code) + " ,请找监控老师处理!   ");
  // The report names recording_file_, the file last given to StartRecord, which need not be the
  // file of the command being carried out.
  if (context_.report) context_.report(RecordingFailed{{FlowId::kExam}, recording_file_, code});
}

// Starts a recording into a clean file. Each way out returns a RecorderDone for the requested
// file, so sequencer_ learns of a failure as well as a success.
std::optional<RecorderDone> TfrmDisplay::Do(const display::StartRecording& command) {
  const std::string& file = command.file;
  const fs::path path = FullPath(file);
  std::error_code ignored;
  // The error code overload does not throw, and a file that does not exist yet is no error.
  fs::remove(path, ignored);
  // A recording still running from an earlier row is ended first. If that fails, the new one is
  // not started and counts as failed.
  if (recorder_.IsRecording()) {
    const int code = recorder_.StopRecord();
    if (code < 0) {
      RecordError(code);
      return RecorderDone{file, false};
    }
  }
  recorder_.SetRecordFormat(1, context_.session.settings.sample_rate, 16);
  // Set only after the earlier recording has been stopped, so a failure of that stop is reported
  // under the earlier file's name. It is set before StartRecord, so a failed start is reported
  // under the new one.
  recording_file_ = file;
  const int code = recorder_.StartRecord(this, path.string());
  if (code < 0) {
    RecordError(code);
    return RecorderDone{file, false};
  }
  return RecorderDone{file, true};
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::StopRecording& command) {
  const std::string& file = command.file;
  // Nothing was recording, so the file counts as failed, but without a message to the candidate.
  // StopRecorder below answers the same case with success.
  if (!recorder_.IsRecording()) return RecorderDone{file, false};
  const int code = recorder_.StopRecord();
  if (code < 0) {
    RecordError(code);
    return RecorderDone{file, false};
  }
  return RecorderDone{file, true};
}

// Tells the core that an answer is ready. report is optional, and without it the recording stays
// in the temporary folder unannounced.
std::optional<RecorderDone> TfrmDisplay::Do(const display::RecordingEnded& command) {
  if (context_.report) context_.report(AnswerRecorded{{FlowId::kExam}, command.file});
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::StopRecorder& command) {
  // Here the aim is just that the recorder is off, so finding it off already is a success.
  if (!recorder_.IsRecording()) return RecorderDone{command.file, true};
  const int code = recorder_.StopRecord();
  if (code < 0) {
    RecordError(code);
    return RecorderDone{command.file, false};
  }
  return RecorderDone{command.file, true};
}

// Runs the task later in the window's thread; a task still waiting when the window is destroyed is
// dropped by Qt.
void TfrmDisplay::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

// The meter and waveform take 0 to 100, so the level is limited for them, while sequencer_ gets it
// as measured: a level of 130 is drawn as 100 but passed on as 130.
void TfrmDisplay::OnRecordLevel(int level) {
  level_meter_->setValue(std::clamp(level, 0, 100));
  waveform_.AddLevel(std::clamp(level, 0, 100));
  wave_image_->setPixmap(QPixmap::fromImage(audio::WaveFormImage(waveform_)));
  sequencer_.OnLevel(level);
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::ShowText& command) {
  const std::string& file = command.file;
  // Opened as binary so that FileText judges the bytes exactly as they are stored.
  std::ifstream in(FullPath(file), std::ios::binary);
  if (!in) {
    // Leaves before the list is cleared, so the text shown until now stays on screen.
    context_.session.Error("Can\"t find file ：\"" + file + "\"");
    return std::nullopt;
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  text_list_->clear();
  // Splitting at the line feed and dropping carriage returns handles both kinds of line ending. A
  // final line feed gives one more, empty row: "a\r\nb\n" becomes a, b and an empty line.
  const QStringList lines = FileText(bytes.str()).split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    // Passing the list as parent adds the item to it and gives the list ownership; clear() deletes
    // the items.
    auto* item = new QListWidgetItem(QString(lines[i]).remove('\r'), text_list_);
    item->setBackground(i % 2 == 0 ? DelphiColor(kEvenRowColour) : QColor(Qt::white));
    item->setForeground(Qt::black);
  }
  text_list_->setVisible(true);
  text_list_->raise();
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::ShowPicture& command) {
  QPixmap picture(Q(FullPath(command.file).string()));
  picture_->setPixmap(picture);
  // The scroll area does not resize its widget by itself, so without this the label would keep the
  // size of the previous picture.
  picture_->adjustSize();
  picture_area_->setVisible(true);
  picture_area_->raise();
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::PlaySound& command) {
  const fs::path path = FullPath(command.file);
  // Tested beforehand so that a missing file gives a message and the player is left alone.
  if (!fs::exists(path)) {
    context_.session.Error("Can\"t find file: " + command.file);
    return std::nullopt;
  }
  sound_->stop();
  sound_->setSource(QUrl::fromLocalFile(Q(path.string())));
  sound_->play();
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::CloseSoundPlayer&) {
  CloseSoundPlayer();
  return std::nullopt;
}

// Besides stopping the sound, the empty source makes the player let go of the file.
void TfrmDisplay::CloseSoundPlayer() {
  sound_->stop();
  sound_->setSource({});
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::PlayVideo& command) {
  ClearDisplay();
  video_panel_->setVisible(true);
  video_panel_->raise();
  video_->setSource(QUrl::fromLocalFile(Q(FullPath(command.file).string())));
  // Remembered so that StopVideo undoes a mute made here.
  video_muted_ = command.muted;
  video_out_->setMuted(command.muted);
  video_->play();
  return std::nullopt;
}

// Shared by the normal end and the error case. The old video is stopped before sequencer_ is told,
// because its answer may start the next one, and stopping afterwards would cut that off.
void TfrmDisplay::VideoEnded() {
  SetTimerVisible(false);
  StopVideo();
  Execute(sequencer_.OnVideoEnded());
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::StopVideo&) {
  StopVideo();
  return std::nullopt;
}

void TfrmDisplay::StopVideo() {
  video_->stop();
  if (video_muted_) video_out_->setMuted(false);
  video_muted_ = false;
  // Lets go of the file and marks the player as idle for the error handler, which ignores errors
  // while the source is empty.
  video_->setSource({});
}

// Hides the content views without emptying them; web_ is tested because only builds with the web
// view create the page.
void TfrmDisplay::ClearDisplay() {
  text_list_->setVisible(false);
  picture_area_->setVisible(false);
  video_panel_->setVisible(false);
  if (web_) web_->setVisible(false);
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::ClearDisplay&) {
  ClearDisplay();
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::ShowHtml& command) {
  const std::string& file = command.file;
  ClearDisplay();
#ifdef LUMORA_BOOTH_WEB
  web_->Open(FullPath(file));
  web_->setVisible(true);
  web_->raise();
#else
  // Answer pages need the web view, which this build does not have: the row is logged and
  // the walk goes on.
  context_.session.Log("HTML answer page not shown (no web view): " + file);
#endif
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::SubmitHtml&) {
#ifdef LUMORA_BOOTH_WEB
  // The answers arrive from the page later; the window may be gone by then.
  QPointer<TfrmDisplay> alive(this);
  // The callback checks that the window still exists before it touches context_, and that someone
  // wants the report.
  web_->Submit([this, alive](const PageSubmission& page) {
    if (!alive || !context_.report) return;
    context_.report(
        PageAnswersSubmitted{{FlowId::kExam}, {page.page_name, page.inner_html, page.radios}});
  });
#else
  context_.session.Log("HTML answers not submitted (no web view)");
#endif
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::LockInput&) {
  // Moves the pointer to the right of the 800-pixel layout, away from the controls.
  QCursor::setPos(1200, 800);
  auto& platform = context_.session.services.platform;
  // Asked first so that repeated lock commands engage the lock once; UnlockInput releases it with
  // the same kind of test.
  if (!platform.InputLockEngaged()) platform.EngageInputLock();
  return std::nullopt;
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::UnlockInput&) {
  QCursor::setPos(400, 300);
  auto& platform = context_.session.services.platform;
  if (platform.InputLockEngaged()) platform.ReleaseInputLock();
  return std::nullopt;
}

// Ends the exam's activity once. closed_ is set before anything else, so a Close command among
// those from OnClose finds the work taken and does not start it again. The timer stops first, so
// no tick comes in between.
void TfrmDisplay::FinishClose() {
  if (closed_) return;
  closed_ = true;
  timer_.stop();
  CloseSoundPlayer();
  Execute(sequencer_.OnClose());
  StopVideo();
}

std::optional<RecorderDone> TfrmDisplay::Do(const display::Close&) {
  FinishClose();
  // Must be set before accept(), as closeEvent and reject() turn down a close while it is false.
  // accept() emits finished, which StartExam waits for.
  closing_ = true;
  accept();
  return std::nullopt;
}

std::unique_ptr<TfrmDisplay> QtExamRunner::OpenDisplay(const DataPacket& items,
                                                       const fs::path& temp_folder) {
  // items is const, so the filter is set on a packet of its own.
  DataPacket table = items;
  if (session_->replay_mode) {
    // A replay walks only the rows with FileType 0; an exam clears any filter the packet brought
    // along and walks every row.
    table.SetFilter("FileType=0");
  } else {
    table.ClearFilter();
  }
  DisplayContext context{*session_, temp_folder, session_->replay_mode, report_};
  auto display = std::make_unique<TfrmDisplay>(context, ReadRowItems(table));
  // The whole screen also where no window manager honours the maximised state.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Set before the maximised state, which a window manager may or may not act on.
    display->setGeometry(screen->geometry());
  }
  display->setWindowState(Qt::WindowMaximized);
  // The candidate's input goes to the exam (and the boxes over it) only, as before.
  display->setWindowModality(Qt::ApplicationModal);
  return display;
}

// Shows the exam and returns at once; ended is called later from the event loop, when the display
// has finished. If the display is removed by CloseRunning instead, Qt drops the waiting call and
// ended is not called.
void QtExamRunner::StartExam(const DataPacket& items, DataPacket& /*answers: the core keeps them*/,
                             const fs::path& temp_folder, std::function<void(ExamOutcome)> ended) {
  if (!session_ || running_) {
    // One display at a time: a second start has nothing to show.
    if (session_) session_->Log("exam display already showing");
    // Called straight away with an empty outcome, so the caller is not left waiting for an exam
    // that does not start.
    ended({});
    return;
  }
  // Ownership leaves the unique_ptr here. The display is deleted either by the finished handler
  // below or by CloseRunning.
  TfrmDisplay* display = OpenDisplay(items, temp_folder).release();
  running_ = display;
  QObject::connect(display, &QDialog::finished, display, [this, display, ended](int) {
    // The display closes from inside its own tick: the end of the exam is handed on once
    // that tick is over, and the window goes with it.
    QMetaObject::invokeMethod(
        display,
        [this, display, ended] {
          ExamOutcome outcome;
          // Read while the display still exists, since the list belongs to its sequencer.
          outcome.recorded_files = display->Sequencer().RecordedFiles();
          // Cleared before ended is called, so ended may start another exam from within the
          // callback. The comparison leaves a different display that has taken this place alone.
          if (running_ == display) running_ = nullptr;
          // The deletion waits for the event loop, so the display outlives the handler that is
          // still running on it.
          display->deleteLater();
          ended(std::move(outcome));
        },
        Qt::QueuedConnection);
  });
  display->show();
}

// Does nothing when no exam is showing.
void QtExamRunner::FinishRunning() {
  if (running_) running_->Finish();
}

// Removes the display at once instead of letting it finish; its destructor still stops the timer,
// players and recorder through FinishClose.
void QtExamRunner::CloseRunning() {
  TfrmDisplay* display = running_;
  // Cleared before the delete, because the destructor runs the closing commands, and a call that
  // comes back to the runner meanwhile must not find a display that is half gone. Deleting null is
  // harmless.
  running_ = nullptr;
  delete display;
}

}  // namespace lumora::booth::ui
