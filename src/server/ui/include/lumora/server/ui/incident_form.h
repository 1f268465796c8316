#pragma once
// The printed incident registration form "偶发事件登记表": the rows of a record-fail log on A4
// landscape pages with the signature footer on each page.

#include <QString>
#include <vector>

#include "lumora/server/sitting/record_fail_log.h"

class QPrinter;
class QWidget;

namespace lumora::server::ui {

// The page body (titles and the table) as HTML.
QString IncidentFormHtml(const std::vector<IncidentFormRow>& records);

// A4 landscape, right and bottom margins 10 mm.
void SetUpIncidentPrinter(QPrinter& printer);
// Lays the form out on `printer`, page by page, with the footer on every page.
void PrintIncidentForm(QPrinter& printer, const std::vector<IncidentFormRow>& records);
// The print preview with its print and page buttons; printing to a PDF file is offered by
// the print dialog.
void PreviewIncidentForm(QWidget* parent, const std::vector<IncidentFormRow>& records);

}  // namespace lumora::server::ui
