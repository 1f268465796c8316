#include "lumora/server/ui/single_instance.h"

#include <unistd.h>

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "lumora/server/ui/qt_prompts.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

constexpr int kConnectMs = 500;
constexpr int kWriteMs = 500;

QByteArray HandOverBytes() { return QByteArray::number(kHandOverMessage); }

}  // namespace

QString SingleInstanceName() {
  // Local socket names live in one folder for all users; the user id keeps users apart.
  return Qs(kMainWindowClass).trimmed() + QStringLiteral("-%1").arg(getuid());
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

bool SingleInstance::HandOver() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write(HandOverBytes());
  socket.waitForBytesWritten(kWriteMs);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::Listen() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    // Nobody answered HandOver, so the name is a leftover of a crashed instance.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // Told after the socket's handler has returned: the notice is a modal box, and the
        // socket, closed by the second start meanwhile, is deleted inside the box's loop.
        if (socket->readAll().contains(HandOverBytes())) {
          QMetaObject::invokeMethod(this, &SingleInstance::Activated, Qt::QueuedConnection);
        }
      });
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  return true;
}

std::string AlreadyRunningText(std::string_view program) {
  return "程序\"" + std::string(program) + "\"已经运行了。";
}

void ShowAlreadyRunning(QWidget* window, std::string_view program, bool show_notice) {
  if (show_notice) {
    QMessageBox box(QMessageBox::Information, Qs(kAlreadyRunningCaption),
                    Qs(AlreadyRunningText(program)), QMessageBox::Ok, window);
    box.setObjectName(QStringLiteral("boxAlreadyRunning"));
    box.button(QMessageBox::Ok)->setText(Qs(kButtonOk));
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
  }
  if (!window) return;
  if (window->isMinimized()) {
    window->showNormal();
  } else {
    window->raise();
    window->activateWindow();
    QApplication::alert(window);
  }
}

}  // namespace lumora::server::ui
