/*
 * Runs a page that reads and clears trouble codes: it sends the commands, covers the wait with a
 * countdown, and draws the report as a grid of tiles. A read or a clearing first empties the three
 * kept code lists and then starts the wait, which either a report or the countdown's expiry ends.
 * A good report refills the lists, and the grid is always rebuilt from them rather than from the
 * message. Starting a wait closes the navigation gate and disables the buttons and the content;
 * ending it undoes all of that, so both ends go through the same method. Button states set by a
 * caller must come after the calls that enable them again.
 */
#include "pages/dynamic_DTCpage.h"

#include "bus/messages.h"
#include "common/log.h"
#include "pages/DTC_map.h"
#include "pages/btnstyle.h"
#include "pages/code_document.h"
#include "pages/pdf.h"
#include "pages/tile_font.h"
#include "widgets/countdown_overlay.h"
#include "widgets/finger_scroll.h"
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

#include <optional>

namespace diag {

namespace {

// Also the mark of a clearing: on_wait_expired compares the countdown's text with it to choose the
// notice, so the two must stay in step.
const QString CLEARING_MESSAGE = QStringLiteral("Clearing DTC Codes..");
const QString FETCHING_MESSAGE = QStringLiteral("Fetching DTC Codes...");
const QString CONNECTING_MESSAGE = QStringLiteral("Connecting to ECU...");

// A read or a clearing that ran out without any answer is not an empty result.
const QString NO_RESPONSE_NOTICE = QStringLiteral("No response from ECU");
const QString CLEAR_UNCONFIRMED_NOTICE = QStringLiteral("Clearing not confirmed");

// One code list of a report's DATA: absent is empty, anything but a list is no
// value (`error` says why).
std::optional<QStringList> code_list(const Json& data, const char* key, QString& error) {
  QStringList out;
  const auto it = data.find(key);
  if (it == data.end()) return out;
  // Only an absent key counts as empty; a key that holds null is refused like a string or a
  // number.
  if (!it->is_array()) {
    error = QStringLiteral("%1 is not a list").arg(QString::fromUtf8(key));
    return std::nullopt;
  }
  // The entries may be of any JSON type: each is turned into text here, and none makes the report
  // fail.
  for (const Json& code : *it) out << display_text(code);
  return out;
}

std::string list_text(const QStringList& codes) {
  Json arr = Json::array();
  for (const QString& c : codes) arr.push_back(c.toStdString());
  return to_wire(arr);
}

}  // namespace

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
  font_label = tile_font();

  // A vertical layout already on the page is kept, and the content and the button row are added
  // after what it holds.
  auto* page_layout = qobject_cast<QVBoxLayout*>(page->layout());
  if (!page_layout) page_layout = new QVBoxLayout(page);

  content_widget = new QWidget();
  content_widget->setObjectName(QStringLiteral("content_widget"));
  content_layout = new QVBoxLayout(content_widget);
  // The stretch of 1 gives the spare height to the content; the row of buttons keeps its fixed
  // height.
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
  // The pointer is a guarded one: a label that went with its parent reads as null here and is not
  // deleted twice.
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
  // A box of 300 x 60 centred on the content's size at this moment: at 800 x 400 it starts at x =
  // 250, y = 170.
  label->setGeometry(content_widget->width() / 2 - 150, content_widget->height() / 2 - 30, 300, 60);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: black; font-weight: bold; font-size: 24px; background: transparent;"));
  label->show();
  label->raise();
  no_dtc_label = label;
}

// ---------------------------------------------------------------- overlay

LoadingWindow* DynamicDTCPage::loading_overlay() const { return countdown->overlay(); }

