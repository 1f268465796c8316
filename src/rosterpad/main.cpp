// lumora-rosterpad: the roster editor. The server starts it with "-1", which it ignores.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <iostream>
#include <string_view>

#include "lumora/common/delivered_files.h"
#include "lumora/common/early_options.h"
#include "lumora/common/folder_ops.h"
#include "lumora/rosterpad/roster_editor.h"
#include "lumora/rosterpad/roster_fields.h"
#include "lumora/rosterpad/ui/main_window.h"
#include "lumora/rosterpad/ui/qt_prompts.h"
#include "qt_text.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: lumora-rosterpad [OPTION]...\n"
    "The roster editor: opens, edits, filters, imports (dBase, Excel, text tables), splits\n"
    "and exports the roster tables (XML data packets) of the exam room. Needs a desktop.\n"
    "  --help, -h     show this text and exit\n"
    "  --version      show the version and exit\n"
    "Other arguments are ignored (the console starts it with \"-1\"); Qt's own options\n"
    "(-platform, -display) are accepted. The empty roster \"blank.xml\" is read from the\n"
    "program's folder, or from its installed data folder (/usr/share/lumora/rosterpad).\n";

}  // namespace

int main(int argc, char* argv[]) {
  if (lumora::AnswerHelpOrVersion(argc, argv, "lumora-rosterpad", kUsage)) return 0;
  QApplication app(argc, argv);
  // Qt's own dialogs speak Chinese, as the rest of the program does.
  QTranslator translator;
  const QLocale locale = QLocale::system().language() == QLocale::C
                             ? QLocale(QLocale::Chinese, QLocale::China)
                             : QLocale::system();
  if (translator.load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&translator);
  }
  // FormCreate: the program's folder holds "blank.xml"; an installed program finds it in its
  // installed data folder.
  const std::filesystem::path program_folder =
      lumora::DeliveredFileFolder(lumora::PathFromQ(QCoreApplication::applicationDirPath()),
                                  "rosterpad", lumora::kBlankFileName);
  lumora::QtRosterPrompts prompts;
  lumora::RosterEditor editor(prompts, program_folder, lumora::TempFolder());
  lumora::TfrmMain window(editor, prompts);
  prompts.SetParent(&window);
  window.show();
  return app.exec();
}
