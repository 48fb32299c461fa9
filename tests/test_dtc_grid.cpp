// The DTC grid: tile widgets only for the rows in view, made and reused as the
// view scrolls, a double tap on a scrolled tile, and cells placed exactly where a
// grid of real tile widgets puts them.
#include "pages/DTC_map.h"
#include "pages/dtc_grid.h"
#include "support/test_support.h"
#include "support/touch.h"
#include "widgets/finger_scroll.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace diag;
using diag::test::Finger;
using diag::test::pump;
using diag::test::Tap;
using diag::test::wait_until_scroller_rests;

namespace {

std::vector<DtcGrid::Code> make_codes(int n) {
  std::vector<DtcGrid::Code> codes;
  const QString kinds[] = {QStringLiteral("Stored"), QStringLiteral("Pending"), QStringLiteral("Permanent")};
  // Codes with and without a description, long descriptions that take more
  // than the minimum height, a code wider than its description, and ones that
  // rich text would fold or that need another font, so that rows differ in
  // height and columns in width.
  const QString pool[] = {QStringLiteral("P0014"),
                          QStringLiteral("P0442"),
                          QStringLiteral("P1E3F"),
                          QStringLiteral("P0171"),
                          QStringLiteral("P0300WITHAVERYLONGSUFFIX12"),
                          QStringLiteral("a  <b>&"),
                          QStringLiteral("P023D"),
                          QStringLiteral("C0035"),
                          QStringLiteral("P0024"),
                          QStringLiteral("\u03a9\u6f22\u5b57")};
  for (int i = 0; i < n; ++i) {
    // Past the first ten the codes repeat with a number: no longer in the table.
    const QString code = pool[i % 10] + (i >= 10 ? QString::number(i) : QString());
    codes.push_back({kinds[i * 3 / n], code});
  }
  return codes;
}

// The page's scroll area on a window of the page's content size.
struct Fixture {
  QWidget window;
  QScrollArea* scroll;
  QFont font;
  std::unique_ptr<DtcTileMetrics> metrics;
  DtcGrid* grid = nullptr;
  std::vector<DtcGrid::Code> codes;  // as shown

  explicit Fixture(int height = 510) {
    window.resize(881, height);
    auto* layout = new QVBoxLayout(&window);
    scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll);
    font.setPointSize(12);
    font.setBold(true);
    metrics = std::make_unique<DtcTileMetrics>(&window, font);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
  void show(int n) { show(make_codes(n)); }
  void show(std::vector<DtcGrid::Code> list) {
    const int n = int(list.size());
    codes = list;
    grid = new DtcGrid(*metrics, font);
    scroll->setWidget(grid);
    grid->set_codes(std::move(list));
    QTRY_COMPARE_WITH_TIMEOUT(grid->filled(), n, 60000);
    pump(20);
  }
  QList<DtcTile*> tiles() const { return grid->findChildren<DtcTile*>(); }
  // Indexes of the codes whose cells meet the viewport.
  std::pair<int, int> in_view() const {
    const QRect view(-grid->pos(), scroll->viewport()->size());
    int lo = -1, hi = -1;
    for (int i = 0; i < grid->count(); ++i) {
      if (!grid->grid()->itemAt(i)->geometry().intersects(view)) continue;
      if (lo < 0) lo = i;
      hi = i;
    }
    return {lo, hi};
  }
  void verify_tiles_cover_view() {
    const auto [lo, hi] = in_view();
    QVERIFY(lo >= 0);
    for (int i = lo; i <= hi; ++i) {
      DtcTile* tile = grid->tile_at(i);
      QVERIFY2(tile, qPrintable(QString::number(i)));
      QVERIFY(tile->isVisible());
      QCOMPARE(tile->geometry(), grid->grid()->itemAt(i)->geometry());
      QCOMPARE(tile->code, codes[size_t(i)].code);
    }
    // Tile widgets only for the rows in view and the margin around it.
    QVERIFY2(tiles().size() <= hi - lo + 1 + 2 * 3 * 3, qPrintable(QString::number(tiles().size())));
    QCOMPARE(tiles().size(), int(grid->findChildren<DtcTile*>(Qt::FindDirectChildrenOnly).size()));
  }
};

// The old way: one tile widget per code in a grid layout, in the fixture's view.
QGridLayout* real_tiles(Fixture& ref, const std::vector<DtcGrid::Code>& list) {
  auto* ref_grid_widget = new QWidget;
  ref_grid_widget->setStyleSheet(TILE_LABEL_STYLE);
  auto* ref_grid = new QGridLayout(ref_grid_widget);
  ref_grid->setSpacing(20);
  ref_grid->setContentsMargins(20, 20, 20, 20);
  const int codes = int(list.size());
  for (int i = 0; i < codes; ++i) {
    auto* tile = new DtcTile(list[size_t(i)].code);
    tile->setObjectName("dtc_tile");
    tile->setMinimumSize(200, 120);
    auto* box = new QVBoxLayout(tile);
    auto* code = new QLabel(QStringLiteral("<b style='color:#333;'>%1</b> : <span style='color:blue;'>%2</span>")
                                .arg(list[size_t(i)].kind, list[size_t(i)].code.toHtmlEscaped()));
    code->setObjectName("dtc_code_label");
    code->setTextFormat(Qt::RichText);
    code->setFont(ref.font);
    code->setAlignment(Qt::AlignCenter);
    QString d = dtc_description(QStringView(list[size_t(i)].code));
    auto* desc = new QLabel(d.isEmpty() ? QStringLiteral("Please refer DTC Document") : d);
    desc->setObjectName("dtc_desc_label");
    desc->setTextFormat(Qt::PlainText);
    desc->setWordWrap(true);
    desc->setAlignment(Qt::AlignCenter);
    desc->setFont(ref.font);
    box->addWidget(code);
    box->addWidget(desc);
    tile->setStyleSheet(FRAME_STYLE);
    ref_grid->addWidget(tile, i / 3, i % 3);
  }
  ref.scroll->setWidget(ref_grid_widget);
  pump(50);
  return ref_grid;
}

// Twenty thousand codes: the nine codes of a 9-code report over and over.
std::vector<DtcGrid::Code> repeated_codes(int n) {
  const auto nine = make_codes(9);
  std::vector<DtcGrid::Code> codes;
  for (int i = 0; i < n; ++i) codes.push_back({QStringLiteral("Stored"), nine[size_t(i % 9)].code});
  return codes;
}

}  // namespace

