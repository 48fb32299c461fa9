#pragma once
// Puts the DTC history to work in the running window: the controller that records
// the DTC page's reports and clearings and forwards each line to the broker, and
// the Information page's "Reports" button that opens the Reports panel.
#include "common/device_paths.h"
#include "records/dtc/report_writer.h"

class QWidget;

namespace diag {

struct Form;
class DtcRecordsController;
class DynamicDTCPage;
class NavigationGate;
class Publisher;

// Builds the controller (owned by `window`), connects it to `dtc` and to a new
// "Reports" beside "Check Update", gives reports the Information page's rows, and
// opens a looked-up code's document over the Information page behind `gate`.
// `live` gives the Live page's figures for a report (empty: none); it can also be
// set later on the returned controller.
DtcRecordsController* wire_dtc_records(QWidget* window, Form& form, Publisher& client, const DevicePaths& paths,
                                       DynamicDTCPage& dtc, NavigationGate& gate, LiveFiguresProvider live = {});

}  // namespace diag
