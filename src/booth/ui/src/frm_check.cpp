/*
 * Runs the headphone and microphone test window. Button clicks, timer ticks and player events are
 * passed to flow_, which answers with a list of CheckCommands; Execute works through the list and
 * Do turns a command into a widget, audio or session action. Some actions have a result, such as
 * starting the recorder: it goes back to flow_, and what flow_ answers runs before the rest of the
 * list. The waveform, the button states and the decision to close come from flow_, while the two
 * volume sliders act on the audio directly. The first showEvent starts the flow, and StopAll
 * silences the window when it is destroyed.
 */
#include "lumora/booth/ui/frm_check.h"

#include <QAudioOutput>
#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <deque>

#include "lumora/audio/recording_checks.h"
#include "lumora/audio/volume.h"
#include "lumora/audio/wave_form_image.h"
#include "lumora/booth/more_inf.h"
#include "lumora/booth/ui/frm_small.h"
#include "lumora/common/ini_file.h"

namespace lumora::booth::ui {

namespace fs = std::filesystem;

namespace {

// Full scale of the recording gauge, which runs from 0 to this value.
constexpr int kRecordSeconds = 10;
constexpr int kSecondMs = 1000;
constexpr int kSystemTestMs = 3000;
constexpr int kTestSampleRate = 16000;
// Top of the microphone slider, whose range is 5 to 95. The volume is 100 minus the position, so
// the slider covers volumes 95 down to 5.
constexpr int kMaxMic = 95;

// The prompts compiled into the program, and the names they get in the work folder.
struct Prompt {
  // A Qt resource path: the leading colon makes QFile read it from the program itself.
  const char* resource;
  // Bare file name; Do joins it to the folder that comes with CopyPrompts.
  const char* file;
};
constexpr Prompt kPrompts[] = {{":/wave/WAVCHECKSTAND", "wavCheck1.wav"},
                               {":/wave/WAVCHECKINTRO", "wavCheck2.wav"},
                               {":/wave/WAVCHECKWAIT", "wavCheck3.wav"}};

// Copies what the flow needs out of the session once, at construction. A setting changed later in
// the session does not reach a window that is already built.
CheckSetup SetupOf(const BoothSession& session, const std::string& work_folder) {
  CheckSetup setup;
  setup.check_mode = session.settings.check_mode;
  setup.mic_position = session.settings.mic_position;
  setup.system_test = session.system_test;
  setup.admin_password = session.settings.admin_password;
  setup.work_folder = session.Local(work_folder);
  setup.test_wav = session.Local(session.folders.work_disk + "\\Test\\Test.wav");
  return setup;
}

// Functions the flow calls when it needs a voice check or the time.
CheckTools Tools() {
  CheckTools tools;
  // Only the exact answer "Yes" counts as too weak; any other text lets the recording pass. The
  // gaokao flag changes nothing but the threshold.
  tools.too_weak = [](const fs::path& wav, bool gaokao) {
    return audio::CheckVoice(wav, gaokao ? audio::kVoiceThresholdGaoKao : audio::kVoiceThreshold)
               .too_weak == "Yes";
  };
  tools.now_text = [] {
    return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss").toStdString();
  };
  return tools;
}

}  // namespace

TfrmCheck::TfrmCheck(BoothSession& session, std::string work_folder, QWidget* parent)
    : QDialog(parent), session_(session), flow_(SetupOf(session, work_folder), Tools()) {
  setWindowTitle("设备测试");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  resize(800, 600);
  auto* layout = new QGridLayout(this);
  auto* title = new QLabel("设备测试");
  QFont font = title->font();
  font.setPointSize(20);
  font.setBold(true);
  title->setFont(font);
  layout->addWidget(title, 0, 0, 1, 4, Qt::AlignCenter);
  state_label_ = new QLabel;
  state_label_->setWordWrap(true);
  layout->addWidget(state_label_, 1, 0, 1, 4);
  img_waveform_ = new QLabel;
  img_waveform_->setObjectName("imgWaveform");
  layout->addWidget(img_waveform_, 2, 0, 1, 4, Qt::AlignCenter);
  record_gauge_ = new QProgressBar;
  record_gauge_->setObjectName("RecordGauge");
  record_gauge_->setRange(0, kRecordSeconds);
  layout->addWidget(record_gauge_, 3, 0, 1, 4);
  layout->addWidget(new QLabel("耳机音量"), 4, 0);
  track_bar1_ = new QSlider(Qt::Horizontal);
  track_bar1_->setObjectName("TrackBar1");
  track_bar1_->setRange(0, 255);
  // The appearance is inverted, not the values: position 0 is drawn at the right end but still
  // reaches SetHeadphoneSlider as 0.
  track_bar1_->setInvertedAppearance(true);  // 0 (loudest) at the right
  layout->addWidget(track_bar1_, 4, 1, 1, 3);
  record_volumn_label_ = new QLabel("麦克风");
  layout->addWidget(record_volumn_label_, 5, 0);
  record_volumn_ = new QSlider(Qt::Horizontal);
  record_volumn_->setObjectName("RecordVolumn");
  record_volumn_->setRange(5, kMaxMic);
  layout->addWidget(record_volumn_, 5, 1, 1, 3);
  bbtn_play_ = new QPushButton("试听");
  bbtn_play_->setObjectName("bbtnPlay");
  bbtn_record_ = new QPushButton("录音");
  bbtn_record_->setObjectName("bbtnRecord");
  bbtn_test_ = new QPushButton("放音");
  bbtn_test_->setObjectName("bbtnTest");
  bbtn_exit_ = new QPushButton("完成");
  bbtn_exit_->setObjectName("bbtnExit");
  layout->addWidget(bbtn_play_, 6, 0);
  layout->addWidget(bbtn_record_, 6, 1);
  layout->addWidget(bbtn_test_, 6, 2);
  layout->addWidget(bbtn_exit_, 6, 3);

  player_ = new QMediaPlayer(this);
  output_ = new QAudioOutput(this);
  player_->setAudioOutput(output_);
  // A file that cannot be played gives no EndOfMedia, so InvalidMedia is reported too; otherwise a
  // flow waiting for the end of a prompt would not hear of it.
  connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](auto status) {
    if (status == QMediaPlayer::EndOfMedia) Execute(flow_.OnPlayerEnded());
    if (status == QMediaPlayer::InvalidMedia) Execute(flow_.OnPlayerFailed());
  });
  connect(bbtn_play_, &QPushButton::clicked, this, [this] { Execute(flow_.OnPlayClick()); });
  connect(bbtn_record_, &QPushButton::clicked, this, [this] { Execute(flow_.OnRecordClick()); });
  connect(bbtn_test_, &QPushButton::clicked, this, [this] { Execute(flow_.OnTestClick()); });
  connect(bbtn_exit_, &QPushButton::clicked, this, [this] { Execute(flow_.OnExitClick()); });
  connect(track_bar1_, &QSlider::valueChanged, this,
          [](int position) { audio::SetHeadphoneSlider(position); });
  // Volume and position run against each other: position 30 sets volume 70, and the tooltip shows
  // the 70.
  connect(record_volumn_, &QSlider::valueChanged, this, [this](int position) {
    audio::SetMicVolume(100 - position);
    record_volumn_->setToolTip(QString::number(100 - position));
  });
  // Repeats every second until StopRecordTimer or StopAll stops it; flow_ counts the ticks.
  record_timer2_.setInterval(kSecondMs);
  connect(&record_timer2_, &QTimer::timeout, this, [this] { Execute(flow_.OnRecordTimer()); });
  auto* admin = new QShortcut(QKeySequence("Ctrl+Shift+F12"), this);
  connect(admin, &QShortcut::activated, this, [this] {
    // The query answers through a callback, by which time this window may be destroyed. The
    // QPointer is null then and the answer is dropped, as it is when the query was cancelled.
    OpenInputQuery("提示信息", "管理员密码：", '*', this,
                   [window = QPointer<TfrmCheck>(this)](bool ok, const std::string& typed) {
                     if (window && ok) window->AdminFinish(typed);
                   });
  });
  timer1_.setInterval(kSystemTestMs);
  // One shot: a StartSystemTestTimer command gives one OnSystemTestTimer call, three seconds
  // later.
  timer1_.setSingleShot(true);
  connect(&timer1_, &QTimer::timeout, this, [this] { Execute(flow_.OnSystemTestTimer()); });
}

