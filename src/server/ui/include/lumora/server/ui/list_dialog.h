#pragma once
// The list dialog of Start and End: a label, a header line, one line per candidate, a
// question label and the buttons "确定" and "取消".

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;

namespace lumora::server::ui {

class ListDialog : public QDialog {
  Q_OBJECT

 public:
  ListDialog(const std::string& top_label, const std::string& header,
             const std::vector<std::string>& lines, const std::string& question,
             QWidget* parent = nullptr);
  QStringList Lines() const;

 private:
  QListWidget* list_;
};

// Shows the dialog modally; true only for "确定".
bool RunListDialog(QWidget* parent, const std::string& top_label, const std::string& header,
                   const std::vector<std::string>& lines, const std::string& question);

}  // namespace lumora::server::ui
