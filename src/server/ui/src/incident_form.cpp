#include "lumora/server/ui/incident_form.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

#include "print_font.h"
#include "qt_text.h"

namespace lumora::server::ui {
namespace {

constexpr std::string_view kNote =
    "注：此表由系统打印，交考点主考处理后汇总上交区招考办（中教科）。";
constexpr std::string_view kSignatures =
    "经办人签名：________  主考签名：________     ____年____月____日";
constexpr qreal kMarginMm = 10.0;
constexpr qreal kFooterLines = 3.0;

QString Cell(std::string_view text) { return Qs(text).toHtmlEscaped(); }

}  // namespace

QString IncidentFormHtml(const std::vector<IncidentFormRow>& records) {
  QString html =
      QStringLiteral(
          "<html><body style=\"font-family: '%1';\">"
          "<p align=\"center\" style=\"font-size: 13pt;\">____年________市________________考试</p>"
          "<p align=\"center\" style=\"font-size: 20pt; font-weight: bold;\">偶发事件登记表</p>"
          "<p align=\"center\" style=\"font-size: 13pt;\">________区________________考点</p>"
          "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\""
          " style=\"border-collapse: collapse; font-size: 10.5pt;\">"
          "<tr><th width=\"6%\">序号</th><th width=\"11%\">考生号</th><th width=\"9%\">姓名</th>"
          "<th width=\"12%\">毕业学校</th><th width=\"22%\">异常情况描述</th>"
          "<th width=\"28%\">处理意见</th><th width=\"12%\">考生签名</th></tr>")
          .arg(QString::fromUtf8(kPrintFontFamily));
  for (const IncidentFormRow& row : records) {
    html += QStringLiteral(
                "<tr><td align=\"center\">%1</td><td>%2</td><td>%3</td><td>%4</td>"
                "<td>%5</td><td>%6</td><td>%7</td></tr>")
                .arg(row.number)
                .arg(Cell(row.exam_number), Cell(row.name), Cell(row.school), Cell(row.description),
                     Cell(row.handling), Cell(row.signature));
  }
  html += QStringLiteral("</table></body></html>");
  return html;
}

void SetUpIncidentPrinter(QPrinter& printer) {
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Landscape);
  printer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                         QPageLayout::Millimeter);
  printer.setDocName(QStringLiteral("偶发事件登记表"));
}

void PrintIncidentForm(QPrinter& printer, const std::vector<IncidentFormRow>& records) {
  QPainter painter;
  if (!painter.begin(&printer)) return;
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  const QRectF area(0, 0, page.width(), page.height());
  const QFont footer_font = PrintFont(9);
  const qreal footer_height = QFontMetricsF(footer_font, &printer).lineSpacing() * kFooterLines;

  QTextDocument document;
  document.documentLayout()->setPaintDevice(&printer);
  document.setDefaultFont(footer_font);
  document.setHtml(IncidentFormHtml(records));
  document.setPageSize(QSizeF(area.width(), area.height() - footer_height));
  const int pages = std::max(1, document.pageCount());
  const qreal body_height = area.height() - footer_height;

  for (int p = 0; p < pages; ++p) {
    if (p > 0) printer.newPage();
    painter.save();
    painter.translate(0, -p * body_height);
    document.drawContents(&painter, QRectF(0, p * body_height, area.width(), body_height));
    painter.restore();
    painter.setFont(footer_font);
    const QRectF footer(0, body_height, area.width(), footer_height);
    const QString text =
        QStringLiteral("第 %1 页\n").arg(p + 1) + Qs(kNote) + QLatin1Char('\n') + Qs(kSignatures);
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignBottom, text);
  }
  painter.end();
}

void PreviewIncidentForm(QWidget* parent, const std::vector<IncidentFormRow>& records) {
  QPrinter printer(QPrinter::HighResolution);
  SetUpIncidentPrinter(printer);
  QPrintPreviewDialog preview(&printer, parent);
  preview.setObjectName(QStringLiteral("frxPreview"));
  preview.setWindowTitle(QStringLiteral("偶发事件登记表"));
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                   [&records](QPrinter* target) { PrintIncidentForm(*target, records); });
  preview.resize(1100, 800);
  preview.exec();
}

}  // namespace lumora::server::ui
