#pragma once
// The trend panel over the Live page: in the white frame the parameter's display
// name and unit, "No data for {n} s" while it is stale, its chart, the figures
// "Now", "Min", "Max", "Avg", a "Record" / "Stop" button, "Compare" and "Close".
//
// "Compare" lists the other shown parameters by their tile names; a tap on one
// adds its line to the chart (up to four parameters) and closes the list, a tap
// on one added already removes it. The figures have one row per charted
// parameter: its name, Now, Min, Max, Avg.
//
// Unlike the document viewer it leaves the navigation gate alone: the sidebar and
// the logo stay usable, and leaving the page is the owner's cue to dismiss() it.
// Every text in it is a fixed-size label, so a report rewrites texts and repaints
// the chart without laying anything out again.
#include "widgets/framed_overlay.h"

#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QWidget;

namespace diag {

class LiveTrends;
class RestingLook;
class TrendChart;

class TrendPanel : public FramedOverlay {
  Q_OBJECT
 public:
  static const std::array<QString, 4> FIGURE_NAMES;  // "Now", "Min", "Max", "Avg"
  static constexpr size_t MAX_LINES = 4;

  // `size` is the Live page's size (the frame takes 80 % of its width and 90 % of
  // the screen's height, as the document viewer's does).
  explicit TrendPanel(QWidget* parent = nullptr, QSize size = QSize(881, 600));

  // Covers `page` and shows parameter `index` of `trends` alone; from now on
  // every trends update refreshes the panel by itself.
  void open(QWidget* page, LiveTrends* trends, size_t index);
  // The charted parameters, the opened one first.
  const std::vector<size_t>& shown_lines() const { return lines_; }
  // Adds parameter `index` to the chart, or removes it when it is charted already
  // (never the opened one). False when nothing changed: the chart is full, or
  // the index is the opened one or unknown.
  bool toggle_line(size_t index);
  // The list of "Compare" (the other shown parameters), shown over the chart.
  void show_compare_list();
  void hide_compare_list();
  bool compare_list_shown() const;
  // Hides the panel and stops following the trends; emits closed(). "Close" does
  // this; so should leaving the page. Nothing happens while it is not open.
  void dismiss();
  bool is_open() const { return open_; }
  std::optional<size_t> shown_index() const;

  // Rewrites the figures and repaints the chart from the trends.
  void refresh();
  // "No data for {n} s" for n > 0, nothing for 0.
  void set_stale_seconds(int seconds);
  // set_stale_seconds() from the trends' own answer at `now_ms`.
  void refresh_stale(qint64 now_ms);
  // The button reads "Stop" while a recording runs, else "Record".
  void set_recording(bool recording);
  bool recording() const { return recording_; }

  QLabel* title_label = nullptr;
  QLabel* stale_label = nullptr;
  TrendChart* chart = nullptr;
  std::array<QLabel*, 4> figure_names{};
  std::array<QLabel*, 4> figure_values{};  // the opened parameter's: figure_rows[0]
  // Per charted parameter: its name, and its Now, Min, Max, Avg.
  std::array<QLabel*, MAX_LINES> figure_line_names{};
  std::array<std::array<QLabel*, 4>, MAX_LINES> figure_rows{};
  QPushButton* record_button = nullptr;
  QPushButton* compare_button = nullptr;
  QListWidget* compare_list = nullptr;

 signals:
  // The user tapped the button: true asks to start a recording, false to stop it.
  // The panel's own state changes only through set_recording().
  void record_toggled(bool start);
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The first frame after opening dims the page as it already stands in the
  // window's buffer, instead of having every widget of the page repaint beneath
  // the translucent layer; from then on the layer is translucent again, so the
  // tiles beneath keep showing each report.
  void take_backdrop(QWidget* page);
  void drop_backdrop();
  // The chart, the figure rows and their heights for the charted parameters.
  void apply_lines();
  void fill_compare_list();
  void compare_tapped(QListWidgetItem* item);

  bool dim_in_place_ = false;
  bool dimmed_ = false;  // the first paint has dimmed the page in the buffer
  RestingLook* record_look_ = nullptr;
  RestingLook* close_look_ = nullptr;
  QPointer<LiveTrends> trends_;
  size_t index_ = 0;
  std::vector<size_t> lines_;
  QWidget* figures_ = nullptr;
  int chart_and_rows_height_ = 0;  // the chart and the figure rows share it
  int row_height_ = 0;
  bool open_ = false;
  bool recording_ = false;
  QMetaObject::Connection follow_;
};

}  // namespace diag
