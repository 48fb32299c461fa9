#pragma once
// The DTC history at work: owns the history file and the forwarding of its lines,
// takes the DTC page's two events (a report drawn, a clearing confirmed) as
// history lines, hands every line made to the broker as it stands, and opens the
// Reports panel over the Information page with the history as it is then.
//
// Wiring (src/app/dtc_records_wiring.cpp): the page's dtc_report_drawn to
// on_report_drawn and clear_requested to on_clear_requested, the Information
// page's "Reports" to open_reports, document_requested to the document viewer's
// entry point, and the report's sources (the Information
// page's rows, the Live page's figures) through set_information and set_live_figures.
#include "common/device_paths.h"
#include "records/dtc/dtc_history.h"
#include "records/dtc/record_forwarder.h"
#include "records/dtc/report_writer.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <utility>

class QWidget;

namespace diag {

class Publisher;
class ReportsPanel;

class DtcRecordsController : public QObject {
  Q_OBJECT
 public:
  DtcRecordsController(const DevicePaths& paths, Publisher& publisher, QObject* parent = nullptr);

  // One "read" line with the codes as the page drew them (none is a result too).
  void on_report_drawn(const QStringList& stored, const QStringList& pending, const QStringList& permanent);
  // One "clear" line with the codes shown when the user confirmed the clearing.
  void on_clear_requested(const QStringList& stored, const QStringList& pending, const QStringList& permanent);

  // What a report holds besides its entry, asked for at each "Export PDF": the
  // Information page's values, and the Live page's figures of this run (none
  // given, or an empty list, leaves them out). Taken by panels opened afterwards.
  void set_information(InformationProvider information) { information_ = std::move(information); }
  void set_live_figures(LiveFiguresProvider live) { live_ = std::move(live); }
  // The mount table searched for a removable medium (tests give their own).
  void set_mounts_path(const QString& path) { report_writer_.set_mounts_path(path); }

  // Lays the Reports panel over `page` with the history read now, or raises the
  // one already open there.
  ReportsPanel* open_reports(QWidget* page);
  ReportsPanel* reports_panel() const;

  DtcHistory& history() { return history_; }
  RecordForwarder& forwarder() { return forwarder_; }

 signals:
  // The code lookup's "Open Document" for `code`, in the panel over `page`.
  void document_requested(const QString& code, QWidget* page);

 private:
  DevicePaths paths_;
  DtcHistory history_;
  RecordForwarder forwarder_;
  InformationProvider information_;
  LiveFiguresProvider live_;
  // One for the run: it knows which reports this run wrote.
  ReportWriter report_writer_;
  QPointer<ReportsPanel> panel_;
};

}  // namespace diag
