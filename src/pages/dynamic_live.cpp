#include "pages/dynamic_live.h"

#include "bus/messages.h"
#include "common/log.h"
#include "pages/stale_value.h"
#include "pages/tile_font.h"
#include "settings/config_files.h"
#include "widgets/finger_scroll.h"
#include "widgets/layout_utils.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>

#include <exception>

namespace diag {

namespace {

constexpr int COLUMNS = 4;

const QString TILE_STYLE = QStringLiteral(
    "QFrame#liveTile {"
    " background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1,"
    " stop: 0 rgba(255, 255, 255, 35%), stop: 0.5 rgba(98, 249, 249, 25%), stop: 1 rgba(47, 163, 163, 15%));"
    " border-radius: 12px;"
    " border: 3px solid rgba(98, 249, 249, 20%);"
    "}"
    " QLabel#liveName { color: blue; }");

// Holds a value label at a fixed size equal to its own. A report changes every
// value text at once; with the label fixed, a text of another width neither
// invalidates the tile's layout nor the grid's, so a report costs one coalesced
// repaint and no relayout. The holder itself takes whatever the tile's layout
// gives it: the lower half of the tile, below the name.
class ValueSlot : public QWidget {
 public:
  ValueSlot(QLabel* label, int min_height, QWidget* parent) : QWidget(parent), label_(label) {
    label_->setParent(this);
    setMinimumHeight(min_height);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label_->setFixedSize(0, min_height);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    label_->move(0, 0);
    label_->setFixedSize(event->size());
  }

 private:
  QLabel* label_;
};

// A text field of an entry: the string, the fallback when absent (or null), any
// other value in its display form.
QString entry_text(const Json& entry, const char* key, const QString& fallback) {
  if (!entry.is_object()) return fallback;
  auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return fallback;
  return display_text(*it);
}

// `show` 1 (or true) gives a tile; 0, 2, absent, text and the rest give none.
bool entry_shown(const Json& entry) {
  if (!entry.is_object()) return false;
  auto it = entry.find("show");
  if (it == entry.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (const auto v = number_value(*it)) return *v == 1.0;
  return false;
}

}  // namespace

DynamicLivePage::DynamicLivePage(QWidget* page_widget, Publisher& client, const QString& path)
    : page(page_widget), mqtt_client(client), config_path(path), font_label(tile_font()) {
  sensors = load_config();
}

Json DynamicLivePage::load_config() {
  QString error;
  auto config = read_json_object(config_path, &error);
  if (!config) {
    log_line(QStringLiteral("[DynamicLivePage] Failed to load config.json: %1").arg(error));
    return Json::array();
  }
  auto section = config->find("live_page");
  if (section == config->end()) return Json::array();
  if (!section->is_object()) {
    log_line(QStringLiteral("[DynamicLivePage] Failed to load config.json: live_page is not an object"));
    return Json::array();
  }
  auto list = section->find("sensors");
  if (list == section->end()) return Json::array();
  if (!list->is_array()) {
    log_line(QStringLiteral("[DynamicLivePage] Failed to load config.json: live_page.sensors is not a list"));
    return Json::array();
  }
  return *list;
}

void DynamicLivePage::request_live_data() {
  msg::send_app(mqtt_client, msg::live_data_request());
  log_line("[DynamicLivePage] Sent live data request");
  // Deliberately blocking: the diagnostic service gets its moment before the page
  // goes on, and reports that arrive meanwhile wait in the event queue.
  if (pause_ms > 0) QThread::msleep(static_cast<unsigned long>(pause_ms));
}

void DynamicLivePage::load_live_sensors() {
  sensors = load_config();
  param_labels.clear();
  shown_params_.clear();
  tiles_.clear();
  pressed_tile_ = nullptr;
  request_live_data();

  clear_layout(page);

  auto* outer = new QVBoxLayout;
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFrameShadow(QFrame::Plain);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  // One sheet for every tile and name: a sheet set on each widget costs each its
  // own style object and rule cache.
  content->setStyleSheet(TILE_STYLE);
  auto* grid = new QGridLayout(content);
  grid->setSpacing(20);
  grid->setContentsMargins(20, 20, 20, 20);

  QFont value_font = font_label;
  value_font.setPixelSize(18);
  const int value_height = QFontMetrics(value_font).height() + 6;

  int index = 0;
  const Json entries = sensors.is_array() ? sensors : Json::array();
  for (const Json& entry : entries) {
    if (!entry_shown(entry)) continue;
    const std::string name = entry_text(entry, "name", QStringLiteral("UNKNOWN")).toStdString();
    const QString fname = entry_text(entry, "fname", QStringLiteral("UNKNOWN"));
    const QString unit = entry_text(entry, "unit", QString());

    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("liveTile"));
    tile->setFrameShape(QFrame::StyledPanel);
    tile->setMinimumSize(150, 100);
    tile->installEventFilter(this);
    auto* box = new QVBoxLayout(tile);

    // Names, units and values come from config.json and the bus: shown as text,
    // never read as markup (which could make the label load any file it names).
    auto* name_label = new QLabel(fname);
    name_label->setObjectName(QStringLiteral("liveName"));
    name_label->setTextFormat(Qt::PlainText);
    name_label->setFont(font_label);
    name_label->setAlignment(Qt::AlignCenter);
    name_label->setWordWrap(true);
    // Name and value share the tile's height equally, each centred in its half.
    box->addWidget(name_label, 1);

    auto* value_label = new QLabel(QStringLiteral("-- %1").arg(unit));
    value_label->setObjectName(QStringLiteral("liveValue"));
    value_label->setTextFormat(Qt::PlainText);
    value_label->setFont(value_font);
    value_label->setAlignment(Qt::AlignCenter);
    value_label->setStyleSheet(QStringLiteral("color: black;"));
    box->addWidget(new ValueSlot(value_label, value_height, tile), 1);

    bool replaced = false;
    for (auto& record : param_labels) {
      if (record.name == name) {
        record.label = value_label;
        record.unit = unit;
        replaced = true;
        break;
      }
    }
    if (!replaced) param_labels.push_back({name, value_label, unit});
    shown_params_.push_back({name, fname, unit});
    tiles_.emplace_back(tile);

    grid->addWidget(tile, index / COLUMNS, index % COLUMNS);
    ++index;
  }

