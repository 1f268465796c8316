// Screenshots of the roster editor for a person to look at: the main window with 1000 sample
// rows and the filter, partition and import dialogs. Not a test.
// Usage: xvfb-run -a lumora-rosterpad-screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <cstdio>

#include "lumora/common/folder_ops.h"
#include "lumora/rosterpad/ui/dialogs.h"
#include "lumora/rosterpad/ui/main_window.h"
#include "lumora/rosterpad/ui/qt_prompts.h"

namespace {

bool Save(QWidget& widget, const QDir& folder, const char* name) {
  widget.show();
  if (!QTest::qWaitForWindowExposed(&widget)) return false;
  QTest::qWait(200);
  const QString file = folder.filePath(QString::fromUtf8(name));
  const bool saved = widget.grab().save(file);
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.toUtf8().constData());
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(folder.path());
  lumora::QtRosterPrompts prompts;
  lumora::RosterEditor editor(prompts, LUMORA_ROSTERPAD_PROGRAM_DIR, lumora::TempFolder());
  lumora::TfrmMain window(editor, prompts);
  prompts.SetParent(&window);
  window.NewClick();
  window.SampleCountEdit()->setText("1000");
  window.FillSampleClick();
  bool ok = Save(window, folder, "main.png");

  lumora::TfrmFilter filter(&window);
  filter.Load({"01", "002", "", false});
  ok &= Save(filter, folder, "filter.png");
  lumora::TfrmPartition partition(prompts, &window);
  partition.Load({lumora::SplitMode::kByCentreRoomSitting, true, "2"});
  ok &= Save(partition, folder, "partition.png");
  lumora::TfrmDefInFmat import(prompts, &window);
  ok &= Save(import, folder, "import.png");
  // The temporary table of "new" is not left behind.
  const std::filesystem::path temp = editor.FileName();
  editor.Discard();
  std::filesystem::remove(temp);
  return ok ? 0 : 1;
}