// Stops the recorder and player while the members they report to still exist.
TfrmCheck::~TfrmCheck() { StopAll(); }

// A dialog can be shown more than once, for instance after being hidden; opened_ keeps the flow
// from starting again.
void TfrmCheck::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (opened_) return;
  opened_ = true;
  // Done before the flow opens, so the slider already stands at the current volume. If the volume
  // cannot be read, the slider stays where it is.
  if (auto slider = audio::ReadHeadphoneSlider()) track_bar1_->setValue(*slider);
  Execute(flow_.Open());
}

// Runs the commands in order, with the answers to a command put in front of those still waiting.
// With A, B queued and A answered by X, Y, the order becomes A, X, Y, B. Appending the answers
// instead would run B before the flow's reaction to A.
void TfrmCheck::Execute(CheckCommands commands) {
  std::deque<CheckCommand> queue(std::make_move_iterator(commands.begin()),
                                 std::make_move_iterator(commands.end()));
  while (!queue.empty()) {
    // Taken out of the queue before it runs, because the answer is inserted at the front
    // afterwards.
    const CheckCommand command = std::move(queue.front());
    queue.pop_front();
    CheckCommands answer = Do(command);
    queue.insert(queue.begin(), std::make_move_iterator(answer.begin()),
                 std::make_move_iterator(answer.end()));
  }
}

