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

#include "lumora/audio/recording_checks.h"
#include "lumora/audio/volume.h"
#include "lumora/audio/wave_form_image.h"
#include "lumora/booth/more_inf.h"
#include "lumora/booth/ui/frm_small.h"
#include "lumora/common/ini_file.h"

namespace lumora::booth::ui {

namespace fs = std::filesystem;

namespace {

constexpr int kRecordSeconds = 10;
constexpr int kSecondMs = 1000;
constexpr int kSystemTestMs = 3000;
constexpr int kTestSampleRate = 16000;
constexpr int kClipLimit = 11;
constexpr int kMaxMic = 95;
constexpr int kFailuresToPass = 3;

// The prompts compiled into the program, and the names they get in the work folder.
struct Prompt {
  const char* resource;
  const char* file;
};
constexpr Prompt kPrompts[] = {{":/wave/WAVCHECKSTAND", "wavCheck1.wav"},
                               {":/wave/WAVCHECKINTRO", "wavCheck2.wav"},
                               {":/wave/WAVCHECKWAIT", "wavCheck3.wav"}};

bool GaoKaoLike(const std::string& mode) { return mode == "GaoKao" || mode == "ZhongKao"; }

}  // namespace

TfrmCheck::TfrmCheck(BoothSession& session, std::string work_folder, QWidget* parent)
    : QDialog(parent), session_(session), work_folder_(std::move(work_folder)), waveform_(80, 300) {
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
  connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](auto status) {
    if (status == QMediaPlayer::EndOfMedia) PlayerEnded();
    if (status == QMediaPlayer::InvalidMedia) Fail("Can not open wave file!    ");
  });
  connect(bbtn_play_, &QPushButton::clicked, this, &TfrmCheck::bbtnPlayClick);
  connect(bbtn_record_, &QPushButton::clicked, this, &TfrmCheck::bbtnRecordClick);
  connect(bbtn_test_, &QPushButton::clicked, this, &TfrmCheck::bbtnTestClick);
  connect(bbtn_exit_, &QPushButton::clicked, this, &TfrmCheck::bbtnExitClick);
  connect(track_bar1_, &QSlider::valueChanged, this,
          [](int position) { audio::SetHeadphoneSlider(position); });
  connect(record_volumn_, &QSlider::valueChanged, this, [this](int position) {
    audio::SetMicVolume(100 - position);
    record_volumn_->setToolTip(QString::number(100 - position));
  });
  record_timer2_.setInterval(kSecondMs);
  connect(&record_timer2_, &QTimer::timeout, this, &TfrmCheck::RecordTimer2Timer);
  auto* admin = new QShortcut(QKeySequence("Ctrl+Shift+F12"), this);
  connect(admin, &QShortcut::activated, this, &TfrmCheck::AdminClick);
  timer1_.setInterval(kSystemTestMs);
  timer1_.setSingleShot(true);
  connect(&timer1_, &QTimer::timeout, this, [this] {
    bbtnTestClick();
    bbtnExitClick();
  });
}

TfrmCheck::~TfrmCheck() { StopAll(); }

fs::path TfrmCheck::WorkFile(const std::string& name) const {
  return session_.Local(work_folder_ + name);
}

fs::path TfrmCheck::TestWav() const {
  return session_.Local(session_.folders.work_disk + "\\Test\\Test.wav");
}

void TfrmCheck::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (opened_) return;
  opened_ = true;
  if (auto slider = audio::ReadHeadphoneSlider()) track_bar1_->setValue(*slider);
  waveform_.AddLevel(0, true);
  img_waveform_->setPixmap(QPixmap::fromImage(audio::WaveFormImage(waveform_)));
  Enable(false, false, false, false);
  for (const Prompt& prompt : kPrompts) {
    const QString target = QString::fromStdString(WorkFile(prompt.file).string());
    QFile::remove(target);
    QFile::copy(prompt.resource, target);
  }
  const std::string& mode = session_.settings.check_mode;
  const int mic = session_.settings.mic_position;
  if (GaoKaoLike(mode) && mic > 0) {
    const int capped = std::min(mic, kMaxMic);
    if (audio::SetMicVolume(capped)) {
      QSignalBlocker quiet(record_volumn_);
      record_volumn_->setValue(100 - capped);
      record_volumn_->setToolTip(QString::number(capped));
    } else {
      record_volumn_->setVisible(false);
      record_volumn_label_->setVisible(false);
    }
  } else {
    record_volumn_->setVisible(false);
    record_volumn_label_->setVisible(false);
  }
  if (session_.system_test) {
    bbtnRecordClick();
    timer1_.start();
    return;
  }
  state_label_->setText("请戴好耳机，听提示音。提示音结束后，按钮即可使用。");
  Play("Start", WorkFile("wavCheck1.wav"));
}

