#include "pages/info_page.h"

#include "common/log.h"
#include "pages/btnstyle.h"
#include "settings/config_files.h"
#include "ui/form.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <array>
#include <optional>
#include <utility>

namespace diag {
namespace {

// The six ECU identity rows, in the order they are filled and logged.
struct InfoRow {
  const char* key;
  QLabel* Ui_Form::*label;
};
constexpr std::array<InfoRow, 6> INFO_ROWS{{
    {"CVN", &Ui_Form::label},
    {"VID", &Ui_Form::label_2},
    {"CID", &Ui_Form::label_3},
    {"ECUNM", &Ui_Form::label_5},
    {"PROTO", &Ui_Form::label_7},
    {"BR", &Ui_Form::label_6},
}};

// The values come from ecu_info.json and version.json: shown as text, never read
// as markup (an image tag would make the label load the file it names).
void set_text(QLabel* label, const QString& text) {
  if (!label) return;
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
}

// The value of version.json's "SVER"; "N/A" when the key is absent. No value
// (`error` says why) when the file cannot serve as a version record at all.
std::optional<QString> read_software_version(const QString& path, QString& error) {
  const auto version = read_json_object(path, &error);
  if (!version) return std::nullopt;
  const auto it = version->find("SVER");
  if (it == version->end()) return QStringLiteral("N/A");
  if (!it->is_string()) {
    error = QStringLiteral("SVER is not a text but %1").arg(QString::fromUtf8(it->type_name()));
    return std::nullopt;
  }
  return QString::fromStdString(it->get<std::string>());
}

// Space between Check Update and Reports, as between the DTC page's buttons.
constexpr int REPORTS_BUTTON_GAP = 30;

// Keeps Reports to the right of Check Update, at its height and vertical place.
class FollowCheckUpdate : public QObject {
 public:
  FollowCheckUpdate(QPushButton* check_update, QPushButton* reports)
      : QObject(reports), check_update_(check_update), reports_(reports) {
    check_update_->installEventFilter(this);
    place();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == check_update_) {
      switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::StyleChange: place(); break;
        default: break;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void place() {
    const QRect at = check_update_->geometry();
    reports_->setGeometry(at.right() + 1 + REPORTS_BUTTON_GAP, at.y(), reports_->sizeHint().width(), at.height());
    reports_->setVisible(check_update_->isVisibleTo(check_update_->parentWidget()));
  }

  QPushButton* check_update_;
  QPushButton* reports_;
};

}  // namespace

std::array<QString, INFO_PAGE_ROWS> info_page_values(const Form& form) {
  std::array<QString, INFO_PAGE_ROWS> values;
  for (size_t i = 0; i < INFO_ROWS.size(); ++i)
    if (QLabel* label = form.*(INFO_ROWS[i].label)) values[i] = label->text();
  if (form.label_8) values[INFO_ROWS.size()] = form.label_8->text();
  return values;
}

QPushButton* add_reports_button(Form& form) {
  QPushButton* check_update = form.btnChkupdate;
  if (!check_update || !check_update->parentWidget()) return nullptr;
  auto* reports = new QPushButton(QStringLiteral("Reports"), check_update->parentWidget());
  reports->setObjectName(QStringLiteral("btnReports"));
  reports->setStyleSheet(btnstyle);
  new FollowCheckUpdate(check_update, reports);
  return reports;
}

bool loadinfo(Form& form, const DevicePaths& paths) {
  QString error;
  const auto file = read_json_object(paths.ecu_info_json, &error);
  if (!file) {
    log_line(QStringLiteral("[loadinfo] ❌ Cannot read ECU information: %1").arg(error));
    return false;
  }
  // An absent ECU_INFO counts as an empty one; anything else present (even a
  // list) goes to fillinfo as it stands, which reports it.
  const auto it = file->find("ECU_INFO");
  fillinfo(form, it == file->end() ? Json::object() : *it, paths);
  return true;
}

void fill_info_at_start(Form& form, const DevicePaths& paths) {
  if (!loadinfo(form, paths)) fillinfo(form, Json::object(), paths);
}

void fillinfo(Form& form, const Json& ecu_info, const DevicePaths& paths) {
  // The form gives neither: both are set again at every filling.
  if (form.btnChkupdate) form.btnChkupdate->setStyleSheet(btnstyle);
  if (form.label_4) form.label_4->setStyleSheet(QStringLiteral("color: blue;"));

  if (!ecu_info.is_object()) {
    // Nothing is written then: all six rows keep what they showed.
    log_line(
        QStringLiteral("[fillinfo] Error: ECU_INFO is %1, not an object").arg(QString::fromUtf8(ecu_info.type_name())));
  } else {
    for (const InfoRow& row : INFO_ROWS) {
      const auto it = ecu_info.find(row.key);
      // Texts stand as they are, integers in decimal. For the other kinds the
      // page shows the display form every screen of the device uses: fractions in
      // their shortest exact form (12.0 keeps its ".0"), true / false, null as an
      // empty row, lists and objects in their compact JSON text.
      const QString value = it == ecu_info.end() ? QString() : display_text(*it);
      log_line(QStringLiteral("Setting %1 to '%2'").arg(QString::fromUtf8(row.key), value));
      set_text(form.*(row.label), value);
    }
  }

  QString error;
  if (const std::optional<QString> version = read_software_version(paths.version_json, error)) {
    set_text(form.label_8, *version);
  } else {
    log_line(QStringLiteral("Error loading version: %1").arg(error));
    set_text(form.label_8, QStringLiteral("N/A"));
  }
}

}  // namespace diag
