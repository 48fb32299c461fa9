#include "app/live_records_wiring.h"

#include "pages/dynamic_live.h"

#include <QStackedWidget>

namespace diag {

LiveRecordsController* wire_live_records(DynamicLivePage& live, QStackedWidget& stack, const DevicePaths& paths,
                                         LiveRecordsController::Options options) {
  auto* records = new LiveRecordsController(live, paths.recordings_dir, std::move(options), &live);
  QWidget* page = live.page;
  QStackedWidget* pages = &stack;
  QObject::connect(pages, &QStackedWidget::currentChanged, records,
                   [records, pages, page](int) { records->set_page_shown(pages->currentWidget() == page); });
  records->set_page_shown(stack.currentWidget() == page);
  return records;
}

}  // namespace diag
