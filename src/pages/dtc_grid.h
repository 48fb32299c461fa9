#pragma once
// The DTC page's grid of code tiles. It keeps every code as data in a grid layout
// of light cells that know their tile's sizes, so that the layout places the
// tiles exactly where tile widgets of their own would be, and it makes tile
// widgets only for the rows in view (and a few around them), reusing them as the
// view scrolls. A large report is taken in slices on the event loop.
#include "widgets/finger_scroll.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QTimer;

namespace diag {

// The tile look of the DTC page.
extern const QString FRAME_STYLE;
// The labels of every tile, set once on the grid rather than on each label.
extern const QString TILE_LABEL_STYLE;

// One code tile. It tells its grid where a finger goes down on it and lifts;
// the grid tells a double tap from those, since the scroller neither lets a
// double click through while it is busy nor lets a replayed press form one.
class DtcTile : public QFrame {
  Q_OBJECT
 public:
  DtcTile(const QString& code, QWidget* parent = nullptr);
  // Empty while the tile waits to be reused.
  QString code;

 signals:
  void finger_down(const QString& code, const QPointF& global);
  void finger_up(const QPointF& global);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // The press before it has already been seen.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The sizes a tile takes for its texts, from hidden measuring labels that sit
// where the real tiles do (so that every style sheet above applies to both).
// Kept by the page across reports: the descriptions come from one table, and
// measuring one is far dearer than looking it up.
class DtcTileMetrics {
 public:
  DtcTileMetrics(QWidget* host, const QFont& font);
  ~DtcTileMetrics();

  struct Tile {
    QSize hint;
    int code_height = 0;
    QString description;  // a key of the description cache
  };
  Tile measure(const QString& kind, const QString& code, const QString& description);
  // The tile's height at `width`, at least its minimum.
  int height_for_width(const Tile& tile, int width);

 private:
  struct Description {
    QSize hint;
    QHash<int, int> height_at;  // by the label's width
  };
  void calibrate();

  // A child of the host, which may go first.
  QPointer<QWidget> holder_;
  QFrame* frame_ = nullptr;
  QLabel* code_ = nullptr;
  QLabel* desc_ = nullptr;
  QFont font_;
  bool calibrated_ = false;
  int extra_w_ = 0, extra_h_ = 0;  // frame, margins and spacing around the labels
  int plain_code_height_ = 0;
  qreal plain_code_extra_w_ = 0;
  QHash<QString, Description> descriptions_;
  // The label widths the layout asked for last: a new description is measured
  // at them at once, while a report fills, rather than all in the first pass
  // of the layout (as when the grid filled while its page was hidden).
  std::vector<int> recent_widths_;
  QHash<QString, QSize> code_lines_;
};

class DtcGrid : public QWidget {
  Q_OBJECT
 public:
  // Codes beyond this are not kept (one log line says so).
  static constexpr int MAX_CODES = 100000;
  static constexpr int COLUMNS = 3;

  struct Code {
    QString kind;
    QString code;
  };

  DtcGrid(DtcTileMetrics& metrics, const QFont& font, QWidget* parent = nullptr);
  ~DtcGrid() override;

  // Takes the codes in order; the first rows are laid out at once, the rest in
  // slices from the event loop.
  void set_codes(std::vector<Code> codes);
  int count() const { return int(codes_.size()); }
  // Cells in the layout so far (all of them once the grid is filled).
  int filled() const;
  QGridLayout* grid() const;
  // The tile shown for code `index`, or null when its row is out of view.
  DtcTile* tile_at(int index) const;
  // Rows laid out around the view on either side, as a share of its height.
  static constexpr double MARGIN_VIEWS = 0.5;
  // The scroller took the finger: no tap under way counts.
  void cancel_taps() { taps_.cancel(); }

 signals:
  // Two taps on one code, whichever tiles showed it meanwhile.
  void double_tapped(const QString& code);

 protected:
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class Cell;
  class Layout;
  friend class Layout;
  // Adds cells for at least `min_codes` codes, then until `budget_ms` is spent.
  void fill_some(qint64 budget_ms, int min_codes);
  // Gives the tiles in view their cells' places.
  void move_tiles();
  void place_tiles();
  DtcTile* take_tile();
  void fill_tile(DtcTile* tile, int index);

  DtcTileMetrics& metrics_;
  QFont font_;
  Layout* grid_ = nullptr;
  std::vector<Code> codes_;
  std::vector<Cell*> cells_;
  QTimer* fill_timer_ = nullptr;
  // Tiles by code index, and tiles out of use.
  QHash<int, DtcTile*> shown_;
  std::vector<DtcTile*> spare_;
  bool placing_ = false;
  DoubleTapDetector taps_;
  QElapsedTimer tap_clock_;
};

}  // namespace diag
