#include "records/live/live_records_controller.h"

#include "pages/dynamic_live.h"
#include "pages/tile_font.h"
#include "records/live/trend_panel.h"
#include "widgets/notice_box.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace diag {
namespace {

constexpr int MARKER_MARGIN = 8;
constexpr int MARKER_TOP = 1;

}  // namespace

const QString LiveRecordsController::REC_MARKER_TEXT = QStringLiteral("\u25cf REC");
const QString LiveRecordsController::STOPPED_TITLE = QStringLiteral("Recording stopped");

LiveRecordsController::LiveRecordsController(DynamicLivePage& live, const QString& recordings_dir, QObject* parent)
    : LiveRecordsController(live, recordings_dir, Options{}, parent) {}

LiveRecordsController::LiveRecordsController(DynamicLivePage& live, const QString& recordings_dir, Options options,
                                             QObject* parent)
    : QObject(parent),
      live_(&live),
      page_(live.page),
      clock_(std::move(options.clock)),
      recorder_(recordings_dir, options.limits) {
  monotonic_.start();
  stale_timer_.setInterval(options.stale_check_ms);
  connect(&stale_timer_, &QTimer::timeout, this, [this] { apply_staleness(now_ms()); });

  connect(&live, &DynamicLivePage::tiles_rebuilt, this, &LiveRecordsController::tiles_rebuilt);
  connect(&live, &DynamicLivePage::live_report_drawn, this, &LiveRecordsController::report_drawn);
  connect(&live, &DynamicLivePage::tile_tapped, this, &LiveRecordsController::tile_tapped);
  connect(&recorder_, &LiveRecorder::recording_changed, this, &LiveRecordsController::recording_changed);
  connect(&recorder_, &LiveRecorder::stopped, this,
          [this](LiveRecorder::StopCause cause, const QString& reason) { recording_stopped(cause, reason); });

  if (page_) {
    // Red, in the tiles' font; its size is fixed so that showing it lays nothing out.
    auto* marker = new QLabel(REC_MARKER_TEXT, page_);
    marker->setObjectName(QStringLiteral("liveRecMarker"));
    marker->setTextFormat(Qt::PlainText);
    marker->setFont(tile_font());
    marker->setStyleSheet(QStringLiteral("color: red;"));
    marker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QSize text = marker->fontMetrics().size(0, REC_MARKER_TEXT);
    marker->setFixedSize(text.width() + 4, text.height());
    marker->hide();
    marker_ = marker;
    page_->installEventFilter(this);
  }
  if (!live.shown_params().empty()) tiles_rebuilt(live.shown_params());
}

LiveRecordsController::~LiveRecordsController() {
  // The recorder's own end writes out what is buffered; the widgets on the page
  // go with this controller.
  delete panel_.data();
  delete marker_.data();
}

TrendPanel* LiveRecordsController::panel() const { return panel_.data(); }
QLabel* LiveRecordsController::rec_marker() const { return marker_.data(); }

qint64 LiveRecordsController::now_ms() const { return clock_ ? clock_() : monotonic_.elapsed(); }

void LiveRecordsController::set_page_shown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (shown) {
    stale_timer_.start();
    // Made and styled once the page is on screen, so that the first tap only shows it.
    if (!panel_) QTimer::singleShot(0, this, [this] { make_panel(); });
    return;
  }
  stale_timer_.stop();
  if (panel_) panel_->dismiss();
  recorder_.stop(LiveRecorder::StopCause::PageLeft);
}

void LiveRecordsController::tiles_rebuilt(const std::vector<LiveTileParam>& tiles) {
  // The panel showed a tile that is gone; a new visit starts.
  if (panel_) panel_->dismiss();
  tile_names_.clear();
  std::vector<LiveParam> params;
  params.reserve(tiles.size());
  for (const LiveTileParam& t : tiles) {
    tile_names_.push_back(t.name);
    params.push_back({t.name, t.display_name, t.unit});
  }
  trends_.reset(std::move(params), now_ms());
  // The new tiles were made above the marker.
  place_marker();
}

