#include "lumora/server/ui/deal_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>
#include <system_error>

#include "lumora/common/delivered_files.h"
#include "lumora/common/diagnostic_log.h"
#include "lumora/common/file_version.h"
#include "lumora/common/resources.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/server/core/answer_export.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/prompts.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/sitting/record_fail_log.h"
#include "lumora/server/ui/incident_form.h"
#include "lumora/server/ui/sheet_export.h"
#include "print_font.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

namespace fs = std::filesystem;

const QColor kMarkedRow(128, 0, 0);  // maroon: a row with a mark

// Query list columns after the caption (the exam number), in DealColumn order.
constexpr std::array<const char*, 9> kQueryTitles = {"考号",     "姓名", "考点", "考场", "场次",
                                                     "考题名称", "IP",   "状态", "位置"};
constexpr std::array<DealColumn, 6> kCombineColumns = {DealColumn::kExamNumber, DealColumn::kName,
                                                       DealColumn::kCentre,     DealColumn::kRoom,
                                                       DealColumn::kSitting,    DealColumn::kMark};

struct GridColumn {
  std::string_view field;
  std::string_view title;
};
constexpr std::array<GridColumn, 7> kGridColumns = {{{"ID", "序号"},
                                                     {"Ks_h", "考生号"},
                                                     {"Xm", "姓名"},
                                                     {"ip", "IP地址"},
                                                     {"checkstr", "问题语音列表"},
                                                     {"checkrst", "考生确认结果"},
                                                     {"checktime", "考生确认时间"}}};

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromUtf8(name));
  return button;
}

// The wait cursor and the action's own button disabled until the action ends, also when it
// fails.
class BusyAction {
 public:
  explicit BusyAction(QObject* sender) : button_(qobject_cast<QAbstractButton*>(sender)) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (button_) button_->setEnabled(false);
  }
  ~BusyAction() {
    if (button_) button_->setEnabled(true);
    QApplication::restoreOverrideCursor();
  }
  BusyAction(const BusyAction&) = delete;
  BusyAction& operator=(const BusyAction&) = delete;

 private:
  QAbstractButton* button_;
};

QTreeWidget* CheckList(QWidget* parent, const char* name, const QStringList& titles) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QString::fromUtf8(name));
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setHeaderLabels(titles);
  list->header()->setSectionsClickable(true);
  return list;
}

// The layout of the work folder, else the delivered one (beside the program or in its
// installed data folder), else the built-in one.
QString LayoutText(const ServerPaths& paths) {
  const fs::path program_folder = ProgramFilePath().parent_path();
  for (const fs::path& folder :
       {paths.program_folder,
        DeliveredFileFolder(program_folder, kServerDataPart, kQueryPrintLayout)}) {
    QFile file(PathText(folder / kQueryPrintLayout));
    if (file.open(QIODevice::ReadOnly)) return QString::fromUtf8(file.readAll());
  }
  const auto built_in = FindResource("html", "QueryPrint");
  if (!built_in) return QString();
  return QString::fromUtf8(reinterpret_cast<const char*>(built_in->data()),
                           static_cast<qsizetype>(built_in->size()));
}

}  // namespace

TfrmDeal::TfrmDeal(const ServerPaths& paths, Prompts& prompts, DiagnosticLog& diagnostics,
                   QWidget* parent)
    : QDialog(parent),
      paths_(paths),
      prompts_(prompts),
      diagnostics_(diagnostics),
      now_text_(DefaultDateTimeText) {
  setObjectName(QStringLiteral("frmDeal"));
  setWindowTitle(Qs(kDealCaption));
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  pages_->addTab(BuildQueryPage(), QStringLiteral("查询"));
  pages_->addTab(BuildCombinePage(), QStringLiteral("组合"));
  pages_->addTab(BuildIncidentsPage(), QStringLiteral("每场异常情况"));
  layout->addWidget(pages_);
  resize(980, 620);

  // FormCreate, then FormShow: the window is created and shown in one go.
  LogDealCause(BuildMergedRoster(paths_.roster_copies, prompts_), diagnostics_);
  ListIncidentLogs();
}

