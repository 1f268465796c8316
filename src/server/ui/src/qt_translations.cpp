#include "lumora/server/ui/qt_translations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <cstring>

namespace lumora::server::ui {
namespace {

// The texts Qt's Chinese translations lack (Qt 6 moved them to a context of their own that
// the shipped files do not have yet): the file dialogs' "Type" column would read "Folder".
class MissingQtTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (context == nullptr || source == nullptr ||
        std::strcmp(context, "QAbstractFileIconProvider") != 0) {
      return {};
    }
    static constexpr struct {
      const char* source;
      const char* chinese;
    } kTexts[] = {{"Folder", "文件夹"},   {"Drive", "驱动器"}, {"File", "文件"},
                  {"%1 File", "%1 文件"}, {"Alias", "替身"},   {"Shortcut", "快捷方式"}};
    for (const auto& text : kTexts) {
      if (std::strcmp(source, text.source) == 0) return QString::fromUtf8(text.chinese);
    }
    return {};
  }
};

}  // namespace

std::vector<QTranslator*> InstallQtChineseTranslations(QCoreApplication& app) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  // File types in Qt's dialogs follow the default locale, not the translations: a machine set
  // up in English would show them in English.
  QLocale::setDefault(chinese);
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
  // Only beside Qt's own: without those the dialogs are English anyway, and the caller says so.
  if (!installed.empty()) QCoreApplication::installTranslator(new MissingQtTexts(&app));
  return installed;
}

}  // namespace lumora::server::ui
