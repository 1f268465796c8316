#pragma once
// The small progress window of long commands: one line of text and a bar.

#include <QDialog>

class QLabel;
class QProgressBar;

namespace lumora::server::ui {

class ProgressWindow : public QDialog {
  Q_OBJECT

 public:
  ProgressWindow(const QString& line, int maximum, QWidget* parent = nullptr);
  void SetLine(const QString& line);
  void SetCaption(const QString& caption);
  void SetRange(int maximum);
  // Moves the bar and lets pending window events run, so the list keeps repainting while the
  // command goes on.
  void SetValue(int value);
  QString Line() const;

 private:
  QLabel* line_;
  QProgressBar* bar_;
};

}  // namespace lumora::server::ui
