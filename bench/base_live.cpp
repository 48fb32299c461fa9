// Baseline of the Live page: an equal window (1024 x 600, a 143 px sidebar, a
// scroll area with a 4-column grid of 60 plain tiles, name and value label each);
// one "report" is 60 QLabel::setText calls, timed to the end of the repaint.
#include "bench_util.h"
#include "live_common.h"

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
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  auto* grid = new QGridLayout(content);
  grid->setSpacing(20);
  grid->setContentsMargins(20, 20, 20, 20);
  // Kept in parameter order, so that values[p] takes the text at index p.
  std::vector<QLabel*> values;
  QFont name_font;
  name_font.setPointSize(12);
  name_font.setBold(true);
  QFont value_font = name_font;
  // A pixel size replaces the copied point size, while the bold weight stays.
  value_font.setPixelSize(18);
  for (int i = 0; i < bench::LIVE_PARAMS; ++i) {
    auto* tile = new QFrame;
    tile->setFrameShape(QFrame::StyledPanel);
    tile->setMinimumSize(150, 100);
    auto* box = new QVBoxLayout(tile);
    auto* name = new QLabel(QStringLiteral("Parameter %1").arg(i));
    name->setFont(name_font);
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignCenter);
    auto* value = new QLabel(QStringLiteral("--"));
    value->setFont(value_font);
    value->setAlignment(Qt::AlignCenter);
    box->addWidget(name);
    box->addWidget(value);
    values.push_back(value);
    // Fills row by row, four to a row: tile 10 goes to row 2, column 2.
    grid->addWidget(tile, i / 4, i % 4);
  }
  scroll->setWidget(content);
  row->addWidget(scroll);
  window.show();
  bench::EventCounter counter;
  // Gets the first show, layout and paint out of the way before anything is timed.
  bench::flush_screen(counter, bench::now_ns());

  std::vector<std::vector<QString>> texts;
  // Made beforehand, so that the timed part holds no formatting of values, only the label updates
  // and what follows from them.
  for (int k = 0; k < 16; ++k) texts.push_back(bench::live_texts(k));
  const int n = int(args.number("reports", 300));
  std::vector<double> us;
  long paints = 0, syncs = 0, layouts = 0;
  for (int i = 0; i < n + 20; ++i) {
    // Cycles through the 16 prepared sets: report 16 shows set 0 again, report 17 set 1. QLabel
    // ignores a text equal to its current one, so only values that differ from the previous report
    // cause work.
    const auto& t = texts[size_t(i) % texts.size()];
    counter.reset();
    const int64_t t0 = bench::now_ns();
    // Needs each prepared set to hold at least LIVE_PARAMS texts, as the index is not checked.
    for (int p = 0; p < bench::LIVE_PARAMS; ++p) values[size_t(p)]->setText(t[size_t(p)]);
    // The setText calls only ask for repaints. The flush carries them out, and t1 is when the last
    // of that work ended.
    const int64_t t1 = bench::flush_screen(counter, t0);
    // The first 20 reports warm up and are left out of the times and the sums, which is why the
    // averages below divide by n and not by the number of passes.
    if (i < 20) continue;
    us.push_back((t1 - t0) / 1e3);
    paints += counter.paints;
    syncs += counter.syncs;
    layouts += counter.layouts;
  }
  bench::report("live", {{"median_us", bench::median(us)},
                         {"p90_us", bench::percentile(us, 90)},
                         {"syncs_per_report", double(syncs) / n},
                         {"paints_per_report", double(paints) / n},
                         {"layouts_per_report", double(layouts) / n}});
  return 0;
}