class TestDtcGrid : public QObject {
  Q_OBJECT

 private slots:
  void tile_sizes_are_those_of_real_tiles();
  void cells_sit_where_real_tiles_would_data();
  void cells_sit_where_real_tiles_would();
  void twenty_thousand_codes_keep_the_rows_of_real_tiles_data();
  void twenty_thousand_codes_keep_the_rows_of_real_tiles();
  void only_rows_in_view_have_tiles_and_scrolling_reuses_them();
  void double_tap_on_a_scrolled_tile();
  void codes_beyond_the_bound_are_dropped_with_one_line();
};

// Every code of the table under each kind, and codes that take the measured
// path: the sizes the layout gets are those of a real tile's.
void TestDtcGrid::tile_sizes_are_those_of_real_tiles() {
  Fixture f;
  auto* host = new QWidget(&f.window);
  host->setStyleSheet(TILE_LABEL_STYLE);
  auto* tile = new QFrame(host);
  tile->setObjectName("dtc_tile");
  tile->setMinimumSize(200, 120);
  tile->setStyleSheet(FRAME_STYLE);
  auto* box = new QVBoxLayout(tile);
  auto* code = new QLabel;
  code->setObjectName("dtc_code_label");
  code->setTextFormat(Qt::RichText);
  code->setFont(f.font);
  code->setAlignment(Qt::AlignCenter);
  auto* desc = new QLabel;
  desc->setObjectName("dtc_desc_label");
  desc->setTextFormat(Qt::PlainText);
  desc->setWordWrap(true);
  desc->setAlignment(Qt::AlignCenter);
  desc->setFont(f.font);
  box->addWidget(code);
  box->addWidget(desc);
  tile->ensurePolished();
  QWidgetItem real(tile);

  QStringList codes;
  for (const auto& entry : DTC_INFO_MAP) codes << QString::fromUtf8(entry.code.data(), qsizetype(entry.code.size()));
  codes << "P0300WITHAVERYLONGSUFFIX12"
        << "a  <b>&"
        << "x" << QStringLiteral("\u03a9\u6f22\u5b57") << "P03 00";
  const QString kinds[] = {QStringLiteral("Stored"), QStringLiteral("Pending"), QStringLiteral("Permanent")};
  int mismatches = 0;
  for (int i = 0; i < codes.size(); ++i) {
    const QString& kind = kinds[i % 3];
    QString d = dtc_description(QStringView(codes[i]));
    if (d.isEmpty()) d = QStringLiteral("Please refer DTC Document");
    code->setText(QStringLiteral("<b style='color:#333;'>%1</b> : <span style='color:blue;'>%2</span>")
                      .arg(kind, codes[i].toHtmlEscaped()));
    desc->setText(d);
    const DtcTileMetrics::Tile m = f.metrics->measure(kind, codes[i], d);
    for (int w : {230, 260}) {
      if (m.hint == real.sizeHint() && f.metrics->height_for_width(m, w) == real.heightForWidth(w)) continue;
      if (++mismatches <= 5)
        qWarning("%s %s: hint %dx%d, real %dx%d; at %d: %d, real %d", qPrintable(kind), qPrintable(codes[i]),
                 m.hint.width(), m.hint.height(), real.sizeHint().width(), real.sizeHint().height(), w,
                 f.metrics->height_for_width(m, w), real.heightForWidth(w));
    }
  }
  QCOMPARE(mismatches, 0);
}

