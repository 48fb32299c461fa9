#include "records/dtc/dtc_records_controller.h"

#include "pages/code_document.h"
#include "records/dtc/reports_panel.h"

#include <QWidget>

namespace diag {

DtcRecordsController::DtcRecordsController(const DevicePaths& paths, Publisher& publisher, QObject* parent)
    : QObject(parent),
      paths_(paths),
      history_(paths, this),
      forwarder_(publisher, this),
      report_writer_(paths.reports_dir, paths.media_dir) {
  // Also the lines the disk refused: the fleet's copy is then the only one.
  connect(&history_, &DtcHistory::recorded, &forwarder_, &RecordForwarder::forward);
  // A panel left open on the Information page shows the reads made meanwhile
  // when the user comes back to it.
  connect(&history_, &DtcHistory::recorded, this, [this] {
    if (panel_) panel_->set_items(history_.read());
  });
  connect(&history_, &DtcHistory::unsaved_changed, this, [this](const QString& reason) {
    if (panel_) panel_->set_unsaved_reason(reason);
  });
}

void DtcRecordsController::on_report_drawn(const QStringList& stored, const QStringList& pending,
                                           const QStringList& permanent) {
  // A failure is logged by the history and must not disturb the page's handling.
  history_.record(DtcEvent::Read, stored, pending, permanent);
}

void DtcRecordsController::on_clear_requested(const QStringList& stored, const QStringList& pending,
                                              const QStringList& permanent) {
  history_.record(DtcEvent::Clear, stored, pending, permanent);
}

ReportsPanel* DtcRecordsController::open_reports(QWidget* page) {
  if (!page) return nullptr;
  if (panel_ && panel_->covered_widget() == page) {
    panel_->raise();
    return panel_;
  }
  if (panel_) {
    panel_->detach();
    panel_->deleteLater();
  }
  auto* panel = new ReportsPanel(history_.read());
  panel->set_unsaved_reason(history_.unsaved_reason());
  panel->set_exporter(make_report_export(report_writer_, information_, live_,
                                         ReportExtras{paths_.workshop_json, [this](const DtcHistoryEntry& clearing) {
                                                        return history_.first_read_after(clearing);
                                                      }}));
  panel->set_document_check([paths = paths_](const QString& code) { return has_code_document(paths, code); });
  connect(panel, &ReportsPanel::document_requested, this,
          [this, page](const QString& code) { emit document_requested(code, page); });
  panel->attach_to(page);
  panel_ = panel;
  return panel;
}

ReportsPanel* DtcRecordsController::reports_panel() const { return panel_.data(); }

}  // namespace diag