// A negative timeout stands for the page's own default. The wait scales with second_ms: 20000 ms
// at a second_ms of 10 gives 20 counts and an end after 20000 * 10 / 1000 = 200 ms. The product is
// taken in long long because it can pass the range of int.
void DynamicDTCPage::_show_loading(const QString& message, int timeout_ms) {
  if (timeout_ms < 0) timeout_ms = loading_timeout_ms;
  gate.close(NavigationGate::Variant::DtcWait);
  set_buttons_enabled(false);

  // Precise, so that the countdown and the end of the wait stay in step (a coarse
  // timer may drift by a whole second over the 20 s).
  countdown->start(content_widget, message, timeout_ms / 1000, second_ms,
                   static_cast<int>(static_cast<long long>(timeout_ms) * second_ms / 1000), false);

  // Disabled content gets no mouse input, so the tiles under the overlay take no taps until
  // _hide_loading enables it again.
  content_widget->setEnabled(false);
  log_line("[DynamicDTCPage] 🔄 Loading animation started (timer reset).");
}

void DynamicDTCPage::on_wait_expired() {
  // The text is read while the countdown is still up, before _hide_loading stops it. A fetch and a
  // connection attempt share the other notice.
  if (countdown->text().trimmed().compare(CLEARING_MESSAGE, Qt::CaseInsensitive) == 0) {
    _hide_loading(true, CLEAR_UNCONFIRMED_NOTICE);
  } else {
    _hide_loading(true, NO_RESPONSE_NOTICE);
  }
}

// Called at expiry with `timer` true and for each DTC report with it false, whether or not a wait
// is under way. `message` is used only at expiry.
void DynamicDTCPage::_hide_loading(bool timer, const QString& message) {
  countdown->stop();
  gate.open(NavigationGate::Variant::DtcWait);
  content_widget->setEnabled(true);
  set_buttons_enabled(true);
  if (timer) {
    // Must follow set_buttons_enabled(true), which would switch the button on again.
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
  // Before the buttons are disabled below, since the redraw ends by enabling Read and Clear.
  _refresh_ui();

  // The clear command has already gone out in clear_dtc_action; only the wait starts here.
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
      // Both timers are bound to this object, so neither fires once it is gone.
      QTimer::singleShot(200, this, [this] { msg::send_app(mqtt_client, msg::dtc_request()); });
      log_line("[DynamicDTCPage] 📡 Sent STOP + DTC request");
      break;
    // Nothing is requested in this state: the page just waits for a report or the expiry.
    case 1:
      clear_button->setEnabled(false);
      _show_loading(CONNECTING_MESSAGE);
      break;
    default: log_line("[DynamicDTCPage] ❌ Invalid ECU status (FI)"); break;
  }
}

void DynamicDTCPage::on_mqtt_response(const Json& message) {
  remove_notice();
  if (!msg::is_dtc_report(message)) return;
  const auto failed = [this](const QString& why) {
    log_line(QStringLiteral("[DynamicDTCPage] ❌ Failed to process DTC data: %1").arg(why));
    _hide_loading(false);
  };
  // A report without DATA is read as an empty object, which gives three empty lists and so the "No
  // DTC found" notice.
  Json data = Json::object();
  if (message.contains("DATA")) {
    data = message.at("DATA");
    if (!data.is_object()) return failed(QStringLiteral("DATA is not an object"));
  }
  // Each list is taken as soon as it is read, as far as the report is good.
  QString error;
  // If STRDTC is good and PNDDTC is a string, str_dtc is replaced, the other two lists keep what
  // they held, and the grid is not redrawn.
  for (auto [list, key] : {std::pair{&str_dtc, "STRDTC"}, {&pnd_dtc, "PNDDTC"}, {&prm_dtc, "PRMDTC"}}) {
    std::optional<QStringList> codes = code_list(data, key, error);
    if (!codes) return failed(error);
    *list = std::move(*codes);
  }
  // Duplicates stay: a code that is both stored and pending appears twice, as it does in the grid.
  const QStringList combined = str_dtc + pnd_dtc + prm_dtc;
  log_line("[DynamicDTCPage] ✅ Received DTC packet: " + list_text(combined));

  // Before the notice and the button states below, because it enables every button.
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
  // Handled by this same object in a direct call, so the grid is redrawn before dtc_report_drawn
  // goes out.
  emit dtc_data_received(combined);
  emit dtc_report_drawn(str_dtc, pnd_dtc, prm_dtc);
}

