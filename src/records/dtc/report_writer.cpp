#include "records/dtc/report_writer.h"

#include "common/log.h"
#include "common/medium_copy.h"
#include "pages/DTC_map.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace diag {

const std::array<const char*, INFORMATION_ROWS> INFORMATION_CAPTIONS = {"Calibration Varification No",
                                                                        "Vehical ID NO",
                                                                        "Calibration ID",
                                                                        "ECU Name",
                                                                        "Protocol",
                                                                        "Bit Rate",
                                                                        "Software Version"};

namespace {

constexpr qsizetype MAX_TEXT_CHARS = 256;
// A text from outside, on one line and of bounded length.
QString shown(const QString& text) { return text.left(MAX_TEXT_CHARS).simplified(); }

QString event_caption(DtcEvent e) { return e == DtcEvent::Clear ? QStringLiteral("clear") : QStringLiteral("read"); }

QString local_time_text(const QDateTime& utc) {
  const QDateTime local = utc.toLocalTime();
  const int offset = local.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return QStringLiteral("%1 (UTC%2%3:%4)")
      .arg(local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
           offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Lays text out down the pages of a PDF: rows of columns that wrap, a new page
// when a row would cross the bottom.
class Sheet {
 public:
  Sheet(QPdfWriter& writer, QPainter& painter) : writer_(writer), painter_(painter) {}

  qreal width() const { return writer_.width(); }

  void gap(qreal points) { y_ += points * writer_.resolution() / 72.0; }

  // One row: texts[i] in the column starting at x[i] (fractions of the width).
  void row(const QFont& font, const std::vector<qreal>& x, const QStringList& texts) {
    painter_.setFont(font);
    std::vector<QRectF> cells;
    qreal height = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      const qreal left = x[i] * width();
      const qreal right = (i + 1 < x.size() ? x[i + 1] * width() - spacing() : width());
      const QRectF cell(left, 0, std::max<qreal>(right - left, 1), 1e6);
      height = std::max(height,
                        painter_.boundingRect(cell, Qt::TextWordWrap, texts.value(static_cast<qsizetype>(i))).height());
      cells.push_back(cell);
    }
    if (y_ > 0 && y_ + height > writer_.height()) {
      writer_.newPage();
      y_ = 0;
    }
    for (size_t i = 0; i < cells.size(); ++i) {
      QRectF cell = cells[i];
      cell.moveTop(y_);
      cell.setHeight(height);
      painter_.drawText(cell, Qt::TextWordWrap, texts.value(static_cast<qsizetype>(i)));
    }
    y_ += height + spacing() / 3;
  }

  void line(const QFont& font, const QString& text) { row(font, {0.0}, {text}); }

 private:
  qreal spacing() const { return writer_.resolution() / 12.0; }
  QPdfWriter& writer_;
  QPainter& painter_;
  qreal y_ = 0;
};

QFont font_of(qreal points, bool bold) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSizeF(points);
  f.setBold(bold);
  // No ligatures: a reader who copies or searches "Misfire" must find it as typed.
  f.setStyleStrategy(QFont::PreferNoShaping);
  return f;
}

}  // namespace

QString ReportResult::message() const {
  if (!ok()) return QStringLiteral("Report not written: %1").arg(error);
  QString text = QStringLiteral("Report saved to %1").arg(path);
  if (!copy_path.isEmpty())
    text += QStringLiteral("\nCopied to %1").arg(copy_path);
  else if (!medium.isEmpty())
    text += QStringLiteral("\nNot copied to %1: %2").arg(medium, copy_error);
  else
    text += QStringLiteral("\nNo removable medium to copy it to");
  return text;
}

ReportWriter::ReportWriter(QString reports_dir, QString media_dir, QString mounts_path)
    : ReportWriter(std::move(reports_dir), std::move(media_dir), std::move(mounts_path), Limits{}) {}