QWidget* TfrmDeal::BuildQueryPage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("TabSheet1"));
  auto* layout = new QVBoxLayout(page);

  auto* controls = new QHBoxLayout;
  controls->addWidget(new QLabel(QStringLiteral("场次:"), page));
  sitting_box_ = new QComboBox(page);
  sitting_box_->setObjectName(QStringLiteral("cbbCheckMode"));
  sitting_box_->setEditable(true);
  sitting_box_->setToolTip(QStringLiteral("输入要处理的场次;空白表示所有场次"));
  sitting_box_->setMinimumWidth(90);
  controls->addWidget(sitting_box_);
  auto* categories = new QButtonGroup(page);
  for (DealCategory category : kDealCategories) {
    auto* button = new QRadioButton(Qs(DealCategoryCaption(category)), page);
    button->setObjectName(QStringLiteral("rbCategory%1").arg(static_cast<int>(category)));
    button->setChecked(category == DealCategory::kAbnormal);
    categories->addButton(button);
    controls->addWidget(button);
    connect(button, &QRadioButton::clicked, this, [this, category] {
      category_ = category;
      QueryClick(category);
    });
  }
  auto* query = Button(page, "SpeedButton1", "查询");
  connect(query, &QPushButton::clicked, this, [this] { QueryClick(category_); });
  controls->addWidget(query);
  controls->addStretch();
  count_label_ = new QLabel(Qs(std::string(kCountLabel) + "0"), page);
  count_label_->setObjectName(QStringLiteral("lblCount"));
  controls->addWidget(count_label_);
  layout->addLayout(controls);

  QStringList titles;
  for (const char* title : kQueryTitles) titles << QString::fromUtf8(title);
  titles << QString();
  search_list_ = CheckList(page, "SearchListView", titles);
  connect(search_list_->header(), &QHeaderView::sectionClicked, this,
          &TfrmDeal::SearchListViewColumnClick);
  layout->addWidget(search_list_, 1);

  auto* buttons = new QGridLayout;
  const std::array<std::pair<QPushButton*, void (TfrmDeal::*)()>, 7> actions = {{
      {Button(page, "BitBtn1", "选中所有行"), &TfrmDeal::TickAllRowsClick},
      {Button(page, "BitBtn4", "取消所有行"), &TfrmDeal::UntickAllRowsClick},
      {Button(page, "BitBtn2", "选中指定行"), &TfrmDeal::TickChosenRowsClick},
      {Button(page, "BitBtn3", "取消选中行"), &TfrmDeal::UntickChosenRowsClick},
      {Button(page, "Button1", "在当前列表中查找某考生"), &TfrmDeal::FindCandidateClick},
      {Button(page, "btnSave", "导出选中行为考生信息表"), &TfrmDeal::btnSaveClick},
      {Button(page, "Button2", "打印"), &TfrmDeal::PrintQueryListClick},
  }};
  int column = 0;
  for (const auto& [button, handler] : actions) {
    connect(button, &QPushButton::clicked, this, handler);
    buttons->addWidget(button, 0, column++);
  }
  auto* close_button = Button(page, "Button3", "退出");
  connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(close_button, 0, column);
  print_all_ = new QRadioButton(QStringLiteral("打印所有行"), page);
  print_all_->setObjectName(QStringLiteral("rbPrintAll"));
  auto* print_ticked = new QRadioButton(QStringLiteral("打印选中行"), page);
  print_ticked->setObjectName(QStringLiteral("rbPrintTicked"));
  print_ticked->setChecked(true);
  auto* scope = new QButtonGroup(page);
  scope->addButton(print_all_);
  scope->addButton(print_ticked);
  buttons->addWidget(print_all_, 1, 5);
  buttons->addWidget(print_ticked, 1, 6);
  layout->addLayout(buttons);
  return page;
}

