// Baseline of the DTC page: 300 (--codes=N) bare tiles (a frame with two plain labels) added to
// a 3-column grid in a scroll area of an equal window, timed to the end of the
// repaint. The texts are made beforehand.
#include "bench_util.h"
#include "dtc_common.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);

  QWidget window;
  bench::make_device_window(&window);
  auto* row = new QHBoxLayout(&window);
  row->setContentsMargins(0, 0, 0, 0);
  auto* sidebar = new QWidget;
  sidebar->setFixedWidth(143);
  row->addWidget(sidebar);
  auto* content = new QWidget;
  auto* content_layout = new QVBoxLayout(content);
  row->addWidget(content);
  window.show();
  bench::EventCounter counter;
  // Paints the empty window before any round, so the cost of the first show lands in none of the
  // timings.
  bench::flush_screen(counter, bench::now_ns());

  const int codes = int(args.number("codes", bench::DTC_CODES));
  std::vector<QString> heads, descs;
  for (int i = 0; i < codes; ++i) {
    const std::string code = bench::dtc_code(i);
    const char* kinds[] = {"Stored", "Pending", "Permanent"};
    // With 300 codes, i * 3 / 300 makes 0 to 99 "Stored", 100 to 199 "Pending" and 200 to 299
    // "Permanent".
    const char* kind = kinds[bench::dtc_kind(i, codes)];
    heads.push_back(QStringLiteral("%1 : %2").arg(QLatin1String(kind), QString::fromStdString(code)));
    QString d = diag::dtc_description(code);
    // A code without a description, such as the ones dtc_code makes up for every tenth index,
    // still gets a text to draw.
    descs.push_back(d.isEmpty() ? QStringLiteral("Please refer DTC Document") : d);
  }
  QFont font;
  font.setPointSize(12);
  font.setBold(true);

  const int rounds = int(args.number("rounds", 30));
  std::vector<double> ms;
  long paints = 0, syncs = 0;
  QScrollArea* scroll = nullptr;
  // The first three rounds only warm up. They are skipped below, so `ms` holds exactly `rounds`
  // values and the sums can be divided by `rounds`.
  for (int i = 0; i < rounds + 3; ++i) {
    // Deletes the previous round's tiles along with their scroll area (nothing on the first round,
    // where it is null). The flush that follows repaints the emptied page before the clock starts,
    // so teardown is not timed.
    delete scroll;
    bench::flush_screen(counter, bench::now_ns());
    // Must come after the flush, or the repaint of the emptied page would count towards this
    // round.
    counter.reset();
    const int64_t t0 = bench::now_ns();
    scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* grid_widget = new QWidget;
    auto* grid = new QGridLayout(grid_widget);
    grid->setSpacing(20);
    grid->setContentsMargins(20, 20, 20, 20);
    scroll->setWidget(grid_widget);
    content_layout->addWidget(scroll);
    for (int c = 0; c < codes; ++c) {
      auto* tile = new QFrame;
      tile->setMinimumSize(200, 120);
      auto* box = new QVBoxLayout(tile);
      auto* head = new QLabel(heads[size_t(c)]);
      head->setFont(font);
      head->setAlignment(Qt::AlignCenter);
      auto* desc = new QLabel(descs[size_t(c)]);
      desc->setFont(font);
      desc->setWordWrap(true);
      desc->setAlignment(Qt::AlignCenter);
      box->addWidget(head);
      box->addWidget(desc);
      // Fills row by row: code 7 goes to row 2, column 1.
      grid->addWidget(tile, c / 3, c % 3);
    }
    // t1 is the end of the last pass that did visible work, so the idle passes flush_screen needs
    // to be sure are not in the figure.
    const int64_t t1 = bench::flush_screen(counter, t0);
    if (i < 3) continue;
    ms.push_back((t1 - t0) / 1e6);
    paints += counter.paints;
    syncs += counter.syncs;
  }
  bench::report("dtc", {{"median_ms", bench::median(ms)},
                        {"p90_ms", bench::percentile(ms, 90)},
                        {"syncs_per_report", double(syncs) / rounds},
                        {"paints_per_report", double(paints) / rounds}});
  return 0;
}