void TfrmCheck::Play(const std::string& state, const fs::path& file) {
  state_ = state;
  player_->stop();
  player_->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  player_->play();
}

void TfrmCheck::PlayerEnded() {
  const std::string state = state_;
  state_.clear();
  if (state == "Start" || state == "Play") {
    Enable(true, true, bbtn_test_->isEnabled(), bbtn_exit_->isEnabled());
  } else if (state == "Normal") {
    player_->stop();
    Enable(true, true, true, bbtn_exit_->isEnabled());
  } else if (state == "End") {
    bbtn_record_->setEnabled(false);
    bbtn_test_->setEnabled(false);
    accept();
  }
}

void TfrmCheck::StopAll() {
  record_timer2_.stop();
  if (recorder_.IsRecording()) recorder_.StopRecord();
  if (player_) player_->stop();
}

void TfrmCheck::Enable(bool play, bool record, bool test, bool exit) {
  bbtn_play_->setEnabled(play);
  bbtn_record_->setEnabled(record);
  bbtn_test_->setEnabled(test);
  bbtn_exit_->setEnabled(exit);
  ShowInstruction();
}

QString TfrmCheck::Instruction() const { return state_label_->text(); }

// What the candidate does next, from the buttons that are open: the line is never blank
// while the candidate has something to do. With every button closed, the step under way
// (playing, recording, the closing prompt) has set its own line.
void TfrmCheck::ShowInstruction() {
  if (bbtn_exit_->isEnabled()) {
    state_label_->setText(bbtn_test_->isEnabled()
                              ? "录音正常。可点击“放音”听一听自己的录音，然后点击“完成”结束测试。"
                              : "请点击“完成”结束测试。");
  } else if (bbtn_record_->isEnabled() && bbtn_test_->isEnabled()) {
    state_label_->setText("请点击“录音”，再朗读一次，声音要清楚、适中。");
  } else if (bbtn_record_->isEnabled()) {
    state_label_->setText("请点击“试听”检查耳机的声音，再点击“录音”，朗读十秒钟。");
  } else if (bbtn_play_->isEnabled() || bbtn_test_->isEnabled()) {
    state_label_->setText("请点击“试听”或“放音”。");
  }
}

void TfrmCheck::bbtnPlayClick() {
  StopAll();
  bbtn_play_->setEnabled(false);
  bbtn_record_->setEnabled(false);
  state_label_->setText("正在播放耳机测试音…");
  Play("Play", WorkFile("wavCheck2.wav"));
}

void TfrmCheck::bbtnRecordClick() {
  StopAll();
  Enable(false, false, false, bbtn_exit_->isEnabled());
  std::error_code ignored;
  fs::create_directories(TestWav().parent_path(), ignored);
  fs::remove(TestWav(), ignored);
  waveform_.ResetCounters(0);
  countdown_ = kRecordSeconds;
  recorder_.SetRecordFormat(1, kTestSampleRate, 16);
  const int code = recorder_.StartRecord(this, TestWav().string());
  if (code < 0) {
    Fail("录音错误 " + std::to_string(code) + " ,请找监控老师处理!   ");
    return;
  }
  state_label_->setText("正在录音，请朗读…");
  record_timer2_.start();
}

void TfrmCheck::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void TfrmCheck::OnRecordLevel(int level) {
  waveform_.AddLevel(std::clamp(level, 0, 100));
  img_waveform_->setPixmap(QPixmap::fromImage(audio::WaveFormImage(waveform_)));
}

void TfrmCheck::RecordTimer2Timer() {
  record_gauge_->setValue(kRecordSeconds - countdown_);
  if (countdown_ > 0) {
    --countdown_;
    return;
  }
  record_timer2_.stop();
  const int code = recorder_.StopRecord();
  if (code < 0) {
    Fail("录音错误 " + std::to_string(code) + " ,请找监控老师处理!   ");
    return;
  }
  state_label_->setText("正在检查录音…");
  Judge();
}