  scroll->setWidget(content);
  // A finger drags the tiles; a tap during a drag or a glide opens nothing.
  QScroller* scroller = grab_finger_scrolling(scroll->viewport());
  connect(scroller, &QScroller::stateChanged, this, [this](QScroller::State state) {
    if (scroller_took_over(state)) pressed_tile_ = nullptr;
  });
  outer->addWidget(scroll);
  page->setLayout(outer);

  request_live_data();
  emit tiles_rebuilt(shown_params_);
}

bool DynamicLivePage::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease)
    return false;
  auto* tile = qobject_cast<QFrame*>(watched);
  if (!tile) return false;
  // The event reaches the tile from the label under the finger, which ignores it;
  // it goes on to the scroll area. The scroller sees every event before the tile
  // does: once it takes a drag, the tile gets a release far outside it.
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const QPointF at = mouse->globalPosition();
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:  // the second tap of two quick ones
      if (mouse->button() == Qt::LeftButton) {
        pressed_tile_ = tile;
        press_at_ = at;
        dragged_ = false;
      }
      break;
    case QEvent::MouseMove:
      if (pressed_tile_ == tile && !within_tap_slop(press_at_, at)) dragged_ = true;
      break;
    default: {  // release
      if (mouse->button() != Qt::LeftButton || pressed_tile_ != tile) break;
      pressed_tile_ = nullptr;
      if (dragged_ || !within_tap_slop(press_at_, at)) break;
      if (!tile->rect().contains(tile->mapFromGlobal(at.toPoint()))) break;
      for (size_t i = 0; i < tiles_.size(); ++i) {
        if (tiles_[i] == tile) {
          emit tile_tapped(static_cast<int>(i));
          break;
        }
      }
      break;
    }
  }
  return false;
}

QLabel* DynamicLivePage::value_label(const std::string& name) const {
  for (const auto& record : param_labels)
    if (record.name == name) return record.label.data();
  return nullptr;
}

void DynamicLivePage::show_value_stale(const std::string& name, bool stale) const {
  set_value_stale(value_label(name), stale);
}

void DynamicLivePage::on_mqtt_response(const Json& message) {
  if (!msg::is_live_data_report(message)) return;
  auto it = message.find("DATA");
  if (it != message.end() && !it->is_object()) {
    log_line("[DynamicLivePage] Failed to process live data: DATA is not an object");
    return;
  }
  const Json empty = Json::object();
  const Json& data = it == message.end() ? empty : *it;
  // Values as a screen shows them: a string unchanged, integers in decimal,
  // fractions in the shortest form that reads back (14.0 keeps ".0"), true /
  // false as words, null as nothing, lists and objects in their wire form.
  // A missing member returns the tile to "--". Qt merges the label repaints of
  // one report into one paint of the window.
  for (const auto& record : param_labels) {
    if (!record.label) continue;
    auto value = data.find(record.name);
    const QString text = value == data.end() ? QStringLiteral("--") : display_text(*value);
    record.label->setText(QStringLiteral("%1 %2").arg(text, record.unit));
  }
  log_line("[DynamicLivePage] Live data updated from broker");
  emit live_report_drawn(data);
}

}  // namespace diag
