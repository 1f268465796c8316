#pragma once
// Qt's own texts in Chinese: the file, print and print preview dialogs and the text fields'
// context menus come with English texts unless Qt's translations are loaded.

#include <QCoreApplication>
#include <QTranslator>
#include <vector>

namespace lumora::server::ui {

// Loads Qt's Chinese translations (Debian's qt6-translations-l10n) into `app`. Returns the
// translators installed (owned by `app`); empty when none could be loaded.
std::vector<QTranslator*> InstallQtChineseTranslations(QCoreApplication& app);

}  // namespace lumora::server::ui
