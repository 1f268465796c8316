// The peer of the booth's start-up benchmark (bench/booth_startup.sh): the smallest Qt
// Widgets program with a window, titled as the benchmark asks, shown and left running.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("ready"));
  window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("minimal"));
  window.resize(320, 200);
  window.show();
  return QApplication::exec();
}
