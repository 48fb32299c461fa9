#pragma once
// The Live page's trends, panel, recording and staleness (LiveRecordsController), joined to
// the running front-end: the page's signals and the stack's page changes. The end
// of the run needs nothing here: SIGTERM and SIGINT end the event loop
// (frontend.cpp), and the recorder closes its file when the loop ends.
#include "common/device_paths.h"
#include "records/live/live_records_controller.h"

class QStackedWidget;

namespace diag {

class DynamicLivePage;

// Builds the controller for `live` (owned by the page controller, so it lives as
// long as the page) with its recordings under paths.recordings_dir, and connects
// it. `stack` holds the Live page. Tests give a clock and a check interval of
// their own through `options`.
LiveRecordsController* wire_live_records(DynamicLivePage& live, QStackedWidget& stack, const DevicePaths& paths,
                                         LiveRecordsController::Options options = {});

}  // namespace diag
