/*
 * Builds the live recording controller, keeps it told whether the Live page is the stack's current
 * one, and passes its saved-recording signal to a notice that can ask whether the gate is closed.
 */
#include "app/live_records_wiring.h"

#include "pages/dynamic_live.h"
#include "records/live/recording_notice.h"
#include "widgets/navigation_gate.h"

#include <QStackedWidget>

namespace diag {

LiveRecordsController* wire_live_records(DynamicLivePage& live, QStackedWidget& stack, const DevicePaths& paths,
                                         LiveRecordsController::Options options, const NavigationGate* gate) {
  // Only an empty folder is filled in, so a caller's own choice wins; this must come before
  // options is moved from below.
  if (options.media_dir.isEmpty()) options.media_dir = paths.media_dir;
  auto* records = new LiveRecordsController(live, paths.recordings_dir, std::move(options), &live);
  QWidget* page = live.page;
  QStackedWidget* pages = &stack;
  // With records as the context object, the connection ends when it is destroyed, so the lambda
  // cannot run on a dead controller.
  QObject::connect(pages, &QStackedWidget::currentChanged, records,
                   [records, pages, page](int) { records->set_page_shown(pages->currentWidget() == page); });
  // currentChanged reports later switches only, so the page already current is passed on by hand.
  records->set_page_shown(stack.currentWidget() == page);
  // The waits of the pages close the gate while they show.
  auto* notice = new RecordingNotice(pages, [gate] { return gate && !gate->is_open(); });
  QObject::connect(records, &LiveRecordsController::recording_saved, notice, &RecordingNotice::show_text);
  return records;
}

}  // namespace diag
