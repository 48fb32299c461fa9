#include "pages/dynamic_DTCpage.h"

#include "bus/messages.h"
#include "common/log.h"
#include "pages/DTC_map.h"
#include "pages/btnstyle.h"
#include "pages/pdf.h"
#include "widgets/countdown_overlay.h"
#include "widgets/loading.h"
#include "widgets/navigation_gate.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace diag {

const QString FRAME_STYLE = QStringLiteral(
    "QFrame#dtc_tile {"
    " background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
    " stop:0 rgba(255, 255, 255, 90), stop:0.5 rgba(98, 249, 249, 64), stop:1 rgba(47, 163, 163, 38));"
    " border-radius: 12px;"
    " border: 3px solid rgba(98, 249, 249, 51);"
    " }");

namespace {

// The labels of every tile, set once on the grid rather than on each label. The
// corner radius is the one they used to take from the tile's rule.
const QString TILE_LABEL_STYLE = QStringLiteral(
    "QLabel#dtc_code_label { background: transparent; border: none; border-radius: 12px; }"
    " QLabel#dtc_desc_label { color: black; background: transparent; border: none; border-radius: 12px; }");

const QString CLEARING_MESSAGE = QStringLiteral("Clearing DTC Codes..");
const QString FETCHING_MESSAGE = QStringLiteral("Fetching DTC Codes...");
const QString CONNECTING_MESSAGE = QStringLiteral("Connecting to ECU...");

// A read or a clearing that ran out without any answer is not an empty result.
const QString NO_RESPONSE_NOTICE = QStringLiteral("No response from ECU");
const QString CLEAR_UNCONFIRMED_NOTICE = QStringLiteral("Clearing not confirmed");

// One code list of a report's DATA: absent is empty, anything but a list fails.
QStringList code_list(const Json& data, const char* key) {
  QStringList out;
  if (!data.contains(key)) return out;
  const Json& list = data.at(key);
  if (!list.is_array()) throw std::runtime_error(std::string(key) + " is not a list");
  for (const Json& code : list) out << display_text(code);
  return out;
}

std::string list_text(const QStringList& codes) {
  Json arr = Json::array();
  for (const QString& c : codes) arr.push_back(c.toStdString());
  return to_wire(arr);
}

}  // namespace

DtcTile::DtcTile(const QString& code_, QWidget* parent) : QFrame(parent), code(code_) {}

void DtcTile::mouseDoubleClickEvent(QMouseEvent* event) {
  emit double_tapped(code);
  event->accept();
}

DynamicDTCPage::DynamicDTCPage(QWidget* page_, Publisher& client, NavigationGate& gate_, const DevicePaths& paths_,
                               EcuPresence& presence)
    : QObject(page_),
      FI(presence),
      gate(gate_),
      page(page_),
      mqtt_client(client),
      paths(paths_),
      countdown(new CountdownOverlay(this)) {
  connect(countdown, &CountdownOverlay::expired, this, &DynamicDTCPage::on_wait_expired);
  font_label.setPointSize(12);
  font_label.setBold(true);

  auto* page_layout = qobject_cast<QVBoxLayout*>(page->layout());
  if (!page_layout) page_layout = new QVBoxLayout(page);

  content_widget = new QWidget();
  content_widget->setObjectName(QStringLiteral("content_widget"));
  content_layout = new QVBoxLayout(content_widget);
  page_layout->addWidget(content_widget, 1);
  // Shown now rather than by the layout later, so that an overlay attached right
  // after construction is visible at once.
  content_widget->show();

  Read_DTC_button = new QPushButton(QStringLiteral("Read DTC"));
  Read_DTC_button->setObjectName(QStringLiteral("Read_DTC_button"));
  Read_DTC_button->setFixedSize(120, 40);
  clear_button = new QPushButton(QStringLiteral("Clear DTC"));
  clear_button->setObjectName(QStringLiteral("clear_button"));
  clear_button->setFixedSize(120, 40);
  Wiring_Diagram_button = new QPushButton(QStringLiteral("Wire Diagram"));
  Wiring_Diagram_button->setObjectName(QStringLiteral("Wiring_Diagram_button"));
  Wiring_Diagram_button->setFixedSize(140, 40);

  auto* row = new QHBoxLayout();
  row->setSpacing(30);
  row->setAlignment(Qt::AlignHCenter);
  for (QPushButton* b : {Read_DTC_button, clear_button, Wiring_Diagram_button}) {
    b->setStyleSheet(btnstyle);
    b->setEnabled(true);
    row->addWidget(b);
  }
  page_layout->addLayout(row);

  connect(Read_DTC_button, &QPushButton::clicked, this, [this] { load_dtc_info(0); });
  connect(clear_button, &QPushButton::clicked, this, &DynamicDTCPage::clear_dtc_action);
  connect(Wiring_Diagram_button, &QPushButton::clicked, this, [this] { open_pdf_viewer(QStringLiteral("Wire")); });
  connect(this, &DynamicDTCPage::dtc_data_received, this, &DynamicDTCPage::_update_ui_from_mqtt);
}