void DynamicDTCPage::_update_ui_from_mqtt(const QStringList& codes) {
  (void)codes;  // the grid is drawn from the three kept lists
  _refresh_ui();
}

// ---------------------------------------------------------------- grid

void DynamicDTCPage::_refresh_ui() {
  // takeAt hands over the item but leaves its widget alive, so both are deleted. The old grid goes
  // at once: this must not run from one of that grid's own signals.
  while (QLayoutItem* item = content_layout->takeAt(0)) {
    if (QWidget* w = item->widget()) delete w;
    delete item;
  }

  // The scroll area stays hidden while it fills, so that the grid is polished and
  // laid out once, when it is shown below.
  auto* scroll = new QScrollArea(content_widget);
  scroll->setObjectName(QStringLiteral("dtc_scroll_area"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setFrameShape(QFrame::NoFrame);
  // Made once and kept, as each grid holds a reference to it. Its hidden labels hang on the
  // content widget outside the layout, so the loop above leaves them.
  if (!tile_metrics_) tile_metrics_ = std::make_unique<DtcTileMetrics>(content_widget, font_label);
  auto* grid = new DtcGrid(*tile_metrics_, font_label, scroll);
  connect(grid, &DtcGrid::double_tapped, this, &DynamicDTCPage::open_pdf_viewer);
  scroll->setWidget(grid);
  // A finger drags the codes; a drag or a glide is no tap.
  QScroller* scroller = grab_finger_scrolling(scroll->viewport());
  // With the grid as context, the connection ends with the grid that the lambda captures.
  connect(scroller, &QScroller::stateChanged, grid, [grid](QScroller::State state) {
    if (scroller_took_over(state)) grid->cancel_taps();
  });

  std::vector<DtcGrid::Code> codes;
  codes.reserve(size_t(str_dtc.size() + pnd_dtc.size() + prm_dtc.size()));
  // The order here is the order of the tiles, three to a row: with two stored and two pending
  // codes, the first row shows both stored ones and a pending one, and the second row the other.
  const std::pair<const QStringList*, QString> kinds[] = {{&str_dtc, QStringLiteral("Stored")},
                                                          {&pnd_dtc, QStringLiteral("Pending")},
                                                          {&prm_dtc, QStringLiteral("Permanent")}};
  for (const auto& [list, kind] : kinds) {
    for (const QString& code : *list) codes.push_back({kind, code});
  }
  // In a long report at least the first 161 cells are in place on return; the rest follow from the
  // event loop.
  grid->set_codes(std::move(codes));
  content_layout->addWidget(scroll);
  // Shown now, within this call, so that the grid appears in the same repaint as
  // the rest of the report's changes.
  scroll->show();
  // The new scroll area is a later sibling and would otherwise cover a notice that is still up.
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
  // exec runs an event loop of its own, so a report may change the lists while the box is open;
  // those kept when it closes are the ones announced below.
  const int answer = box.exec();
  if (answer != QMessageBox::Yes) {
    log_line("❌ DTC clear aborted.");
    return;
  }
  log_line("✅ User confirmed DTC clear.");
  clear_button->setEnabled(false);
  Read_DTC_button->setEnabled(false);
  // Before load_dtc_info(1), which empties the three lists.
  emit clear_requested(str_dtc, pnd_dtc, prm_dtc);
  msg::send_app(mqtt_client, msg::clear_dtc_command());
  load_dtc_info(1);
}

// Takes the code of a double-tapped tile, or "Wire" from the wiring diagram button.
void DynamicDTCPage::open_pdf_viewer(const QString& code) { info_page = open_code_document(page, gate, paths, code); }

}  // namespace diag