void LiveRecordsController::report_drawn(const Json& data) {
  if (!shown_) return;
  const qint64 now = now_ms();
  trends_.feed(data, now);  // the open panel follows
  recorder_.append(data, now);
  // A fresh value turns black at once, not at the next check.
  apply_staleness(now);
}

void LiveRecordsController::tile_tapped(int index) {
  if (!page_ || index < 0 || static_cast<size_t>(index) >= tile_names_.size()) return;
  const std::optional<size_t> param = trends_.index_of(tile_names_[static_cast<size_t>(index)]);
  if (!param) return;
  make_panel();
  if (!panel_) return;
  panel_->set_recording(recorder_.recording());
  panel_->open(page_, &trends_, *param);
  panel_->refresh_stale(now_ms());
  place_marker();
}

void LiveRecordsController::make_panel() {
  if (panel_ || !page_) return;
  panel_ = new TrendPanel(page_, page_->size());
  connect(panel_, &TrendPanel::record_toggled, this, &LiveRecordsController::record_toggled);
  panel_->ensurePolished();
}

void LiveRecordsController::record_toggled(bool start) {
  if (start)
    recorder_.start(trends_.params(), now_ms());
  else
    recorder_.stop(LiveRecorder::StopCause::Requested);
}

void LiveRecordsController::recording_changed(bool recording) {
  if (panel_) panel_->set_recording(recording);
  if (!marker_) return;
  marker_->setVisible(recording);
  place_marker();
}

void LiveRecordsController::recording_stopped(LiveRecorder::StopCause cause, const QString& reason) {
  using Cause = LiveRecorder::StopCause;
  // The user's own stop, leaving the page and the end of the run need no word.
  if (cause == Cause::Requested || cause == Cause::PageLeft || cause == Cause::Shutdown) return;
  // Not modal: the failure arrives in the middle of the live stream, which goes on.
  NoticeBox::show_over(page_ ? page_->window() : nullptr, STOPPED_TITLE, reason);
}

void LiveRecordsController::apply_staleness(qint64 now_ms) {
  if (!trends_.has_reports() || !live_) return;
  const std::vector<bool> stale = trends_.stale_flags(now_ms);
  for (size_t i = 0; i < stale.size(); ++i) live_->show_value_stale(trends_.param(i).name, stale[i]);
  if (panel_ && panel_->is_open()) panel_->refresh_stale(now_ms);
}

void LiveRecordsController::place_marker() {
  if (!marker_ || !page_) return;
  // While it shows, the page keeps a strip above its scroll area for it, so that
  // neither the scroll bar nor a tile's text, wherever the tiles are scrolled to,
  // passes beneath it. At rest the page is laid out as ever.
  if (QLayout* layout = page_->layout()) {
    const int strip = marker_->isVisibleTo(page_) ? marker_->height() + 2 * MARKER_TOP : 0;
    const QMargins m = layout->contentsMargins();
    if (m.top() != strip) layout->setContentsMargins(m.left(), strip, m.right(), m.bottom());
  }
  marker_->move(page_->width() - marker_->width() - MARKER_MARGIN, MARKER_TOP);
  marker_->raise();
}

bool LiveRecordsController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == page_ && event->type() == QEvent::Resize) place_marker();
  return false;
}

namespace {

// The series' figures carry the tile's " {unit}" suffix; the report wants the bare value.
QString without_unit(const QString& text, const QString& unit) {
  const QString suffix = QLatin1Char(' ') + unit;
  return text.endsWith(suffix) ? text.left(text.size() - suffix.size()) : text;
}

}  // namespace

std::vector<LiveFigure> report_live_figures(const LiveTrends& trends) {
  std::vector<LiveFigure> out;
  if (!trends.has_reports()) return out;
  out.reserve(trends.size());
  for (size_t i = 0; i < trends.size(); ++i) {
    const LiveParam& param = trends.param(i);
    const LiveSeries::Figures f = trends.series(i).figures();
    out.push_back({param.display_name, param.unit, trends.series(i).now_text(), without_unit(f.min, param.unit),
                   without_unit(f.max, param.unit)});
  }
  return out;
}

}  // namespace diag
