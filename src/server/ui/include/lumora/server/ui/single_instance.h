#pragma once
// One console per user: a second start hands over to the running one through a local socket
// named after the main window's class, and the running one shows the notice and comes to the
// front.

#include <QObject>
#include <QString>
#include <string>
#include <string_view>

class QLocalServer;
class QWidget;

namespace lumora::server::ui {

// The main window's class name, the socket's name stem (never shown).
inline constexpr std::string_view kMainWindowClass = "Dovrel---Server---已经启动!  ";
// The message of the hand-over (caption "信息"), with the program's name ([Server] title):
// the class name above means nothing to a proctor.
std::string AlreadyRunningText(std::string_view program);
inline constexpr std::string_view kAlreadyRunningCaption = "信息";
// The private message of the hand-over.
inline constexpr int kHandOverMessage = 5120;

// The socket name for this user.
QString SingleInstanceName();

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(QString name = SingleInstanceName(), QObject* parent = nullptr);
  // True when another instance answered: it has been told to show itself, and this one ends.
  bool HandOver();
  // Becomes the running instance (a socket left by a crashed one is taken over).
  bool Listen();

 signals:
  // A second start knocked.
  void Activated();

 private:
  QString name_;
  QLocalServer* server_ = nullptr;
};

// What the running instance does on a knock: the notice (system-modal), then restore when
// minimised, else raise and flash.
void ShowAlreadyRunning(QWidget* window, std::string_view program, bool show_notice = true);

}  // namespace lumora::server::ui
