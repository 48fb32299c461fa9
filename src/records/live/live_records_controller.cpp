#include "records/live/live_records_controller.h"

#include "common/log.h"
#include "common/medium_copy.h"
#include "pages/dynamic_live.h"
#include "pages/tile_font.h"
#include "records/live/trend_panel.h"
#include "widgets/notice_box.h"

#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace diag {
namespace {

constexpr int MARKER_MARGIN = 8;
constexpr int MARKER_TOP = 1;

}  // namespace

const QString LiveRecordsController::REC_MARKER_TEXT = QStringLiteral("\u25cf REC");
const QString LiveRecordsController::STOPPED_TITLE = QStringLiteral("Recording stopped");

QString LiveRecordsController::rec_marker_text(qint64 elapsed_ms) {
  const qint64 seconds = std::max<qint64>(elapsed_ms, 0) / 1000;
  return QStringLiteral("%1 %2:%3").arg(REC_MARKER_TEXT).arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString LiveRecordsController::saved_text(const QString& path, long rows) {
  return QStringLiteral("Recording saved: %1 (%2 rows)").arg(QFileInfo(path).fileName()).arg(rows);
}

LiveRecordsController::LiveRecordsController(DynamicLivePage& live, const QString& recordings_dir, QObject* parent)
    : LiveRecordsController(live, recordings_dir, Options{}, parent) {}

LiveRecordsController::LiveRecordsController(DynamicLivePage& live, const QString& recordings_dir, Options options,
                                             QObject* parent)
    : QObject(parent),
      live_(&live),
      page_(live.page),
      clock_(std::move(options.clock)),
      wall_clock_(std::move(options.wall_clock)),
      recorder_(recordings_dir, options.limits),
      media_dir_(std::move(options.media_dir)),
      mounts_path_(std::move(options.mounts_path)) {
  monotonic_.start();
  copies_.setMaxThreadCount(1);
  stale_timer_.setInterval(options.stale_check_ms);
  connect(&stale_timer_, &QTimer::timeout, this, [this] {
    const qint64 now = now_ms();
    apply_staleness(now);
    update_marker(now);
  });

  connect(&live, &DynamicLivePage::tiles_rebuilt, this, &LiveRecordsController::tiles_rebuilt);
  connect(&live, &DynamicLivePage::live_report_drawn, this, &LiveRecordsController::report_drawn);
  connect(&live, &DynamicLivePage::tile_tapped, this, &LiveRecordsController::tile_tapped);
  connect(&recorder_, &LiveRecorder::recording_changed, this, &LiveRecordsController::recording_changed);
  connect(&recorder_, &LiveRecorder::stopped, this, &LiveRecordsController::recording_stopped);

  if (page_) {
    // Red, in the tiles' font; its size is fixed so that showing it lays nothing out.
    auto* marker = new QLabel(REC_MARKER_TEXT, page_);
    marker->setObjectName(QStringLiteral("liveRecMarker"));
    marker->setTextFormat(Qt::PlainText);
    marker->setFont(tile_font());
    marker->setStyleSheet(QStringLiteral("color: red;"));
    marker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for the time up to 99:59; a longer one widens it once.
    const QSize text = marker->fontMetrics().size(0, rec_marker_text(99 * 60 * 1000 + 59 * 1000));
    marker->setFixedSize(text.width() + 4, text.height());
    marker->hide();
    marker_ = marker;
    page_->installEventFilter(this);
  }
  if (!live.shown_params().empty()) tiles_rebuilt(live.shown_params());
}

LiveRecordsController::~LiveRecordsController() {
  // A copy still running stops at its next chunk and leaves no partial file; its
  // result is not announced.
  cancel_copies_ = true;
  copies_.waitForDone();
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
  update_marker(now);
  // Both clocks for the row are read here, for this one report.
  if (recorder_.recording()) recorder_.append(data, now, wall_clock_ ? wall_clock_() : QDateTime::currentDateTimeUtc());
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
  if (start) {
    recording_started_ms_ = now_ms();
    recorder_.start(trends_.params(), recording_started_ms_);
  } else {
    recorder_.stop(LiveRecorder::StopCause::Requested);
  }
}

void LiveRecordsController::recording_changed(bool recording) {
  if (panel_) panel_->set_recording(recording);
  if (!marker_) return;
  if (recording) update_marker(now_ms());
  marker_->setVisible(recording);
  place_marker();
}

void LiveRecordsController::update_marker(qint64 now_ms) {
  if (!marker_ || !recorder_.recording()) return;
  const QString text = rec_marker_text(now_ms - recording_started_ms_);
  if (marker_->text() == text) return;
  marker_->setText(text);
  const int width = marker_->fontMetrics().horizontalAdvance(text) + 4;
  if (width > marker_->width()) {
    marker_->setFixedWidth(width);
    place_marker();
  }
}

void LiveRecordsController::recording_stopped(LiveRecorder::StopCause cause, const QString& reason, const QString& path,
                                              long rows) {
  using Cause = LiveRecorder::StopCause;
  // The end of the run needs no word.
  if (cause == Cause::Shutdown) return;
  // The user's own stop and leaving the page say where the file went.
  if (cause == Cause::Requested || cause == Cause::PageLeft) {
    if (!path.isEmpty()) announce_saved(path, rows);
    return;
  }
  // Not modal: the failure arrives in the middle of the live stream, which goes on.
  NoticeBox::show_over(page_ ? page_->window() : nullptr, STOPPED_TITLE, reason);
}

void LiveRecordsController::announce_saved(const QString& path, long rows) {
  const QString saved = saved_text(path, rows);
  log_line(QStringLiteral("[LiveRecorder] %1").arg(saved));
  if (media_dir_.isEmpty()) {
    emit recording_saved(saved);
    return;
  }
  // A medium can be slow, and a recording large: the copy (and the look at the
  // mount table) runs on the pool's thread, the result comes back here.
  copies_.start([this, path, saved, media = media_dir_, mounts = mounts_path_] {
    QString error;
    const Medium found = find_medium(mounts, media, &error);
    const QString medium = found.path;
    QString copy, copy_error;
    if (found.read_only)
      copy_error = QStringLiteral("the medium is read-only");
    else if (!medium.isEmpty())
      copy = copy_to_new_file(path, medium, &copy_error, &cancel_copies_);
    if (cancel_copies_) return;
    QMetaObject::invokeMethod(
        this,
        [this, saved, medium, copy, copy_error, error] {
          if (!error.isEmpty()) log_line(QStringLiteral("[LiveRecorder] \u26a0\ufe0f %1").arg(error));
          QString notice = saved;
          if (!copy.isEmpty()) {
            log_line(QStringLiteral("[LiveRecorder] \u2705 Recording copied to %1").arg(copy));
            notice += QStringLiteral("\nCopied to %1").arg(medium);
          } else if (!medium.isEmpty()) {
            log_line(QStringLiteral("[LiveRecorder] \u274c Recording not copied: %1").arg(copy_error));
            notice += QStringLiteral("\nNot copied to %1: %2").arg(medium, copy_error);
          }
          emit recording_saved(notice);
        },
        Qt::QueuedConnection);
  });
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