// Carries out one command. Commands with a result feed it to flow_ and return the commands that
// follow from it; the others return an empty list.
CheckCommands TfrmCheck::Do(const CheckCommand& command) {
  if (const auto* copy = std::get_if<check::CopyPrompts>(&command)) {
    for (const Prompt& prompt : kPrompts) {
      const QString target = QString::fromStdString((copy->folder / prompt.file).string());
      // QFile::copy refuses to overwrite, so a prompt left from an earlier run has to go first.
      QFile::remove(target);
      QFile::copy(prompt.resource, target);
    }
  } else if (const auto* c = std::get_if<check::Play>(&command)) {
    // Stopped first so that a prompt still playing gives way to the new one.
    player_->stop();
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(c->file.string())));
    player_->play();
  } else if (std::holds_alternative<check::StopAll>(command)) {
    StopAll();
  } else if (const auto* c = std::get_if<check::SetButtons>(&command)) {
    bbtn_play_->setEnabled(c->play);
    bbtn_record_->setEnabled(c->record);
    bbtn_test_->setEnabled(c->test);
    bbtn_exit_->setEnabled(c->exit);
  } else if (const auto* c = std::get_if<check::SetInstruction>(&command)) {
    state_label_->setText(QString::fromStdString(c->text));
  } else if (const auto* c = std::get_if<check::SetMicVolume>(&command)) {
    // The result of the call goes back to flow_, which decides what happens next.
    return flow_.OnMicVolumeSet(audio::SetMicVolume(c->volume));
  } else if (const auto* c = std::get_if<check::ShowMicSlider>(&command)) {
    if (c->visible) {
      // Without the blocker, setValue would emit valueChanged and set the microphone volume a
      // second time. The handler's tooltip is skipped as well, so it is set here by hand. Volume
      // 70 puts the slider at 30.
      QSignalBlocker quiet(record_volumn_);
      record_volumn_->setValue(100 - c->volume);
      record_volumn_->setToolTip(QString::number(c->volume));
    } else {
      record_volumn_->setVisible(false);
      record_volumn_label_->setVisible(false);
    }
  } else if (std::holds_alternative<check::DrawWaveform>(command)) {
    img_waveform_->setPixmap(QPixmap::fromImage(audio::WaveFormImage(flow_.Waveform())));
  } else if (const auto* c = std::get_if<check::SetRecordGauge>(&command)) {
    // QProgressBar ignores a value outside its range, here 0 to 10, and keeps the old one.
    record_gauge_->setValue(c->value);
  } else if (const auto* c = std::get_if<check::StartTestRecording>(&command)) {
    recorder_.SetRecordFormat(1, kTestSampleRate, 16);
    return flow_.OnRecorderStarted(recorder_.StartRecord(this, c->file.string()));
  } else if (std::holds_alternative<check::StopTestRecording>(command)) {
    // The stop result is handed on, so flow_ can tell a failed stop from a good one.
    return flow_.OnRecorderStopped(recorder_.StopRecord());
  } else if (std::holds_alternative<check::StartRecordTimer>(command)) {
    record_timer2_.start();
  } else if (std::holds_alternative<check::StopRecordTimer>(command)) {
    record_timer2_.stop();
  } else if (std::holds_alternative<check::StartSystemTestTimer>(command)) {
    timer1_.start();
  } else if (const auto* c = std::get_if<check::SaveWaveformPicture>(&command)) {
    // The format is named outright, so the file is a BMP whatever its extension. The image is
    // drawn anew from the flow's waveform, not taken from the label.
    audio::WaveFormImage(flow_.Waveform()).save(QString::fromStdString(c->file.string()), "BMP");
  } else if (const auto* c = std::get_if<check::ShowWarning>(&command)) {
    session_.services.windows.OpenBox(c->text, kCaptionWarning, MessageIcon::kWarning, false, {});
  } else if (const auto* c = std::get_if<check::ShowError>(&command)) {
    session_.Error(c->text);
  } else if (std::holds_alternative<check::AskFinished>(command)) {
    // The answer comes later, from the box's own close.
    session_.services.windows.OpenBox("确认耳机、麦克风测试正常？ 确认结束测试？", kCaptionInfo,
                                      MessageIcon::kInformation, true,
                                      [window = QPointer<TfrmCheck>(this)](bool yes) {
                                        // The window may be destroyed while the question is open;
                                        // the answer is then dropped.
                                        if (window)
                                          window->Execute(window->flow_.OnFinishAnswered(yes));
                                      });
  } else if (const auto* c = std::get_if<check::Log>(&command)) {
    session_.Log(c->text);
  } else if (std::holds_alternative<check::ClearExamNumber>(command)) {
    session_.ClearExamNumber();
  } else if (const auto* c = std::get_if<check::Close>(&command)) {
    // Calls done() directly, since reject() is overridden to do nothing and could not close the
    // window.
    done(c->accepted ? QDialog::Accepted : QDialog::Rejected);
  }
  return {};
}

