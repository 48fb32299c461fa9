#pragma once
// The Reports panel, laid over the Information page like the document viewer: the
// DTC history newest first, one line per entry; a tap shows that entry's codes
// with their kind and description; "Export PDF" writes a report of the selected
// entry through the caller's exporter and shows the box text it returns; "Code
// Lookup" swaps the lists for a field typed on the on-screen keyboard and the
// matching codes of the built-in table ("No matching codes" when there are none);
// a tap on a match shows its code and description, with "Open Document" when the
// device holds that code's document, which the panel asks for through
// document_requested. "Close" removes the panel. It leaves the window's navigation
// alone (the document viewer, which is not the panel's, closes it).
//
// An entry's line reads "2026-12-30 05:12 · read · MA3FXEB1S00123456 · 3 codes":
// local date and time, event, VIN ("unknown VIN" when there is none), and the
// number of codes ("1 code", otherwise "N codes").
#include "records/dtc/code_lookup.h"
#include "records/dtc/dtc_history.h"
#include "widgets/framed_overlay.h"

#include <QAbstractListModel>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QStackedWidget;

namespace diag {

class VirtualKeyboard;

// The history entries of the panel's first list.
class HistoryListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit HistoryListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  void set_items(std::vector<HistoryItem> items);
  // Why the history could not be written last (shown above the list as
  // "History not saved: {reason}"); empty hides it.
  void set_unsaved_reason(const QString& reason);
  const HistoryItem* item(int row) const;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<HistoryItem> items_;
};

// Rows of a code and its description: "Stored : P0300" above the description in
// the entry's list, "P0420 · description" on one line in the lookup's.
class CodeListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  CodeListModel(QString separator, QObject* parent) : QAbstractListModel(parent), separator_(std::move(separator)) {}
  void set_rows(std::vector<std::pair<QString, QString>> rows);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QString separator_;
  std::vector<std::pair<QString, QString>> rows_;
};

class ReportsPanel : public FramedOverlay {
  Q_OBJECT
 public:
  // Items newest first, as DtcHistory::read gives them.
  explicit ReportsPanel(std::vector<HistoryItem> items, QWidget* parent = nullptr);

  void set_items(std::vector<HistoryItem> items);
  // Why the history could not be written last (shown above the list as
  // "History not saved: {reason}"); empty hides it.
  void set_unsaved_reason(const QString& reason);
  // What "Export PDF" calls; the button stays disabled until one is given and an
  // entry is selected.
  void set_exporter(std::function<QString(const DtcHistoryEntry&)> exporter);
  // Whether the device holds the document of a code, asked at each tap on a match;
  // without one no match offers "Open Document".
  void set_document_check(std::function<bool(const QString&)> has_document);

  // The entry's line in the list.
  static QString summary_line(const HistoryItem& item);

  QStackedWidget* views = nullptr;
  // History view
  QLabel* unsaved_label = nullptr;  // hidden while the history is written
  QListView* history_list = nullptr;
  QLabel* empty_label = nullptr;  // "No DTC history yet", instead of an empty list
  QListView* code_list = nullptr;
  QPushButton* export_button = nullptr;
  QPushButton* lookup_button = nullptr;
  // Code lookup view, built at the first "Code Lookup"
  QLineEdit* lookup_field = nullptr;
  QPushButton* back_button = nullptr;
  QListView* match_list = nullptr;
  QLabel* no_match_label = nullptr;  // "No matching codes", instead of an empty list
  VirtualKeyboard* keyboard = nullptr;
  // A match's details, built at the first tap on a match
  QWidget* details_view = nullptr;
  QLabel* details_code = nullptr;
  QLabel* details_description = nullptr;
  QLabel* details_no_document = nullptr;  // instead of "Open Document"
  QPushButton* open_document_button = nullptr;
  QPushButton* details_back_button = nullptr;

  HistoryListModel* history_model = nullptr;
  CodeListModel* code_model = nullptr;
  CodeListModel* match_model = nullptr;

 signals:
  void closed();
  // "Open Document" of a match's details.
  void document_requested(const QString& code);

 private:
  QWidget* build_history_view();
  QWidget* build_lookup_view();
  void select(const QModelIndex& index);
  void export_selected();
  void show_lookup();
  void show_history();
  void key_pressed(const QString& text);
  void update_matches();
  void show_details(const QModelIndex& index);
  QWidget* build_details_view();
  void update_export_button();

  std::optional<CodeLookup> lookup_;
  std::function<QString(const DtcHistoryEntry&)> exporter_;
  std::function<bool(const QString&)> has_document_;
  std::vector<CodeMatch> matches_;
  QString details_code_;
  int selected_ = -1;
};

}  // namespace diag