QWidget* TfrmDeal::BuildCombinePage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("TabSheet2"));
  auto* layout = new QVBoxLayout(page);
  auto* browse = new QSplitter(page);
  folder_model_ = new QFileSystemModel(this);
  folder_model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folder_model_->setRootPath(QString());
  folders_ = new QTreeView(browse);
  folders_->setObjectName(QStringLiteral("DirectoryListBox1"));
  folders_->setModel(folder_model_);
  for (int c = 1; c < folder_model_->columnCount(); ++c) folders_->hideColumn(c);
  folders_->header()->hide();
  file_list_ = new QListWidget(browse);
  file_list_->setObjectName(QStringLiteral("FileListBox1"));
  file_list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(folders_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            file_list_->clear();
            const QDir folder(folder_model_->filePath(current));
            for (const QString& name :
                 folder.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
              auto* item = new QListWidgetItem(name, file_list_);
              item->setData(Qt::UserRole, folder.filePath(name));
            }
          });
  const QModelIndex start = folder_model_->index(PathText(paths_.roster_copies));
  if (start.isValid()) {
    folders_->setCurrentIndex(start);
    folders_->scrollTo(start);
  }
  browse->setStretchFactor(0, 2);
  browse->setStretchFactor(1, 1);
  layout->addWidget(browse, 1);

  QStringList titles;
  for (DealColumn c : kCombineColumns) {
    titles << QString::fromUtf8(kQueryTitles[static_cast<std::size_t>(c)]);
  }
  append_list_ = CheckList(page, "AppendListView", titles);
  connect(append_list_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
    ReadBack(*append_list_, append_rows_);
    SortDealRows(append_rows_, kCombineColumns[static_cast<std::size_t>(section)]);
    Fill(*append_list_, append_rows_, false);
  });
  layout->addWidget(append_list_, 2);
  auto* buttons = new QHBoxLayout;
  auto* add = Button(page, "btnAppend", "添加");
  auto* clear = Button(page, "btnClear", "清除所有行");
  auto* save = Button(page, "Button4", "导出为考生信息表");
  connect(add, &QPushButton::clicked, this, &TfrmDeal::btnAppendClick);
  connect(clear, &QPushButton::clicked, this, &TfrmDeal::btnClearClick);
  connect(save, &QPushButton::clicked, this, &TfrmDeal::ExportCombinedClick);
  buttons->addWidget(add);
  buttons->addWidget(clear);
  buttons->addStretch();
  buttons->addWidget(save);
  layout->addLayout(buttons);
  return page;
}

QWidget* TfrmDeal::BuildIncidentsPage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("TabSheet3"));
  auto* layout = new QVBoxLayout(page);
  record_list_ = new QListWidget(page);
  record_list_->setObjectName(QStringLiteral("lstrecord"));
  record_list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(record_list_, &QListWidget::itemClicked, this, &TfrmDeal::lstrecordClick);
  connect(record_list_, &QListWidget::itemDoubleClicked, this, &TfrmDeal::lstrecordClick);
  layout->addWidget(record_list_, 1);
  auto* buttons = new QHBoxLayout;
  auto* all = Button(page, "SpeedButton3", "全选");
  auto* excel = Button(page, "SpeedButton4", "导出Excel");
  auto* print = Button(page, "SpeedButton2", "打印");
  connect(all, &QPushButton::clicked, this, &TfrmDeal::ShowAllIncidentsClick);
  connect(excel, &QPushButton::clicked, this, &TfrmDeal::ExportIncidentsToExcelClick);
  connect(print, &QPushButton::clicked, this, &TfrmDeal::PrintIncidentsClick);
  buttons->addWidget(all);
  buttons->addStretch();
  buttons->addWidget(excel);
  buttons->addWidget(print);
  layout->addLayout(buttons);
  grid_model_ = new QStandardItemModel(0, static_cast<int>(kGridColumns.size()), this);
  for (std::size_t c = 0; c < kGridColumns.size(); ++c) {
    grid_model_->setHeaderData(static_cast<int>(c), Qt::Horizontal, Qs(kGridColumns[c].title));
  }
  grid_ = new QTableView(page);
  grid_->setObjectName(QStringLiteral("DBGridList"));
  grid_->setModel(grid_model_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(grid_, 2);
  return page;
}

void TfrmDeal::ReadBack(const QTreeWidget& list, std::vector<DealRow>& rows) {
  for (int i = 0; i < list.topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
    const QTreeWidgetItem* item = list.topLevelItem(i);
    rows[static_cast<std::size_t>(i)].ticked = item->checkState(0) == Qt::Checked;
    rows[static_cast<std::size_t>(i)].highlighted = item->isSelected();
  }
}

