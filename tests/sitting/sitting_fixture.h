/*
 * Sets up one exam sitting in a temporary server home so that a test can drive the real controller
 * and then read back what it did. Open writes the settings, starts the core, imports a generated
 * roster and builds the controller over the fakes; Reach and Upload then play the part of the
 * booths. Restart drops the core, journal and controller but keeps the home's files, so what comes
 * back can only have come from disk. The controller holds on to the other members, so they have to
 * be built before it and outlive it.
 */
#pragma once
// A server home with an imported roster, scripted prompts, a recording view and services that
// do what the test tells them, around one SittingController.

#include <memory>
#include <string>
#include <vector>

#include "../server/server_fixture.h"
#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/sitting/sitting_journal.h"
#include "lumora/server/sitting/sitting_services.h"
#include "lumora/server/sitting/sitting_view.h"

namespace lumora::server::testing {

// "0001", "0002", ...
inline std::string ExamNumber(int index) {
  std::string text = std::to_string(index);
  // Pads to four digits: 7 gives "0007", while 12345 stays as it is. The size test comes first
  // because the subtraction is unsigned and would wrap for longer numbers.
  return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

// The flags set what a bind or start reports, while http and ftp hold the running state that the
// toggles change. Calls are logged in order, except SendCommand texts, which go to their own list,
// so their order relative to the calls is not kept.
class FakeServices : public SittingServices {
 public:
  bool bind_http_ok = true;
  bool bind_ftp_ok = true;
  bool http_starts = true;
  bool ftp_starts = true;
  int stops_refused = 0;  // stop toggles of the HTTP service that leave it running
  bool http = false;
  bool ftp = false;
  std::vector<std::string> commands;
  std::vector<std::string> calls;

  bool BindHttp(std::uint16_t port) override {
    calls.push_back("bind-http " + std::to_string(port));
    return bind_http_ok;
  }
  bool BindFtp(std::uint16_t port) override {
    calls.push_back("bind-ftp " + std::to_string(port));
    return bind_ftp_ok;
  }
  bool HttpRunning() const override { return http; }
  bool FtpRunning() const override { return ftp; }
  // With stops_refused at 1, the first toggle of a running service fails and leaves http true, and
  // the second one stops it. A failed start leaves http false.
  ToggleOutcome ToggleHttp() override {
    calls.push_back("toggle-http");
    if (http) {
      if (stops_refused > 0) {
        --stops_refused;
        return Fail(NetErrc::kBindFailed, "");
      }
      http = false;
      return ServiceToggle::kStopped;
    }
    http = http_starts;
    if (!http) return Fail(NetErrc::kBindFailed, "");
    return ServiceToggle::kStarted;
  }
  ToggleOutcome ToggleFtp() override {
    calls.push_back("toggle-ftp");
    if (ftp) {
      ftp = false;
      return ServiceToggle::kStopped;
    }
    ftp = ftp_starts;
    if (!ftp) return Fail(NetErrc::kBindFailed, "");
    return ServiceToggle::kStarted;
  }
  void SendCommand(std::string_view text) override { commands.emplace_back(text); }
  void StartBroadcastTimer(std::chrono::seconds interval) override {
    calls.push_back("timer-start " + std::to_string(interval.count()));
  }
  void StopBroadcastTimer() override { calls.push_back("timer-stop"); }
  void ResetFirstLogin() override { calls.push_back("first-login"); }
  void ResetUdp() override { calls.push_back("reset-udp"); }
};

class RecordingView : public SittingView {
 public:
  struct ListShown {
    std::string header;
    std::vector<std::string> lines;
    std::string top;
    std::string bottom;
  };
  bool list_answer = true;
  bool record_fail_answer = true;
  std::vector<ListShown> lists;
  std::vector<RecordFailLog> record_fail_shown;
  std::vector<std::string> captions;

  bool ConfirmList(std::string_view header, const std::vector<std::string>& lines,
                   std::string_view top, std::string_view bottom) override {
    lists.push_back({std::string(header), lines, std::string(top), std::string(bottom)});
    return list_answer;
  }
  // Opening lines and later captions share one list, so a test sees the progress texts in the
  // order they were shown.
  void OpenProgress(std::string_view line, int) override { captions.emplace_back(line); }
  void ProgressCaption(std::string_view caption) override { captions.emplace_back(caption); }
  void ProgressRange(int) override {}
  void ProgressPosition(int) override {}
  void CloseProgress() override {}
  void WaitCursor(bool) override {}
  bool ShowRecordFail(const RecordFailLog& log) override {
    record_fail_shown.push_back(log);
    return record_fail_answer;
  }
};

struct Booth {
  std::string exam_number;
  std::string status;  // the status the booth reached
  std::string address;
};

class SittingFixture {
 public:
  // Writes Parameters.ini and a roster "KS0101.xml" of `count` candidates 0001.. (sitting 1).
  void Open(std::string_view ini, int count, std::string roster_name = "KS0101.xml") {
    home.WriteIni(ini);
    core = home.Start();
    // The journal has to exist before MakeController, which copies its raw pointer into the
    // options; without journaling that pointer is null.
    MakeJournal();
    std::vector<RosterRow> rows;
    for (int i = 1; i <= count; ++i) {
      const std::string number = ExamNumber(i);
      rows.push_back({number, "考生" + std::to_string(i), "1", ""});
    }
    roster_file = home.path() / roster_name;
    WriteFile(roster_file, RosterXml(rows));
    if (!core->ImportRoster(roster_file, prompts)) throw std::runtime_error("import failed");
    // Only the flag is set; no test papers are loaded. It is set before the controller is built; a
    // test that imports after Restart calls SyncReady instead.
    core->State().SetTestsLoaded(true);
    MakeController();
  }

  // With `journaled` set before Open, the controller keeps a sitting journal.
  void MakeJournal() {
    if (!journaled) return;
    journal = std::make_unique<SittingJournal>(core->Paths().sitting_journal, core->Candidates(),
                                               core->State(), core->Diagnostics(), FixedTime);
  }

  // A crash and a new start of the console in the same home: nothing of the old process but
  // its files remains; the new one has neither tests nor roster.
  void Restart() {
    // Torn down from user to used: the controller works with the journal and the core, and the
    // journal was built on the core's objects.
    controller.reset();
    journal.reset();
    core.reset();
    // Assigned in place, since the fixture's own object is what each controller is given. Prompts
    // and view are not reset, so their history runs on across the restart.
    services = FakeServices();
    core = home.Start();
    MakeJournal();
    MakeController();
  }

  void MakeController() {
    SittingControllerOptions options;
    options.journal = journal.get();
    options.version_short = "8.34";
    options.program_dir = home.path() / "bin";
    // Counts the waits without sleeping, so the controller's pauses cost the tests no time.
    options.wait = [this](std::chrono::milliseconds) { ++waits; };
    options.launcher = [this](const std::filesystem::path& program,
                              const std::vector<std::string>& args) {
      launched.push_back(program.string());
      for (const std::string& arg : args) launched.push_back(arg);
      return LaunchResult{true, {}};
    };
    controller = std::make_unique<SittingController>(*core, services, prompts, view, options);
  }

  // A booth's progress as the network handlers would have written it.
  void Reach(const Booth& booth) {
    // The stage mark follows from the status: waiting gives 2, working, uploading and uploaded
    // give 3, finished gives 4, and other statuses keep 1.
    std::string mark = "1";
    if (booth.status == kStatusWaiting) mark = "2";
    if (booth.status == kStatusWorking || booth.status == kStatusUploading ||
        booth.status == kStatusUploaded) {
      mark = "3";
    }
    if (booth.status == kStatusFinished) mark = "4";
    core->Candidates().UpdateCandidateRow(-1, booth.exam_number,
                                          {{kSubAddress, booth.address},
                                           {kSubStatus, booth.status},
                                           {kSubTestName, "test1"},
                                           {kSubStageMark, mark}});
  }

  void Upload(const std::string& exam_number, std::string_view bytes = "answer package") {
    WriteFile(core->Paths().upload_dir / (exam_number + ".zip"), bytes);
  }

  std::vector<std::string> Questions() const {
    std::vector<std::string> texts;
    for (const auto& shown : prompts.History()) {
      if (shown.kind == ScriptedPrompts::Shown::Kind::kQuestion) texts.push_back(shown.text);
    }
    return texts;
  }

  bool MessageShown(std::string_view text) const {
    for (const std::string& message : prompts.Messages()) {
      if (message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::string Status(const std::string& exam_number) const {
    // The number must be in the roster, because the row is dereferenced without a check.
    return core->Candidates().Row(exam_number)->Status();
  }

  // Members are destroyed in reverse order, so the controller goes before the view, services,
  // prompts, journal and core it uses, and the home goes last.
  ServerHome home;
  std::unique_ptr<ServerCore> core;
  bool journaled = false;
  std::unique_ptr<SittingJournal> journal;
  ScriptedPrompts prompts;
  FakeServices services;
  RecordingView view;
  std::unique_ptr<SittingController> controller;
  std::filesystem::path roster_file;
  int waits = 0;
  std::vector<std::string> launched;
};

}  // namespace lumora::server::testing
