/*
 * Shows the saved DTC entries in an overlay whose pages share one stack: the history, a code
 * lookup typed on a keyboard, and the details of one match. Taps and keys become new model
 * contents, and the lists draw from the models. selected_ ties the history list to the code list
 * and the export button, while matches_ ties a tapped match row to its code. The history page
 * exists from construction and the other two are built at first use; the lookup page has to be
 * added second, because it is reached by index 1.
 */
#include "records/dtc/reports_panel.h"

#include "common/json_text.h"
#include "pages/DTC_map.h"
#include "pages/btnstyle.h"
#include "pages/tile_font.h"
#include "widgets/finger_rows.h"
#include "widgets/finger_scroll.h"
#include "widgets/keyboard_widget.h"
#include "widgets/notice_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace diag {
namespace {

const QString LIST_STYLE = QStringLiteral(
    "QListView { background: white; color: black; border: 1px solid #cccccc; border-radius: 8px; }"
    " QListView::item { padding: 4px 6px; border-bottom: 1px solid #e6e6e6; }"
    " QListView::item:selected { background: #009999; color: white; }");
const QString FIELD_STYLE = QStringLiteral(
    "QLineEdit { background: white; color: black; border: 1px solid #006666; border-radius: 8px; padding: 4px 8px; }");

// Bounds the room a VIN or code from the history takes in a row; longer text is cut without a
// mark.
constexpr qsizetype MAX_SHOWN_CHARS = 64;
// The field enforces this itself, also for text put in by key_pressed, which therefore needs no
// check.
constexpr int MAX_TYPED_CHARS = 40;

// Sets up what the three lists share. The list has no parent until a layout takes it, and setModel
// does not take ownership, so the model stays with the panel. Lists that must not keep a
// highlighted row switch the selection off afterwards.
QListView* make_list(const QString& name, QAbstractItemModel* model) {
  auto* list = new QListView();
  list->setObjectName(name);
  list->setModel(model);
  list->setFont(tile_font());
  list->setStyleSheet(LIST_STYLE);
  // Every row the same height: the view then lays out 10000 rows without asking
  // each one its size.
  list->setUniformItemSizes(true);
  // There is no sideways scroll bar to reach the rest of a long row, so it ends in an ellipsis.
  list->setTextElideMode(Qt::ElideRight);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Finger-sized rows, pressed under the finger; a finger drags the list and a
  // tap still selects.
  make_finger_list(list);
  return list;
}

QLabel* make_text_label(const QString& name, const QString& text = QString()) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setFont(tile_font());
  label->setStyleSheet(QStringLiteral("color: black;"));
  return label;
}

QPushButton* make_button(const QString& text, const QString& name) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setStyleSheet(btnstyle);
  b->setFixedHeight(FINGER_PX);
  b->setMinimumWidth(140);
  return b;
}

// Cuts first, then turns tabs, line breaks and runs of blanks into single spaces, so that text
// from a file cannot spread a row over more lines. Text of blanks alone comes out empty, which
// summary_line shows as "unknown VIN".
QString shown(const QString& text) { return text.left(MAX_SHOWN_CHARS).simplified(); }

QString description_of(const QString& code) {
  QString d = dtc_description(QStringView(code));
  // A code without a description still gets a second line; the list takes all rows to be equally
  // high, so each needs the same number of lines.
  return d.isEmpty() ? QStringLiteral("Please refer DTC Document") : d;
}

}  // namespace

// ---------------------------------------------------------------- models

void HistoryListModel::set_items(std::vector<HistoryItem> items) {
  // The reset makes the attached view drop its indexes and selection; without it the view could
  // ask for rows that are gone.
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
}

// The pointer leads into items_ and holds only until the next set_items. Row -1, which means no
// selection and is also the row of an invalid index, gives null, as does a row past the end, so
// callers test the pointer and not the range.
const HistoryItem* HistoryListModel::item(int row) const {
  return row >= 0 && row < static_cast<int>(items_.size()) ? &items_[static_cast<size_t>(row)] : nullptr;
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
  const HistoryItem* it = item(index.row());
  if (!it || role != Qt::DisplayRole) return {};
  return ReportsPanel::summary_line(*it);
}

void CodeListModel::set_rows(std::vector<std::pair<QString, QString>> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int CodeListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CodeListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= static_cast<int>(rows_.size())) return {};
  const auto& [heading, description] = rows_[static_cast<size_t>(index.row())];
  // The item delegate draws the text as it is (no markup) and breaks it at '\n'.
  return QString(heading + separator_ + description);
}