void TfrmDeal::Fill(QTreeWidget& list, const std::vector<DealRow>& rows, bool query_columns) {
  list.clear();
  QTreeWidgetItem* first_highlight = nullptr;
  for (const DealRow& row : rows) {
    auto* item = new QTreeWidgetItem(&list);
    if (query_columns) {
      for (int c = 0; c < static_cast<int>(kQueryTitles.size()); ++c) {
        item->setText(c, Qs(DealCell(row, static_cast<DealColumn>(c))));
      }
    } else {
      for (std::size_t c = 0; c < kCombineColumns.size(); ++c) {
        item->setText(static_cast<int>(c), Qs(DealCell(row, kCombineColumns[c])));
      }
    }
    item->setCheckState(0, row.ticked ? Qt::Checked : Qt::Unchecked);
    if (!row.mark.empty() && query_columns) {
      for (int c = 0; c < list.columnCount(); ++c) item->setForeground(c, kMarkedRow);
    }
    item->setSelected(row.highlighted);
    if (row.highlighted && !first_highlight) first_highlight = item;
  }
  if (first_highlight) {
    list.scrollToItem(first_highlight);
    list.setFocus();
  }
}

void TfrmDeal::QueryClick(DealCategory category) {
  const BusyAction busy(sender());
  category_ = category;
  LogDealCause(QueryMergedRoster(paths_.roster_copies, category, Us(sitting_box_->currentText()),
                                 query_rows_, prompts_),
               diagnostics_);
  Fill(*search_list_, query_rows_, true);
  count_label_->setText(Qs(std::string(kCountLabel) + std::to_string(query_rows_.size())));
}

void TfrmDeal::SearchListViewColumnClick(int column) {
  if (column >= static_cast<int>(kQueryTitles.size())) return;
  ReadBack(*search_list_, query_rows_);
  SortDealRows(query_rows_, static_cast<DealColumn>(column));
  Fill(*search_list_, query_rows_, true);
}

void TfrmDeal::TickAllRowsClick() {
  ReadBack(*search_list_, query_rows_);
  TickAll(query_rows_, true);
  Fill(*search_list_, query_rows_, true);
}

void TfrmDeal::UntickAllRowsClick() {
  ReadBack(*search_list_, query_rows_);
  TickAll(query_rows_, false);
  Fill(*search_list_, query_rows_, true);
}

void TfrmDeal::TickChosenRowsClick() {
  ReadBack(*search_list_, query_rows_);
  TickHighlighted(query_rows_, true);
  Fill(*search_list_, query_rows_, true);
}

void TfrmDeal::UntickChosenRowsClick() {
  ReadBack(*search_list_, query_rows_);
  TickHighlighted(query_rows_, false);
  Fill(*search_list_, query_rows_, true);
}

void TfrmDeal::FindCandidateClick() {
  ReadBack(*search_list_, query_rows_);
  FindDealRows(query_rows_, prompts_);
  Fill(*search_list_, query_rows_, true);
}

std::optional<fs::path> TfrmDeal::ChooseSave(const std::string& proposed) {
  if (choose_save_) return choose_save_(proposed);
  const QString file =
      QFileDialog::getSaveFileName(this, QString(), PathText(paths_.roster_copies / proposed),
                                   QStringLiteral("考生信息表文件 (*.xml)"));
  if (file.isEmpty()) return std::nullopt;
  return TextPath(file);
}

void TfrmDeal::btnSaveClick() {
  const BusyAction busy(sender());
  ReadBack(*search_list_, query_rows_);
  LogDealCause(ExportTickedRows(
                   query_rows_, category_, Us(sitting_box_->currentText()),
                   [this](const std::string& proposed) { return ChooseSave(proposed); }, prompts_),
               diagnostics_);
  Fill(*search_list_, query_rows_, true);
}

QString TfrmDeal::QueryListHtml() const {
  std::vector<DealRow> rows = query_rows_;
  ReadBack(*search_list_, rows);
  const std::vector<DealRow> printed = PrintedRows(rows, !print_all_->isChecked());
  QString layout = LayoutText(paths_);
  const QString begin = QStringLiteral("<!--row-->");
  const QString end = QStringLiteral("<!--/row-->");
  const qsizetype from = layout.indexOf(begin);
  const qsizetype to = layout.indexOf(end);
  QString body;
  if (from >= 0 && to > from) {
    const QString row_layout = layout.mid(from + begin.size(), to - from - begin.size());
    for (const DealRow& row : printed) {
      QString line = row_layout;
      const std::array<std::pair<const char*, const std::string*>, 9> fields = {{
          {"Ks_h", &row.exam_number},
          {"Xm", &row.name},
          {"Kc_h", &row.centre},
          {"Ss_h", &row.room},
          {"Cc_h", &row.sitting},
          {"Kt_mc", &row.test_name},
          {"IP", &row.address},
          {"Status", &row.status},
          {"FileName", &row.mark},
      }};
      for (const auto& [field, value] : fields) {
        line.replace(QStringLiteral("${%1}").arg(QString::fromUtf8(field)),
                     Qs(*value).toHtmlEscaped());
      }
      body += line;
    }
    layout.replace(from, to + end.size() - from, body);
  }
  layout.replace(QStringLiteral("${TitleText}"),
                 Qs(PrintTitle(category_, now_text_())).toHtmlEscaped());
  return layout;
}

