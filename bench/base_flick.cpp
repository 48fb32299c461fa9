// Baseline of the flick figures: the same flick (flick_common.h) over a bare
// QScrollArea holding 300 plain QLabel tiles of the DTC page's tile size in three
// columns, in an equal window (a 143 px sidebar, the scroll area beside it).
#include "bench_util.h"
#include "flick_common.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScroller>
#include <QScrollerProperties>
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
  auto* area = new QScrollArea;
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* grid = new QGridLayout(content);
  const int tiles = int(args.number("tiles", 300));
  for (int i = 0; i < tiles; ++i) {
    auto* tile = new QLabel(QStringLiteral("Stored : P%1\nDescription of the code").arg(1000 + i));
    tile->setFixedSize(int(args.number("tile-width", bench::FLICK_TILE_WIDTH)),
                       int(args.number("tile-height", bench::FLICK_TILE_HEIGHT)));
    grid->addWidget(tile, i / 3, i % 3);
  }
  area->setWidget(content);
  row->addWidget(area);
  // The pages' scrolling properties (grab_finger_scrolling), so that the finger's
  // flick glides as far and as long as over the pages.
  QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
  QScrollerProperties props = QScroller::scroller(area->viewport())->scrollerProperties();
  props.setScrollMetric(QScrollerProperties::DecelerationFactor, 0.05);
  props.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
  props.setScrollMetric(QScrollerProperties::MaximumClickThroughVelocity, 0.0);
  QScroller::scroller(area->viewport())->setScrollerProperties(props);
  window.show();
  bench::EventCounter counter;
  bench::flush_screen(counter, bench::now_ns());
  bench::report_flick("flick_base", bench::flick_through(area, bench::FLICK_MAX_FLICKS));
  return 0;
}