// ---------------------------------------------------------------- panel

QString ReportsPanel::summary_line(const HistoryItem& item) {
  const QString vin = item.vin ? shown(*item.vin) : QString();
  const QString codes =
      item.code_count == 1 ? QStringLiteral("1 code") : QStringLiteral("%1 codes").arg(item.code_count);
  // One arg call with four values fills the places in a single pass. With chained calls a VIN
  // holding "%4" would get the code count pasted into it.
  return QStringLiteral("%1 · %2 · %3 · %4")
      .arg(item.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
           QString::fromLatin1(dtc_event_text(item.event)), vin.isEmpty() ? QStringLiteral("unknown VIN") : vin, codes);
}

ReportsPanel::ReportsPanel(std::vector<HistoryItem> items, QWidget* parent)
    : FramedOverlay(parent, QSize(1024, 600), QSize(819, 540), QColor(0, 0, 0, 180)) {
  setObjectName(QStringLiteral("reports_panel"));
  close_button->setObjectName(QStringLiteral("btnCloseReports"));
  // Finger-sized, and pressed under the finger, unlike the document viewer's.
  close_button->setFixedSize(close_button->width(), FINGER_PX);
  close_button->setStyleSheet(PRESSABLE_CLOSE_BUTTON_STYLE);

  // The models come before build_history_view, which hands two of them to its lists at once.
  // set_items comes last, as it touches the widgets that view creates.
  history_model = new HistoryListModel(this);
  code_model = new CodeListModel(QStringLiteral("\n"), this);
  match_model = new CodeListModel(QStringLiteral(" · "), this);

  views = new QStackedWidget();
  views->setObjectName(QStringLiteral("reports_views"));
  views->addWidget(build_history_view());
  auto* margins = new QHBoxLayout();
  margins->setContentsMargins(10, 0, 10, 0);
  margins->addWidget(views);
  content_layout->insertLayout(0, margins, 1);

  connect(close_button, &QPushButton::clicked, this, [this] {
    detach();
    emit closed();
    // The deletion waits for the event loop: this runs inside a click of the panel's own button,
    // which must outlive its signal.
    deleteLater();
  });
  set_items(std::move(items));
}

QWidget* ReportsPanel::build_history_view() {
  auto* view = new QWidget();
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  unsaved_label = new QLabel();
  unsaved_label->setObjectName(QStringLiteral("history_unsaved_label"));
  unsaved_label->setTextFormat(Qt::PlainText);
  unsaved_label->setWordWrap(true);
  unsaved_label->setAlignment(Qt::AlignCenter);
  unsaved_label->setFont(tile_font());
  unsaved_label->setMinimumHeight(48);
  unsaved_label->setStyleSheet(QStringLiteral("color: #b00000;"));
  unsaved_label->hide();
  history_list = make_list(QStringLiteral("history_list"), history_model);
  empty_label = new QLabel(QStringLiteral("No DTC history yet"));
  empty_label->setObjectName(QStringLiteral("history_empty_label"));
  empty_label->setTextFormat(Qt::PlainText);
  empty_label->setAlignment(Qt::AlignCenter);
  empty_label->setFont(tile_font());
  empty_label->setStyleSheet(QStringLiteral("color: black;"));
  code_list = make_list(QStringLiteral("code_list"), code_model);
  code_list->setSelectionMode(QAbstractItemView::NoSelection);

  export_button = make_button(QStringLiteral("Export PDF"), QStringLiteral("btnExportPdf"));
  lookup_button = make_button(QStringLiteral("Code Lookup"), QStringLiteral("btnCodeLookup"));
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(30);
  buttons->setAlignment(Qt::AlignHCenter);
  buttons->addWidget(export_button);
  buttons->addWidget(lookup_button);

  layout->addWidget(unsaved_label);
  // The list and the empty text have the same stretch and stand in for each other, so the code
  // list below keeps its 2 parts to their 3 either way.
  layout->addWidget(history_list, 3);
  layout->addWidget(empty_label, 3);
  layout->addWidget(code_list, 2);
  layout->addLayout(buttons);

  connect(history_list, &QListView::clicked, this, &ReportsPanel::select);
  connect(export_button, &QPushButton::clicked, this, &ReportsPanel::export_selected);
  connect(lookup_button, &QPushButton::clicked, this, &ReportsPanel::show_lookup);
  return view;
}