void TfrmCheck::Judge() {
  if (session_.settings.check_mode == "GaoKao") {
    if (audio::CheckVoice(TestWav(), audio::kVoiceThresholdGaoKao).too_weak == "Yes") {
      AddLog("声音太小,");
      Warn("声音太小, 请再朗读一次!");
      Enable(true, true, true, false);
    } else if (waveform_.ClipPercent() > kClipLimit) {
      ++failure_count_;
      AddLog("声音太大,");
      if (failure_count_ < kFailuresToPass) {
        Warn("声音太大, 请再朗读一次!");
        Enable(true, true, true, false);
      } else {
        passed_ = true;
        Enable(true, true, true, true);
      }
    } else {
      Enable(true, true, true, true);
    }
    return;
  }
  if (audio::CheckVoice(TestWav(), audio::kVoiceThreshold).too_weak != "Yes") {
    Enable(true, true, true, true);
    return;
  }
  ++failure_count_;
  Warn("声音太小,  请再 \"录音\" 朗读一次!");
  if (failure_count_ < kFailuresToPass) {
    Enable(true, true, true, false);
  } else {
    passed_ = true;
    Enable(true, false, true, true);
  }
}

void TfrmCheck::AddLog(const std::string& what) {
  ++log_count_;
  try {
    IniFile ini(WorkFile(std::string(kMoreInfName)));
    ini.WriteString(
        "CheckDev", "RecordLog" + std::to_string(log_count_),
        what + QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss").toStdString());
  } catch (const std::exception& error) {
    session_.Log(error.what());
  }
}

void TfrmCheck::Warn(const std::string& text) {
  session_.services.windows.OpenBox(text, kCaptionWarning, MessageIcon::kWarning, false, {});
}

void TfrmCheck::Fail(const std::string& text) {
  StopAll();
  session_.ClearExamNumber();
  // The window closes once the candidate has read why.
  session_.services.windows.OpenBox(text, kCaptionError, MessageIcon::kError, false,
                                    [window = QPointer<TfrmCheck>(this)](bool) {
                                      if (window) window->done(QDialog::Rejected);
                                    });
}

void TfrmCheck::bbtnTestClick() {
  StopAll();
  Enable(false, false, false, bbtn_exit_->isEnabled());
  if (fs::exists(TestWav())) {
    state_label_->setText("正在播放你的录音…");
    Play("Normal", TestWav());
  }
}

void TfrmCheck::bbtnExitClick() {
  Enable(false, false, false, false);
  const fs::path bmp = TestWav().parent_path() / "Test.bmp";
  audio::WaveFormImage(waveform_).save(QString::fromStdString(bmp.string()), "BMP");
  StopAll();
  if (!session_.system_test) {
    if (!passed_) {
      if (session_.settings.check_mode == "GaoKao") {
        if (audio::CheckVoice(TestWav(), audio::kVoiceThresholdGaoKao).too_weak == "Yes") {
          Warn("声音太小, 请再朗读一次!");
          Enable(true, true, true, false);
          return;
        }
      } else if (audio::CheckVoice(TestWav(), audio::kVoiceThreshold).too_weak == "Yes") {
        ++failure_count_;
        if (failure_count_ >= kFailuresToPass) passed_ = true;
        Warn("声音太小, 请再 \"录音\" 朗读一次!");
        Enable(true, true, false, false);
        return;
      }
    }
    try {
      IniFile ini(WorkFile(std::string(kMoreInfName)));
      ini.WriteInteger("CheckDev", "RecordLogCount", log_count_);
      ini.WriteInteger("CheckDev", "Count", failure_count_);
    } catch (const std::exception& error) {
      session_.Log(error.what());
    }
    session_.services.windows.OpenBox("确认耳机、麦克风测试正常？ 确认结束测试？", kCaptionInfo,
                                      MessageIcon::kInformation, true,
                                      [window = QPointer<TfrmCheck>(this)](bool yes) {
                                        if (!window) return;
                                        if (!yes) {
                                          window->Enable(true, true, true, true);
                                          return;
                                        }
                                        window->Finish();
                                      });
    return;
  }
  Finish();
}

void TfrmCheck::Finish() {
  state_label_->setText("测试结束，请等待考试开始。");
  Play("End", WorkFile("wavCheck3.wav"));
}

void TfrmCheck::AdminClick() {
  OpenInputQuery("提示信息", "管理员密码：", '*', this,
                 [window = QPointer<TfrmCheck>(this)](bool ok, const std::string& typed) {
                   if (window && ok) window->AdminFinish(typed);
                 });
}

bool TfrmCheck::AdminFinish(const std::string& typed) {
  const std::string& password = session_.settings.admin_password;
  if (password.empty() || typed != password) {
    Warn("管理员密码错误!");
    return false;
  }
  StopAll();
  Enable(false, false, false, false);
  accept();
  return true;
}

void TfrmCheck::reject() {
  // Escape does not skip the check; the window closes only through its own flow (or exit).
}

}  // namespace lumora::booth::ui