DynamicDTCPage::~DynamicDTCPage() = default;

void DynamicDTCPage::set_fi(int value) { FI.set(value); }
int DynamicDTCPage::get_fi() const { return FI.get(0); }

// ---------------------------------------------------------------- navigation

void DynamicDTCPage::set_buttons_enabled(bool enabled) {
  Read_DTC_button->setEnabled(enabled);
  clear_button->setEnabled(enabled);
  Wiring_Diagram_button->setEnabled(enabled);
}

// ---------------------------------------------------------------- notice label

void DynamicDTCPage::remove_notice() {
  if (no_dtc_label) delete no_dtc_label.data();
  no_dtc_label = nullptr;
}

void DynamicDTCPage::show_notice(const QString& text) {
  remove_notice();
  // On the content widget but outside its layout, so a redrawn grid leaves it.
  auto* label = new QLabel(text, content_widget);
  label->setObjectName(QStringLiteral("no_dtc_label"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setGeometry(content_widget->width() / 2 - 150, content_widget->height() / 2 - 30, 300, 60);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(
      QStringLiteral("color: black; font-weight: bold; font-size: 24px; background: transparent;"));
  label->show();
  label->raise();
  no_dtc_label = label;
}

// ---------------------------------------------------------------- overlay

LoadingWindow* DynamicDTCPage::loading_overlay() const { return countdown->overlay(); }

void DynamicDTCPage::_show_loading(const QString& message, int timeout_ms) {
  if (timeout_ms < 0) timeout_ms = loading_timeout_ms;
  gate.close(NavigationGate::Variant::DtcWait);
  set_buttons_enabled(false);

  // Precise, so that the countdown and the end of the wait stay in step (a coarse
  // timer may drift by a whole second over the 20 s).
  countdown->start(content_widget, message, timeout_ms / 1000, second_ms,
                   static_cast<int>(static_cast<long long>(timeout_ms) * second_ms / 1000), false);

  content_widget->setEnabled(false);
  log_line("[DynamicDTCPage] 🔄 Loading animation started (timer reset).");
}

void DynamicDTCPage::on_wait_expired() {
  if (countdown->text().trimmed().compare(CLEARING_MESSAGE, Qt::CaseInsensitive) == 0) {
    _hide_loading(true, CLEAR_UNCONFIRMED_NOTICE);
  } else {
    _hide_loading(true, NO_RESPONSE_NOTICE);
  }
}

void DynamicDTCPage::_hide_loading(bool timer, const QString& message) {
  countdown->stop();
  gate.open(NavigationGate::Variant::DtcWait);
  content_widget->setEnabled(true);
  set_buttons_enabled(true);
  if (timer) {
    clear_button->setEnabled(false);
    show_notice(message);
    log_line("[DynamicDTCPage] ⏱ Loading auto-hidden after timeout.");
  } else {
    log_line("[DynamicDTCPage] ✅ Loading animation stopped manually.");
  }
}

// ---------------------------------------------------------------- reading

void DynamicDTCPage::load_dtc_info(int isClearDtc) {
  remove_notice();
  str_dtc.clear();
  pnd_dtc.clear();
  prm_dtc.clear();
  _refresh_ui();

  if (isClearDtc == 1) {
    clear_button->setEnabled(false);
    Read_DTC_button->setEnabled(false);
    _show_loading(CLEARING_MESSAGE);
    return;
  }

  switch (get_fi()) {
    case 0:
      clear_button->setEnabled(false);
      Read_DTC_button->setEnabled(false);
      _show_loading(FETCHING_MESSAGE);
      // The service takes the stop command first; both go out whatever happens
      // to the wait meanwhile.
      QTimer::singleShot(100, this, [this] { msg::send_app(mqtt_client, msg::stop_command()); });
      QTimer::singleShot(200, this, [this] { msg::send_app(mqtt_client, msg::dtc_request()); });
      log_line("[DynamicDTCPage] 📡 Sent STOP + DTC request");
      break;
    case 1:
      clear_button->setEnabled(false);
      _show_loading(CONNECTING_MESSAGE);
      break;
    default:
      log_line("[DynamicDTCPage] ❌ Invalid ECU status (FI)");
      break;
  }
}

void DynamicDTCPage::on_mqtt_response(const Json& message) {
  remove_notice();
  if (!msg::is_dtc_report(message)) return;
  try {
    Json data = Json::object();
    if (message.contains("DATA")) {
      data = message.at("DATA");
      if (!data.is_object()) throw std::runtime_error("DATA is not an object");
    }
    str_dtc = code_list(data, "STRDTC");
    pnd_dtc = code_list(data, "PNDDTC");
    prm_dtc = code_list(data, "PRMDTC");
    const QStringList combined = str_dtc + pnd_dtc + prm_dtc;
    log_line("[DynamicDTCPage] ✅ Received DTC packet: " + list_text(combined));

    _hide_loading(false);
    if (combined.isEmpty()) {
      show_notice(QStringLiteral("No DTC found"));
      clear_button->setEnabled(false);
      Read_DTC_button->setEnabled(true);
      emit dtc_report_drawn(str_dtc, pnd_dtc, prm_dtc);
      return;
    }
    clear_button->setEnabled(true);
    Read_DTC_button->setEnabled(true);
    emit dtc_data_received(combined);
    emit dtc_report_drawn(str_dtc, pnd_dtc, prm_dtc);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[DynamicDTCPage] ❌ Failed to process DTC data: %1").arg(QString::fromUtf8(e.what())));
    _hide_loading(false);
  }
}

void DynamicDTCPage::_update_ui_from_mqtt(const QStringList& codes) {
  (void)codes;  // the grid is drawn from the three kept lists
  _refresh_ui();
}

// ---------------------------------------------------------------- grid

QWidget* DynamicDTCPage::make_tile(QWidget* grid_widget, const QString& kind, const QString& code) {
  // Built unparented and then put on the grid, which is not shown yet: no widget
  // of the tile takes a style sheet's rules before the grid is polished as a
  // whole, and none is polished twice.
  auto* tile = new DtcTile(code);
  tile->setObjectName(QStringLiteral("dtc_tile"));
  tile->setMinimumSize(200, 120);
  auto* layout = new QVBoxLayout(tile);

  auto* code_label = new QLabel(
      QStringLiteral("<b style='color:#333;'>%1</b> : <span style='color:blue;'>%2</span>").arg(kind, code.toHtmlEscaped()));
  code_label->setObjectName(QStringLiteral("dtc_code_label"));
  code_label->setTextFormat(Qt::RichText);
  code_label->setFont(font_label);
  code_label->setAlignment(Qt::AlignCenter);

  QString description = dtc_description(code.toStdString());
  if (description.isEmpty()) description = QStringLiteral("Please refer DTC Document");
  auto* desc_label = new QLabel(description);
  desc_label->setObjectName(QStringLiteral("dtc_desc_label"));
  desc_label->setTextFormat(Qt::PlainText);
  desc_label->setWordWrap(true);
  desc_label->setAlignment(Qt::AlignCenter);
  desc_label->setFont(font_label);

  layout->addWidget(code_label);
  layout->addWidget(desc_label);
  tile->setParent(grid_widget);
  // With the grid's style already inherited this only records the sheet.
  tile->setStyleSheet(FRAME_STYLE);
  connect(tile, &DtcTile::double_tapped, this, &DynamicDTCPage::open_pdf_viewer);
  return tile;
}

void DynamicDTCPage::lay_out_codes_in_view(QScrollArea* scroll, QGridLayout* grid) {
  // A rich-text label lays its text out again on its first paint after a resize,
  // and that asks for a second repaint of the label. Settling the page's layout
  // now and laying out the code labels in view beforehand keeps a report to one
  // repaint; the others do it when they are scrolled into view.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QRect view = scroll->viewport()->rect();
  const QPoint offset = scroll->widget()->pos();
  for (int i = 0; i < grid->count(); ++i) {
    QWidget* tile = grid->itemAt(i)->widget();
    const QRect area = tile->geometry().translated(offset);
    if (area.top() > view.bottom()) break;  // rows below the view
    if (!area.intersects(view)) continue;
    if (auto* label = tile->findChild<QLabel*>(QStringLiteral("dtc_code_label"), Qt::FindDirectChildrenOnly))
      label->heightForWidth(label->width());  // lays the text out at the label's width
  }
}

void DynamicDTCPage::_refresh_ui() {
  while (QLayoutItem* item = content_layout->takeAt(0)) {
    if (QWidget* w = item->widget()) delete w;
    delete item;
  }

  // The scroll area stays hidden while it fills: a tile added to a visible grid
  // would be shown on its own, each show laying out every layout above it again.
  auto* scroll = new QScrollArea(content_widget);
  scroll->setObjectName(QStringLiteral("dtc_scroll_area"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* grid_widget = new QWidget(scroll);
  grid_widget->setObjectName(QStringLiteral("dtc_grid"));
  grid_widget->setStyleSheet(TILE_LABEL_STYLE);
  auto* grid = new QGridLayout(grid_widget);
  grid->setSpacing(20);
  grid->setContentsMargins(20, 20, 20, 20);
  scroll->setWidget(grid_widget);

  int index = 0;
  const std::pair<const QStringList*, QString> kinds[] = {
      {&str_dtc, QStringLiteral("Stored")}, {&pnd_dtc, QStringLiteral("Pending")}, {&prm_dtc, QStringLiteral("Permanent")}};
  for (const auto& [list, kind] : kinds) {
    for (const QString& code : *list) {
      grid->addWidget(make_tile(grid_widget, kind, code), index / 3, index % 3);
      ++index;
    }
  }
  content_layout->addWidget(scroll);
  // Shown now, within this call, so that the grid is polished and laid out once
  // and appears in the same repaint as the rest of the report's changes.
  scroll->show();
  lay_out_codes_in_view(scroll, grid);
  if (no_dtc_label) no_dtc_label->raise();

  Read_DTC_button->setEnabled(true);
  clear_button->setEnabled(true);
}

// ---------------------------------------------------------------- actions

void DynamicDTCPage::clear_dtc_action() {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm Clear DTC"),
                  QStringLiteral("Are you sure you want to clear all Diagnostic Trouble Codes?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, page);
  box.setWindowModality(Qt::ApplicationModal);
  const int answer = box.exec();
  if (answer != QMessageBox::Yes) {
    log_line("❌ DTC clear aborted.");
    return;
  }
  log_line("✅ User confirmed DTC clear.");
  clear_button->setEnabled(false);
  Read_DTC_button->setEnabled(false);
  emit clear_requested(str_dtc, pnd_dtc, prm_dtc);
  msg::send_app(mqtt_client, msg::clear_dtc_command());
  load_dtc_info(1);
}

void DynamicDTCPage::open_pdf_viewer(const QString& code) {
  info_page = new InfoPage(nullptr, 1024, 600, QStringLiteral("rgba(0, 0, 0, 180)"), paths);
  info_page->attach_to(page);
  info_page->show_pdf(gate, code);
}

}  // namespace diag