QWidget* ReportsPanel::build_lookup_view() {
  auto* view = new QWidget();
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  lookup_field = new QLineEdit();
  lookup_field->setObjectName(QStringLiteral("lookup_field"));
  lookup_field->setPlaceholderText(QStringLiteral("Code or words of its description"));
  lookup_field->setMaxLength(MAX_TYPED_CHARS);
  lookup_field->setFont(tile_font());
  lookup_field->setStyleSheet(FIELD_STYLE);
  lookup_field->setFixedHeight(FINGER_PX);
  back_button = make_button(QStringLiteral("Back"), QStringLiteral("btnLookupBack"));
  auto* top = new QHBoxLayout();
  top->addWidget(lookup_field, 1);
  top->addWidget(back_button);

  match_list = make_list(QStringLiteral("match_list"), match_model);
  match_list->setSelectionMode(QAbstractItemView::NoSelection);
  no_match_label = make_text_label(QStringLiteral("no_match_label"), QStringLiteral("No matching codes"));
  no_match_label->setAlignment(Qt::AlignCenter);
  no_match_label->hide();
  keyboard = new VirtualKeyboard();
  keyboard->setObjectName(QStringLiteral("lookup_keyboard"));
  // The keyboard keeps its own look here too; at its least height it leaves the
  // matches room for two finger-sized rows.

  layout->addLayout(top);
  layout->addWidget(match_list, 1);
  layout->addWidget(no_match_label, 1);
  layout->addWidget(keyboard);
  // The least height depends on the style, which Qt otherwise applies only when the widget is
  // first shown; polishing now lets the next line measure the final look.
  keyboard->ensurePolished();
  keyboard->setFixedHeight(keyboard->layout->minimumSize().height());

  connect(keyboard, &VirtualKeyboard::keyPressed, this, &ReportsPanel::key_pressed);
  connect(lookup_field, &QLineEdit::textChanged, this, &ReportsPanel::update_matches);
  connect(back_button, &QPushButton::clicked, this, &ReportsPanel::show_history);
  connect(match_list, &QListView::clicked, this, &ReportsPanel::show_details);
  return view;
}

QWidget* ReportsPanel::build_details_view() {
  auto* view = new QWidget();
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);

  details_code = make_text_label(QStringLiteral("details_code"));
  QFont big = tile_font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  details_code->setFont(big);
  details_description = make_text_label(QStringLiteral("details_description"));
  details_description->setWordWrap(true);
  details_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  details_no_document =
      make_text_label(QStringLiteral("details_no_document"), QStringLiteral("No document for this code on the device"));
  details_no_document->setStyleSheet(QStringLiteral("color: #555555;"));

  open_document_button = make_button(QStringLiteral("Open Document"), QStringLiteral("btnOpenDocument"));
  details_back_button = make_button(QStringLiteral("Back"), QStringLiteral("btnDetailsBack"));
  for (QPushButton* b : {open_document_button, details_back_button}) b->setFixedHeight(48);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(30);
  buttons->setAlignment(Qt::AlignHCenter);
  buttons->addWidget(open_document_button);
  buttons->addWidget(details_back_button);

  layout->addWidget(details_code);
  layout->addWidget(details_description, 1);
  layout->addWidget(details_no_document);
  layout->addLayout(buttons);

  connect(open_document_button, &QPushButton::clicked, this, [this] {
    if (!details_code_.isEmpty()) emit document_requested(details_code_);
  });
  // Index 1 is the lookup page. Its field and matches are untouched, so the user returns to the
  // same results.
  connect(details_back_button, &QPushButton::clicked, this, [this] { views->setCurrentIndex(1); });
  return view;
}

// Replaces the history and forgets the selection, since the old row number may now mean another
// entry. selected_ is cleared before update_export_button looks it up, or the button could stay
// enabled for an entry nobody chose.
void ReportsPanel::set_items(std::vector<HistoryItem> items) {
  selected_ = -1;
  const bool empty = items.empty();
  history_model->set_items(std::move(items));
  code_model->set_rows({});
  history_list->setVisible(!empty);
  empty_label->setVisible(empty);
  update_export_button();
}

void ReportsPanel::set_unsaved_reason(const QString& reason) {
  // A reason names a path, which may be long: the label breaks it over lines,
  // and a few hundred characters are all anyone reads.
  unsaved_label->setText(QStringLiteral("History not saved: %1").arg(reason.left(300)));
  unsaved_label->setVisible(!reason.isEmpty());
}

