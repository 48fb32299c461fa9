// The Reports panel on a full history: the 10000 entries of both files read back
// (every line parsed), listed in the panel laid over the page of an equal window,
// timed to the end of the repaint; then a tap on the oldest entry, timed to its
// codes drawn.
#include "bench_util.h"
#include "history_common.h"

#include "records/dtc/reports_panel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QTemporaryDir>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  QTemporaryDir dir;
  diag::DevicePaths paths = diag::DevicePaths::under(dir.path());
  bench::write_history(paths.history_dir);
  const diag::DtcHistory history(paths);

  QWidget window;
  bench::make_device_window(&window);
  auto* row = new QHBoxLayout(&window);
  row->setContentsMargins(0, 0, 0, 0);
  auto* sidebar = new QWidget;
  sidebar->setFixedWidth(143);
  row->addWidget(sidebar);
  auto* page = new QWidget;
  row->addWidget(page);
  window.show();
  bench::EventCounter counter;
  bench::flush_screen(counter, bench::now_ns());

  const int rounds = int(args.number("rounds", 30));
  std::vector<double> open_ms, read_ms, tap_ms;
  size_t listed = 0;
  for (int i = 0; i < rounds + 3; ++i) {
    bench::flush_screen(counter, bench::now_ns());
    const int64_t t0 = bench::now_ns();
    std::vector<diag::HistoryItem> items = history.read();
    const int64_t t_read = bench::now_ns();
    listed = items.size();
    auto* panel = new diag::ReportsPanel(std::move(items));
    panel->attach_to(page);
    const int64_t t1 = bench::flush_screen(counter, t0);

    panel->history_list->scrollToBottom();
    bench::flush_screen(counter, bench::now_ns());
    const QModelIndex last = panel->history_model->index(panel->history_model->rowCount() - 1, 0);
    const int64_t t2 = bench::now_ns();
    emit panel->history_list->clicked(last);
    const int64_t t3 = bench::flush_screen(counter, t2);
    if (i >= 3) {  // the first rounds warm caches and fonts
      open_ms.push_back(double(t1 - t0) / 1e6);
      read_ms.push_back(double(t_read - t0) / 1e6);
      tap_ms.push_back(double(t3 - t2) / 1e6);
    }
    delete panel;
  }
  bench::report("history", {{"open_ms", bench::median(open_ms)},
                            {"read_ms", bench::median(read_ms)},
                            {"tap_ms", bench::median(tap_ms)},
                            {"entries", double(listed)},
                            {"peak_kib", double(bench::peak_rss_kib())}});
  return listed == size_t(bench::HISTORY_ENTRIES) ? 0 : 1;
}
