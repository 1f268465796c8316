#include "lumora/server/ui/record_fail_form.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <array>
#include <exception>

#include "lumora/common/diagnostic_log.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/ui/incident_form.h"
#include "lumora/server/ui/sheet_export.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

struct GridColumn {
  std::string_view field;
  std::string_view title;
  int width;
};
constexpr std::array<GridColumn, 7> kGridColumns = {{{"ID", "序号", 50},
                                                     {"Ks_h", "考生号", 100},
                                                     {"Xm", "姓名", 64},
                                                     {"ip", "IP地址", 100},
                                                     {"checkstr", "问题语音列表", 150},
                                                     {"checkrst", "考生确认结果", 150},
                                                     {"checktime", "考生确认时间", 150}}};

QPushButton* Button(const QString& name, const char* text, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

TfrmRecordFail::TfrmRecordFail(Prompts& prompts, DiagnosticLog& diagnostics, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      prompts_(prompts),
      diagnostics_(diagnostics) {
  setObjectName(QStringLiteral("frmRecordFail"));
  setWindowTitle(QStringLiteral("提示"));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("以下是录音有异常的考生的确认结果"), this);
  title->setObjectName(QStringLiteral("lbl1"));
  QFont big = title->font();
  big.setPointSizeF(big.pointSizeF() * 1.3);
  big.setBold(true);
  title->setFont(big);
  layout->addWidget(title);
  auto* where = new QLabel(
      QStringLiteral(
          "点击“考试完毕”后，下面的记录会保存在：服务器目录\\server\\语音质量检测目录里面"
          "（txt文本文件）"),
      this);
  where->setObjectName(QStringLiteral("lbl2"));
  layout->addWidget(where);

  lst1_ = new QListWidget(this);
  lst1_->setObjectName(QStringLiteral("lst1"));
  lst1_->setMaximumHeight(110);
  layout->addWidget(lst1_);

  grid_model_ = new QStandardItemModel(0, static_cast<int>(kGridColumns.size()), this);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("DBGridList"));
  grid_->setModel(grid_model_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->verticalHeader()->hide();
  for (std::size_t c = 0; c < kGridColumns.size(); ++c) {
    grid_model_->setHeaderData(static_cast<int>(c), Qt::Horizontal, Qs(kGridColumns[c].title));
    grid_->setColumnWidth(static_cast<int>(c), kGridColumns[c].width);
  }
  layout->addWidget(grid_, 1);

  auto* buttons = new QHBoxLayout;
  auto* print = Button(QStringLiteral("btnPrint"), "打印", this);
  auto* text = Button(QStringLiteral("btnExportTxt"), "导出txt", this);
  auto* excel = Button(QStringLiteral("btnExportExcel"), "导出Excel", this);
  auto* close = Button(QStringLiteral("btnClose"), "关闭", this);
  buttons->addStretch();
  for (QPushButton* button : {print, text, excel, close}) buttons->addWidget(button);
  layout->addLayout(buttons);
  connect(print, &QPushButton::clicked, this, &TfrmRecordFail::PrintClick);
  connect(text, &QPushButton::clicked, this, &TfrmRecordFail::ExportTextClick);
  connect(excel, &QPushButton::clicked, this, &TfrmRecordFail::ExportExcelClick);
  connect(close, &QPushButton::clicked, this, &TfrmRecordFail::CloseClick);
  resize(860, 480);
}

void TfrmRecordFail::ShowLog(const RecordFailLog& log) {
  data_file_ = log.file;
  lines_ = log.lines;
  lst1_->clear();
  for (const std::string& line : log.lines) lst1_->addItem(Qs(line));
  grid_model_->setRowCount(0);
  const DataPacket& table = log.table;
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    QList<QStandardItem*> cells;
    for (const GridColumn& column : kGridColumns) {
      cells << new QStandardItem(
          Qs(table.HasField(column.field) ? table.GetString(row, column.field) : std::string()));
    }
    grid_model_->appendRow(cells);
  }
}

void TfrmRecordFail::PrintClick() {
  PreviewIncidentForm(this, IncidentFormRowsFromFile(data_file_));
}

void TfrmRecordFail::ExportTextClick() {
  const QString filter = QStringLiteral("文本文件 (*.txt)");
  std::filesystem::path file;
  if (choose_save_) {
    file = choose_save_(filter);
  } else {
    file = TextPath(QFileDialog::getSaveFileName(this, QString(), QString(), filter));
  }
  if (file.empty()) return;
  try {
    ExportRecordFailLines(lines_, file);
  } catch (const std::exception& error) {
    diagnostics_.Write(kDiagnosticPostExam, "cannot export the record-fail list to " +
                                                file.string() + ": " + error.what());
    prompts_.Message(kCaptionError, kTextNotExported);
    return;
  }
  prompts_.Message(kCaptionInfo, kTextExported);
}

void TfrmRecordFail::ExportExcelClick() {
  std::filesystem::path file;
  if (choose_save_) {
    file = choose_save_(QStringLiteral("Excel 文件 (*.xlsx)"));
    if (file.empty()) return;
  }
  ExportGridToExcel(*grid_, prompts_, this, file);
}

void TfrmRecordFail::CloseClick() {
  if (prompts_.Ask(kCaptionWarning, kRecordFailCloseQuestion, true)) accept();
}

void TfrmRecordFail::reject() {}

}  // namespace lumora::server::ui