void ReportsPanel::set_exporter(std::function<QString(const DtcHistoryEntry&)> exporter) {
  exporter_ = std::move(exporter);
  update_export_button();
}

void ReportsPanel::set_document_check(std::function<bool(const QString&)> has_document) {
  has_document_ = std::move(has_document);
}

// Depends on both the exporter and the selected row, so whatever changes either has to call it
// afterwards, as set_items, set_exporter and select do.
void ReportsPanel::update_export_button() { export_button->setEnabled(exporter_ && history_model->item(selected_)); }

void ReportsPanel::select(const QModelIndex& index) {
  const HistoryItem* item = history_model->item(index.row());
  if (!item) return;
  selected_ = index.row();
  const DtcHistoryEntry entry = item->entry();
  std::vector<std::pair<QString, QString>> rows;
  rows.reserve(static_cast<size_t>(entry.code_count()));
  // The first pair is spelt out to fix the element type for the other two, and the lists go in as
  // pointers into the local entry, so none is copied. An entry with stored P0300 and pending P0171
  // gives the headings "Stored : P0300" and "Pending : P0171", in that order.
  for (const auto& [kind, codes] : {std::pair{QStringLiteral("Stored"), &entry.stored},
                                    {QStringLiteral("Pending"), &entry.pending},
                                    {QStringLiteral("Permanent"), &entry.permanent}}) {
    for (const QString& code : *codes)
      rows.emplace_back(QStringLiteral("%1 : %2").arg(kind, shown(visible_controls(code))), description_of(code));
  }
  code_model->set_rows(std::move(rows));
  update_export_button();
}

void ReportsPanel::export_selected() {
  const HistoryItem* item = history_model->item(selected_);
  if (!item || !exporter_) return;
  const QString text = exporter_(item->entry());
  // The exporter's text is shown as it comes; the panel does not tell success from failure.
  NoticeBox::show_over(this, QStringLiteral("Export PDF"), text);
}

void ReportsPanel::show_lookup() {
  // The keyboard's 39 keys and the folded table are only made for someone who asks.
  if (!lookup_) {
    // Table and page are made together, so a set lookup_ also means that page 1 exists. The
    // details page is reached only through a match, so it is added later and cannot take that
    // index.
    lookup_.emplace();
    views->addWidget(build_lookup_view());
  }
  // The field upper-cases what it takes, so the keys' own layer serves: digits
  // come out as digits, whatever a Shift left over from the last visit.
  if (keyboard->shift_on) keyboard->toggle_shift();
  views->setCurrentIndex(1);
  // The field keeps its text between visits, and unchanged text sends no textChanged, so the
  // matches are refreshed here.
  update_matches();
}

void ReportsPanel::show_history() { views->setCurrentIndex(0); }

void ReportsPanel::key_pressed(const QString& text) {
  // The backspace key arrives as this word; other key texts go in at the cursor. Either edit
  // reaches update_matches through textChanged.
  if (text == QLatin1String("BACKSPACE"))
    lookup_field->backspace();
  else
    lookup_field->insert(text.toUpper());  // codes are written in capitals
}

void ReportsPanel::update_matches() {
  // matches_ and the model's rows are filled in the same order, so show_details can use a tapped
  // row as an index into matches_.
  matches_ = lookup_->find(lookup_field->text());
  std::vector<std::pair<QString, QString>> rows;
  rows.reserve(matches_.size());
  for (const CodeMatch& m : matches_) rows.emplace_back(m.code, m.description);
  match_model->set_rows(std::move(rows));
  // A blank field counts as nothing asked yet and leaves the list in place; the "No matching
  // codes" text needs at least one character that is not a blank.
  const bool none = matches_.empty() && !lookup_field->text().trimmed().isEmpty();
  match_list->setVisible(!none);
  no_match_label->setVisible(none);
}

void ReportsPanel::show_details(const QModelIndex& index) {
  if (index.row() < 0 || index.row() >= static_cast<int>(matches_.size())) return;
  const CodeMatch& m = matches_[static_cast<size_t>(index.row())];
  if (!details_view) {
    details_view = build_details_view();
    views->addWidget(details_view);
  }
  // A copy, because the document button is pressed later and matches_ is replaced at the next
  // search.
  details_code_ = m.code;
  details_code->setText(m.code);
  details_description->setText(m.description);
  const bool document = has_document_ && has_document_(m.code);
  open_document_button->setVisible(document);
  details_no_document->setVisible(!document);
  views->setCurrentWidget(details_view);
}

}  // namespace diag
