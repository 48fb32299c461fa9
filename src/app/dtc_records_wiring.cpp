#include "app/dtc_records_wiring.h"

#include "pages/code_document.h"
#include "pages/dynamic_DTCpage.h"
#include "pages/info_page.h"
#include "records/dtc/dtc_records_controller.h"
#include "ui/form.h"

#include <QPushButton>
#include <QWidget>

namespace diag {

static_assert(INFO_PAGE_ROWS == INFORMATION_ROWS, "a report lists the Information page's rows, one for one");

DtcRecordsController* wire_dtc_records(QWidget* window, Form& form, Publisher& client, const DevicePaths& paths,
                                       DynamicDTCPage& dtc, NavigationGate& gate, LiveFiguresProvider live) {
  auto* records = new DtcRecordsController(paths, client, window);
  // Direct connections: the clearing's line is on disk (and handed to the broker)
  // before the page publishes the clear command.
  QObject::connect(&dtc, &DynamicDTCPage::dtc_report_drawn, records, &DtcRecordsController::on_report_drawn);
  QObject::connect(&dtc, &DynamicDTCPage::clear_requested, records, &DtcRecordsController::on_clear_requested);

  // The same entry point as the DTC page's double tap, over the page the panel covers.
  QObject::connect(records, &DtcRecordsController::document_requested, records,
                   [&gate, paths](const QString& code, QWidget* page) { open_code_document(page, gate, paths, code); });

  Form* ui = &form;
  records->set_information([ui] { return info_page_values(*ui); });
  records->set_live_figures(std::move(live));

  if (QPushButton* reports = add_reports_button(form)) {
    QObject::connect(reports, &QPushButton::clicked, records, [records, ui] { records->open_reports(ui->page_5); });
  }
  return records;
}

}  // namespace diag