ReportWriter::ReportWriter(QString reports_dir, QString media_dir, QString mounts_path, Limits limits)
    : reports_dir_(std::move(reports_dir)),
      media_dir_(std::move(media_dir)),
      mounts_path_(std::move(mounts_path)),
      limits_(limits) {}

QString ReportWriter::file_vin(const std::optional<QString>& vin) {
  const QString text = vin ? vin->trimmed() : QString();
  if (text.isEmpty() || text.size() > 32) return QStringLiteral("unknown");
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool safe =
        (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
    if (!safe) return QStringLiteral("unknown");
  }
  return text;
}

QString ReportWriter::first_writable_medium(const QByteArray& mount_table, const QString& media_dir) {
  return diag::first_writable_medium(mount_table, media_dir);
}

QByteArray ReportWriter::render(const ReportContent& content, const Limits& limits) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  writer.setResolution(300);
  writer.setTitle(QStringLiteral("Diagnostic Trouble Code Report"));
  writer.setCreator(QStringLiteral("diag-ui"));

  QPainter painter(&writer);
  Sheet sheet(writer, painter);
  const QFont title = font_of(18, true);
  const QFont heading = font_of(13, true);
  const QFont bold = font_of(10, true);
  const QFont body = font_of(10, false);

  sheet.line(title, QStringLiteral("Diagnostic Trouble Code Report"));
  sheet.line(body, QStringLiteral("Device software version: %1").arg(shown(content.information[INFORMATION_ROWS - 1])));
  sheet.gap(10);

  sheet.line(heading, QStringLiteral("Information"));
  for (int i = 0; i < INFORMATION_ROWS; ++i)
    sheet.row(body, {0.0, 0.45},
              {QString::fromUtf8(INFORMATION_CAPTIONS[static_cast<size_t>(i)]),
               shown(content.information[static_cast<size_t>(i)])});
  sheet.gap(10);

  const DtcHistoryEntry& e = content.entry;
  sheet.line(heading, QStringLiteral("Trouble codes"));
  sheet.row(body, {0.0, 0.45}, {QStringLiteral("Time"), local_time_text(e.time)});
  sheet.row(body, {0.0, 0.45}, {QStringLiteral("Event"), event_caption(e.event)});
  const auto or_unknown = [](const std::optional<QString>& t) { return t ? shown(*t) : QStringLiteral("unknown"); };
  sheet.row(body, {0.0, 0.45}, {QStringLiteral("Vehicle ID"), or_unknown(e.vin)});
  sheet.row(body, {0.0, 0.45}, {QStringLiteral("ECU"), or_unknown(e.ecu)});
  sheet.row(body, {0.0, 0.45}, {QStringLiteral("Engine type"), or_unknown(e.engine_type)});
  sheet.gap(4);
  if (e.code_count() == 0) {
    sheet.line(body, QStringLiteral("No trouble codes"));
  } else {
    const std::vector<qreal> columns{0.0, 0.16, 0.30};
    sheet.row(bold, columns, {QStringLiteral("Kind"), QStringLiteral("Code"), QStringLiteral("Description")});
    qsizetype listed = 0;
    for (const auto& [kind, codes] : {std::pair{QStringLiteral("Stored"), &e.stored},
                                      {QStringLiteral("Pending"), &e.pending},
                                      {QStringLiteral("Permanent"), &e.permanent}}) {
      for (const QString& code : *codes) {
        if (listed == limits.max_codes) break;
        ++listed;
        sheet.row(body, columns, {kind, shown(code), dtc_description(QStringView(code))});
      }
    }
    if (listed < e.code_count())
      sheet.line(body, e.code_count() - listed == 1
                           ? QStringLiteral("1 more code not listed")
                           : QStringLiteral("%1 more codes not listed").arg(e.code_count() - listed));
  }

  if (!content.live.empty()) {
    sheet.gap(10);
    sheet.line(heading, QStringLiteral("Live values"));
    const std::vector<qreal> columns{0.0, 0.46, 0.64, 0.82};
    sheet.row(bold, columns,
              {QStringLiteral("Parameter"), QStringLiteral("Last"), QStringLiteral("Min"), QStringLiteral("Max")});
    int listed = 0;
    for (const LiveFigure& f : content.live) {
      if (listed == limits.max_live) break;
      ++listed;
      const QString unit = shown(f.unit);
      const QString name = unit.isEmpty() ? shown(f.name) : QStringLiteral("%1 [%2]").arg(shown(f.name), unit);
      sheet.row(body, columns, {name, shown(f.last), shown(f.min), shown(f.max)});
    }
    if (listed < static_cast<int>(content.live.size()))
      sheet.line(body, QStringLiteral("%1 more live values not listed")
                           .arg(content.live.size() - static_cast<size_t>(listed)));
  }
  painter.end();
  return bytes;
}