void TestDtcGrid::cells_sit_where_real_tiles_would_data() {
  QTest::addColumn<int>("codes");
  // One and two codes take fewer columns; a few rows stretch to the view's
  // height; more rows than the view holds scroll.
  for (int n : {1, 2, 7, 10, 40}) QTest::newRow(qPrintable(QString::number(n))) << n;
}

// The old way: one tile widget per code in a grid layout. Each cell must have the
// place that code's tile had, and the tiles shown must look the same.
void TestDtcGrid::cells_sit_where_real_tiles_would() {
  QFETCH(int, codes);
  Fixture f;
  f.show(codes);

  Fixture ref;
  QGridLayout* ref_grid = real_tiles(ref, make_codes(codes));
  QWidget* ref_grid_widget = ref_grid->parentWidget();
  QCOMPARE(f.grid->size(), ref_grid_widget->size());
  for (int i = 0; i < codes; ++i) QCOMPARE(f.grid->grid()->itemAt(i)->geometry(), ref_grid->itemAt(i)->geometry());
  for (DtcTile* tile : f.tiles()) {
    const int i = f.grid->grid()->indexOf(tile);
    QCOMPARE(tile->grab().toImage(), ref_grid->itemAt(i)->widget()->grab().toImage());
  }
}

void TestDtcGrid::twenty_thousand_codes_keep_the_rows_of_real_tiles_data() {
  QTest::addColumn<int>("first");  // the window's first code, a multiple of 9
  QTest::addColumn<int>("codes");  // the window's length
  // The first screen is a 9-code report's; the middle and the end lie far past
  // the height a grid layout can give (its rows would be squeezed and overlap).
  QTest::newRow("first screen") << 0 << 9;
  QTest::newRow("middle") << 9999 << 18;
  QTest::newRow("end") << 19980 << 20;
}

// A window of the 20 000 codes against the same codes as real tile widgets: the
// same places (one pattern of three rows over and over), the same pictures, and
// no tile over another. A short view, so that 9 codes scroll as 20 000 do.
void TestDtcGrid::twenty_thousand_codes_keep_the_rows_of_real_tiles() {
  QFETCH(int, first);
  QFETCH(int, codes);
  constexpr int N = 20000;
  Fixture f(300);
  f.show(repeated_codes(N));
  Fixture ref(300);
  QGridLayout* ref_grid = real_tiles(ref, repeated_codes(codes));
  // Three rows (nine codes) from the top of one to the top of the next.
  const int period = ref_grid->itemAt(8)->geometry().bottom() + 1;  // below the top margin, with the spacing
  const int dy = f.grid->grid()->itemAt(first)->geometry().top() - 20;
  QCOMPARE(dy, first / 9 * period);
  for (int i = 0; i < codes; ++i)
    QCOMPARE(f.grid->grid()->itemAt(first + i)->geometry(), ref_grid->itemAt(i)->geometry().translated(0, dy));
  QCOMPARE(f.grid->height(), f.grid->grid()->itemAt(N - 1)->geometry().bottom() + 1 + 20);
  QCOMPARE(f.grid->width(), ref_grid->parentWidget()->width());

  f.scroll->verticalScrollBar()->setValue(dy);
  pump(20);
  QCOMPARE(-f.grid->pos().y(), dy);
  f.verify_tiles_cover_view();
  const QList<DtcTile*> tiles = f.tiles();
  for (DtcTile* a : tiles)
    for (DtcTile* b : tiles) QVERIFY(a == b || !a->geometry().intersects(b->geometry()));
  const auto [lo, hi] = f.in_view();
  QVERIFY(lo >= first - 3 && hi < first + codes);
  for (int i = std::max(lo, first); i <= hi; ++i)
    QCOMPARE(f.grid->tile_at(i)->grab().toImage(), ref_grid->itemAt(i - first)->widget()->grab().toImage());

  if (first == 0) {
    // The 9-code report itself, as the grid draws it.
    Fixture nine(300);
    nine.show(repeated_codes(9));
    for (int i = 0; i < 9; ++i) {
      QCOMPARE(nine.grid->grid()->itemAt(i)->geometry(), f.grid->grid()->itemAt(i)->geometry());
      if (DtcTile* tile = nine.grid->tile_at(i)) QCOMPARE(tile->grab().toImage(), f.grid->tile_at(i)->grab().toImage());
    }
  }
}

