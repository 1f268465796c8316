// lumora-rosterpad: the roster editor. The server starts it with "-1", which it ignores.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "lumora/common/folder_ops.h"
#include "lumora/rosterpad/roster_editor.h"
#include "lumora/rosterpad/ui/main_window.h"
#include "lumora/rosterpad/ui/qt_prompts.h"
#include "qt_text.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // Qt's own dialogs speak Chinese, as the rest of the program does.
  QTranslator translator;
  const QLocale locale = QLocale::system().language() == QLocale::C
                             ? QLocale(QLocale::Chinese, QLocale::China)
                             : QLocale::system();
  if (translator.load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&translator);
  }
  // FormCreate: the program's folder holds "blank.xml".
  const std::filesystem::path program_folder =
      lumora::PathFromQ(QCoreApplication::applicationDirPath());
  lumora::QtRosterPrompts prompts;
  lumora::RosterEditor editor(prompts, program_folder, lumora::TempFolder());
  lumora::TfrmMain window(editor, prompts);
  prompts.SetParent(&window);
  window.show();
  return app.exec();
}
