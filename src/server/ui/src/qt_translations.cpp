#include "lumora/server/ui/qt_translations.h"

#include <QLibraryInfo>
#include <QLocale>

namespace lumora::server::ui {

std::vector<QTranslator*> InstallQtChineseTranslations(QCoreApplication& app) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  std::vector<QTranslator*> installed;
  // "qtbase" holds the widgets' texts; the print dialogs are in it as well.
  for (const char* module : {"qtbase"}) {
    auto* translator = new QTranslator(&app);
    if (translator->load(chinese, QString::fromLatin1(module), QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(translator)) {
      installed.push_back(translator);
    } else {
      delete translator;
    }
  }
  return installed;
}

}  // namespace lumora::server::ui