void TestDtcGrid::only_rows_in_view_have_tiles_and_scrolling_reuses_them() {
  Fixture f;
  f.show(600);
  QVERIFY(f.tiles().size() < 60);
  f.verify_tiles_cover_view();
  if (QTest::currentTestFailed()) return;

  QList<DtcTile*> seen = f.tiles();
  QScrollBar* bar = f.scroll->verticalScrollBar();
  // The scroll range is the whole grid's measured height.
  QCOMPARE(bar->maximum(), f.grid->height() - f.scroll->viewport()->height());
  for (int value : {bar->maximum() / 3, bar->maximum() / 3 + 70, bar->maximum(), 0}) {
    bar->setValue(value);
    pump(10);
    f.verify_tiles_cover_view();
    if (QTest::currentTestFailed()) return;
    for (DtcTile* tile : f.tiles()) seen.removeAll(tile);
  }
  // Scrolling far and back reused tile widgets rather than making new ones only.
  QVERIFY(seen.size() < 30);
}

// With the page's finger scrolling: a double tap is told from two taps on one
// code, whichever tile widgets show it; taps on two codes, a slow second tap and
// a drag are none.
void TestDtcGrid::double_tap_on_a_scrolled_tile() {
  Fixture f;
  f.show(300);
  QScroller* scroller = grab_finger_scrolling(f.scroll->viewport());
  QObject::connect(scroller, &QScroller::stateChanged, f.grid, [&f](QScroller::State s) {
    if (scroller_took_over(s)) f.grid->cancel_taps();
  });
  QSignalSpy taps(f.grid, &DtcGrid::double_tapped);
  QScrollBar* bar = f.scroll->verticalScrollBar();
  QWidget* viewport = f.scroll->viewport();
  // A finger drag moves the grid and opens nothing.
  const int before = bar->value();
  Finger::drag(viewport, QPoint(440, 420), QPoint(440, 120));
  QVERIFY(wait_until_scroller_rests(viewport));
  QVERIFY2(bar->value() > before + 200, qPrintable(QString::number(bar->value())));
  QCOMPARE(taps.size(), 0);

  bar->setValue(bar->maximum() / 2);
  pump(10);
  const auto [lo, hi] = f.in_view();
  const int i = (lo + hi) / 2;
  DtcTile* tile = f.grid->tile_at(i);
  QVERIFY(tile);
  const QPoint at = tile->mapTo(viewport, tile->rect().center());
  Finger::double_tap(viewport, at, 250, Tap{8, 200});
  QCOMPARE(taps.size(), 1);
  QCOMPARE(taps[0][0].toString(), make_codes(300)[size_t(i)].code);

  // The second tap too late, or on the code another tile shows now at the same
  // place (the view moved between the taps): no double tap.
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  Finger::tap(viewport, at);
  QTest::qWait(interval + 150);
  Finger::tap(viewport, at);
  QTest::qWait(interval + 150);
  Finger::tap(viewport, at);
  bar->setValue(bar->value() + f.grid->tile_at(i)->height() + 20);
  pump(10);
  Finger::tap(viewport, at);
  QCOMPARE(taps.size(), 1);
  // Two taps, the second one a drag: none either.
  QTest::qWait(interval + 150);
  Finger::tap(viewport, at);
  Finger::drag(viewport, at, at + QPoint(0, -150), 200, 6);
  QVERIFY(wait_until_scroller_rests(viewport));
  QCOMPARE(taps.size(), 1);
}

void TestDtcGrid::codes_beyond_the_bound_are_dropped_with_one_line() {
  Fixture f;
  test::LogCapture log;
  auto* grid = new DtcGrid(*f.metrics, f.font);
  std::vector<DtcGrid::Code> codes(size_t(DtcGrid::MAX_CODES) + 5, {QStringLiteral("Stored"), QStringLiteral("P0300")});
  grid->set_codes(std::move(codes));
  QCOMPARE(grid->count(), DtcGrid::MAX_CODES);
  QCOMPARE(log.lines().filter("codes in one report").size(), 1);
  QVERIFY(log.contains(QStringLiteral("[DynamicDTCPage] ⚠️ 100005 codes in one report: showing the first 100000")));
  delete grid;
}

QTEST_MAIN(TestDtcGrid)
#include "test_dtc_grid.moc"