// Silences the window without telling flow_: the result of StopRecord is dropped and no commands
// follow. timer1_ is left running, so a pending system test still fires after a StopAll command.
void TfrmCheck::StopAll() {
  record_timer2_.stop();
  if (recorder_.IsRecording()) recorder_.StopRecord();
  if (player_) player_->stop();
}

QString TfrmCheck::Instruction() const { return state_label_->text(); }

// Queues the task for this window's thread and returns at once. Qt discards it if the window is
// destroyed before it runs.
void TfrmCheck::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

// Feeds the level to flow_ first, because the picture is drawn from the waveform flow_ keeps.
void TfrmCheck::OnRecordLevel(int level) {
  flow_.OnLevel(level);
  img_waveform_->setPixmap(QPixmap::fromImage(audio::WaveFormImage(flow_.Waveform())));
}

// flow_ sets ended while it builds its commands, and those commands run in either case. They may
// close the window before this returns.
bool TfrmCheck::AdminFinish(const std::string& typed) {
  bool ended = false;
  Execute(flow_.AdminFinish(typed, ended));
  return ended;
}

// QDialog also sends a close request through here, so the window manager's close is refused along
// with Escape.
void TfrmCheck::reject() {
  // Escape does not skip the check; the window closes only through its own flow (or exit).
}

}  // namespace lumora::booth::ui
