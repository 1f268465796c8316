#include "lumora/server/ui/run_server_window.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <iostream>

#include "lumora/server/core/server_core.h"
#include "lumora/server/ui/main_window.h"
#include "lumora/server/ui/qt_translations.h"
#include "lumora/server/ui/server_window_app.h"
#include "lumora/server/ui/single_instance.h"
#include "qt_text.h"

namespace lumora::server::ui {

int RunServerWindow(int argc, char** argv, const ServerWindowOptions& options) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lumora"));
  if (InstallQtChineseTranslations(app).empty()) {
    std::cerr << "lumora-server: Qt's Chinese translations not found (qt6-translations-l10n)\n";
  }

  SingleInstance instance(options.instance_name.empty() ? SingleInstanceName()
                                                        : Qs(options.instance_name));
  if (instance.HandOver()) return 0;
  if (!instance.Listen()) std::cerr << "lumora-server: cannot claim the single-instance socket\n";

  ServerWindowApp server(options);
  TfrmMain& window = server.Window();
  QObject::connect(&instance, &SingleInstance::Activated, &window, [&window, &server] {
    ShowAlreadyRunning(&window, server.Core().Settings()->title);
  });
  // Without a window manager (a bare X server) maximising does nothing; the geometry of the
  // screen's free area gives the same result there.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    window.setGeometry(screen->availableGeometry());
  }
  window.showMaximized();
  QTimer::singleShot(0, &window, [&server, &options] {
    server.WarnIfHomeNotWritable();
    server.ResumeAtStart(options.resume);
  });
  return QApplication::exec();
}

}  // namespace lumora::server::ui
