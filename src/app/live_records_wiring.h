#pragma once
// The Live page's trends, panel, recording and staleness (LiveRecordsController), joined to
// the running front-end: the page's signals, the stack's page changes, and the
// notice of a saved recording on the page the user is on. The end of the run
// needs nothing here: SIGTERM and SIGINT end the event loop (frontend.cpp), and
// the recorder closes its file when the loop ends.
#include "common/device_paths.h"
#include "records/live/live_records_controller.h"

class QStackedWidget;

namespace diag {

class DynamicLivePage;
class NavigationGate;

// Builds the controller for `live` (owned by the page controller, so it lives as
// long as the page) with its recordings under paths.recordings_dir and their
// copies on the media under paths.media_dir, and connects it. `stack` holds the
// Live page. While `gate` is closed a wait of the pages is on screen: a saved
// recording's notice is then only logged. Tests give a clock, a check interval
// and a mount table of their own through `options`.
LiveRecordsController* wire_live_records(DynamicLivePage& live, QStackedWidget& stack, const DevicePaths& paths,
                                         LiveRecordsController::Options options = {},
                                         const NavigationGate* gate = nullptr);

}  // namespace diag