void TfrmDeal::PrintQueryList(QPrinter& printer) const {
  QTextDocument document;
  // A layout that names no font prints in the print font.
  document.setDefaultFont(PrintFont(10));
  document.setHtml(QueryListHtml());
  document.print(&printer);
}

void TfrmDeal::PrintQueryListClick() {
  if (query_rows_.empty()) return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(QPageSize(QPageSize::A4));
  QPrintPreviewDialog preview(&printer, this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* target) { PrintQueryList(*target); });
  preview.exec();
}

void TfrmDeal::AddRosterFiles(const std::vector<fs::path>& files) {
  ReadBack(*append_list_, append_rows_);
  LogDealCause(AppendRosterRows(append_rows_, files, prompts_), diagnostics_);
  Fill(*append_list_, append_rows_, false);
}

void TfrmDeal::btnAppendClick() {
  const BusyAction busy(sender());
  std::vector<fs::path> files;
  for (const QListWidgetItem* item : file_list_->selectedItems()) {
    files.push_back(TextPath(item->data(Qt::UserRole).toString()));
  }
  AddRosterFiles(files);
}

void TfrmDeal::btnClearClick() {
  append_rows_.clear();
  append_list_->clear();
}

void TfrmDeal::ExportCombinedClick() {
  const BusyAction busy(sender());
  ReadBack(*append_list_, append_rows_);
  LogDealCause(ExportCombinedRows(
                   append_rows_, now_text_(),
                   [this](const std::string& proposed) { return ChooseSave(proposed); }, prompts_),
               diagnostics_);
}

void TfrmDeal::ListIncidentLogs() {
  record_list_->clear();
  for (const fs::path& log : IncidentLogFiles(paths_.speech_check)) {
    record_list_->addItem(PathText(log));
  }
  // The merged file of an earlier choice; one left behind is rewritten by the next merge.
  std::error_code ec;
  fs::remove(paths_.program_folder / kMergedIncidentsName, ec);
}

void TfrmDeal::lstrecordClick() {
  std::vector<fs::path> chosen;
  for (int i = 0; i < record_list_->count(); ++i) {
    if (record_list_->item(i)->isSelected())
      chosen.push_back(TextPath(record_list_->item(i)->text()));
  }
  grid_model_->setRowCount(0);
  const fs::path merged = paths_.program_folder / kMergedIncidentsName;
  if (!LogDealCause(MergeIncidentLogs(paths_.record_fail_xml, chosen, merged, prompts_),
                    diagnostics_)
           .ok()) {
    return;
  }
  const auto shown = CatchDataPacketError([&] {
    const DataPacket table = DataPacket::LoadFromFile(merged);
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
      QList<QStandardItem*> cells;
      for (const GridColumn& column : kGridColumns) {
        cells << new QStandardItem(
            Qs(table.HasField(column.field) ? table.GetString(row, column.field) : std::string()));
      }
      grid_model_->appendRow(cells);
    }
  });
  if (!shown) {
    diagnostics_.Write(kDiagnosticPostExam,
                       "exception handling: " + merged.string() + ": " + shown.cause());
    prompts_.Message(kCaptionError, kMergedIncidentsNotReadable);
  }
}

void TfrmDeal::ShowAllIncidentsClick() {
  record_list_->selectAll();
  lstrecordClick();
}

void TfrmDeal::ExportIncidentsToExcelClick() { ExportGridToExcel(*grid_, prompts_, this); }

void TfrmDeal::PrintIncidentsClick() {
  PreviewIncidentForm(this, IncidentFormRowsFromFile(paths_.program_folder / kMergedIncidentsName));
}

}  // namespace lumora::server::ui
