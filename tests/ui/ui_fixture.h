#pragma once
// A server home with a roster of N candidates, test packages with their keys in the key store,
// scripted prompts and services, one SittingController and the main window over them.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../sitting/sitting_fixture.h"
#include "lumora/server/ui/main_window.h"

namespace lumora::server::testing {

class UiSitting {
 public:
  // Writes Parameters.ini and a roster "KS0101.xml" with `count` candidates 0001.. (sitting 1),
  // and starts the core and the controller (no import yet).
  void Open(std::string_view ini, int count);
  // Makes `count` signed test packages with their key files; false without a demo authority.
  bool MakeTests(int count);
  // The main window; the roster and the tests come from the files above.
  std::unique_ptr<ui::TfrmMain> MakeWindow(ui::MainWindowHooks hooks = {});
  // A booth's report as the network handlers write it.
  void Reach(std::string_view exam_number, std::string_view status, std::string_view mark,
             std::string_view address, int state = 1);

  ServerHome home;
  std::unique_ptr<ServerCore> core;
  ScriptedPrompts prompts;
  FakeServices services;
  RecordingView view;
  std::unique_ptr<SittingController> sitting;
  std::filesystem::path roster_file;
  std::vector<std::filesystem::path> packages;
};

}  // namespace lumora::server::testing