void ReportWriter::prune(const QString& keep) const {
  QDir dir(reports_dir_);
  QFileInfoList files = dir.entryInfoList({QStringLiteral("report-*.pdf")}, QDir::Files | QDir::Hidden | QDir::System);
  if (files.size() <= limits_.max_reports) return;
  std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
    const QDateTime ta = a.lastModified(), tb = b.lastModified();
    return ta != tb ? ta < tb : a.fileName() < b.fileName();
  });
  const QString kept = QFileInfo(keep).fileName();
  qsizetype excess = files.size() - limits_.max_reports;
  for (const QFileInfo& f : files) {
    if (excess <= 0) break;
    if (f.fileName() == kept) continue;
    if (dir.remove(f.fileName())) {
      --excess;
    } else {
      log_line(QStringLiteral("[ReportWriter] ⚠️ Cannot remove the old report %1").arg(f.filePath()));
    }
  }
}

ReportResult ReportWriter::write(const ReportContent& content, const QDateTime& now) const {
  ReportResult result;
  const QString stem = QStringLiteral("report-%1-%2")
                           .arg(file_vin(content.entry.vin), now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")));
  if (!QDir().mkpath(reports_dir_)) {
    result.error = QStringLiteral("cannot create %1").arg(reports_dir_);
    log_line(QStringLiteral("[ReportWriter] ❌ Report not written: %1").arg(result.error));
    return result;
  }
  const QByteArray pdf = render(content, limits_);
  if (pdf.isEmpty()) {
    result.error = QStringLiteral("the PDF could not be made");
    log_line(QStringLiteral("[ReportWriter] ❌ Report not written: %1").arg(result.error));
    return result;
  }
  result.path = write_new_file(reports_dir_, stem, QStringLiteral(".pdf"), pdf, &result.error);
  if (!result.ok()) {
    log_line(QStringLiteral("[ReportWriter] ❌ Report not written: %1").arg(result.error));
    return result;
  }
  log_line(QStringLiteral("[ReportWriter] ✅ Report written to %1").arg(result.path));
  prune(result.path);

  QString mounts_error;
  result.medium = find_writable_medium(mounts_path_, media_dir_, &mounts_error);
  if (!mounts_error.isEmpty()) log_line(QStringLiteral("[ReportWriter] ⚠️ %1").arg(mounts_error));
  if (!result.medium.isEmpty()) {
    result.copy_path = write_new_file(result.medium, stem, QStringLiteral(".pdf"), pdf, &result.copy_error);
    if (result.copy_path.isEmpty())
      log_line(QStringLiteral("[ReportWriter] ❌ Report not copied: %1").arg(result.copy_error));
    else
      log_line(QStringLiteral("[ReportWriter] ✅ Report copied to %1").arg(result.copy_path));
  }
  return result;
}

ReportExport make_report_export(ReportWriter writer, InformationProvider information, LiveFiguresProvider live) {
  return [writer = std::move(writer), information = std::move(information),
          live = std::move(live)](const DtcHistoryEntry& entry) {
    ReportContent content;
    if (information) content.information = information();
    content.entry = entry;
    if (live) content.live = live();
    return writer.write(content).message();
  };
}

}  // namespace diag
