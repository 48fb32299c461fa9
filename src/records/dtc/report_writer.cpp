/*
 * Turns one history entry, with the vehicle, workshop and live data around it, into an A4 PDF and
 * stores it. make_report_export() gathers the content when an export is asked for, render() makes
 * the bytes in memory, and write() puts those same bytes into the reports folder and then onto a
 * removable medium if one is found. Either target may fail without stopping the other, and
 * ReportResult::message() words the outcome for the user. Layout runs in two passes: Sheet first
 * measures and places rows, then finish() paints them.
 */
#include "records/dtc/report_writer.h"

#include "common/json_text.h"
#include "common/log.h"
#include "common/medium_copy.h"
#include "pages/DTC_map.h"
#include "settings/config_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace diag {

// The order is fixed: render() pairs each caption with the value at the same index in
// content.information, and takes the last one as the device's software version for the line under
// the title.
const std::array<const char*, INFORMATION_ROWS> INFORMATION_CAPTIONS = {"Calibration Verification No.",
                                                                        "Vehicle ID No.",
                                                                        "Calibration ID",
                                                                        "ECU Name",
                                                                        "Protocol",
                                                                        "Bit Rate",
                                                                        "Software Version"};

namespace {

// shown() cuts to this length before it collapses whitespace, so the result can be shorter than
// 256 characters but not longer.
constexpr qsizetype MAX_TEXT_CHARS = 256;
constexpr int MAX_NAME_TRIES = 100;

// A text from outside, on one line and of bounded length.
QString shown(const QString& text) { return text.left(MAX_TEXT_CHARS).simplified(); }

QString event_caption(DtcEvent e) { return e == DtcEvent::Clear ? QStringLiteral("clear") : QStringLiteral("read"); }

QString local_time_text(const QDateTime& utc) {
  const QDateTime local = utc.toLocalTime();
  // The sign is printed apart from the digits, since dividing a negative offset would put a minus
  // into both fields. An offset of -12600 seconds gives 210 minutes, printed as "UTC-03:30".
  const int offset = local.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return QStringLiteral("%1 (UTC%2%3:%4)")
      .arg(local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
           offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Lays text out down the pages of a PDF, then paints them with "Page n of m" at
// each foot: the number of pages is only known once everything is placed. A table
// keeps its title and header with its first rows, repeats its header on every page
// it continues on, and never leaves one row alone at the foot or the head of a page.
class Sheet {
 public:
  Sheet(QPdfWriter& writer, QPainter& painter, const QFont& footer)
      : writer_(writer), painter_(painter), footer_font_(footer) {
    // boundingRect() measures with the painter's current font, so the footer font must be set
    // first. The height includes one spacing(), which finish() leaves empty between the body and
    // the page number.
    painter_.setFont(footer_font_);
    footer_height_ =
        painter_.boundingRect(QRectF(0, 0, width(), 1e6), Qt::AlignHCenter, QStringLiteral("Page 1 of 1")).height() +
        spacing();
  }

  qreal width() const { return writer_.width(); }

  // Points are 1/72 inch and y_ counts device units: at 300 dots per inch, gap(10) moves down by
  // about 41.7 units.
  void gap(qreal points) { y_ += points * writer_.resolution() / 72.0; }

  // One row: texts[i] in the column starting at x[i] (fractions of the width).
  void row(const QFont& font, const std::vector<qreal>& x, const QStringList& texts) {
    const Row r = measure(font, x, texts);
    // The y_ > 0 test keeps a row taller than a whole page from opening a new page when it already
    // stands at the head of one, which would leave a blank page behind.
    if (y_ > 0 && y_ + r.height > body_height()) new_page();
    place(r);
  }

  void line(const QFont& font, const QString& text) { row(font, {0.0}, {text}); }

  // The fonts are borrowed pointers and must outlive the table() call. A null title_font or
  // header_font means that part is left out; body_font is needed as soon as there are rows.
  struct Table {
    const QFont* title_font = nullptr;  // with a title
    QString title;
    std::vector<qreal> columns;
    const QFont* header_font = nullptr;  // with a header
    QStringList header;
    const QFont* body_font = nullptr;
    std::vector<QStringList> rows;
  };

  void table(const Table& t) {
    // Everything is measured before anything is placed, because the page break has to be decided
    // from the heights of rows that come later.
    std::optional<Row> title, header;
    if (t.title_font) title = measure(*t.title_font, {0.0}, {t.title});
    if (t.header_font) header = measure(*t.header_font, t.columns, t.header);
    std::vector<Row> rows;
    rows.reserve(t.rows.size());
    for (const QStringList& texts : t.rows) rows.push_back(measure(*t.body_font, t.columns, texts));
    const size_t n = rows.size();

    // Title, header and the first rows go together: two rows, or all of a table of
    // three, so that the rest never leaves a single row on either page.
    const size_t first = n <= 3 ? n : 2;
    // The height of the block that must not be split. With 10 rows it covers title, header and
    // rows 0 and 1; with 3 rows it covers the whole table.
    qreal start = (title ? advance(*title) : 0) + (header ? advance(*header) : 0);
    for (size_t i = 0; i < first; ++i) start += advance(rows[i]);
    if (y_ > 0 && y_ + start > body_height()) new_page();
    if (title) place(*title);
    if (header) place(*header);
    for (size_t i = 0; i < n; ++i) {
      // The last two rows of a longer table stay together.
      const qreal need = rows[i].height + (n >= 4 && i == n - 2 ? advance(rows[i + 1]) : 0);
      // Rows below `first` were already allowed for in `start`. With 5 rows, row 3 also asks for
      // room for row 4, so both move to the next page together if only one would fit.
      if (i >= first && y_ > 0 && y_ + need > body_height()) {
        new_page();
        // Only the header is repeated on a continuation page, not the title. It uses up height
        // there, so it must be placed before the row.
        if (header) place(*header);
      }
      place(rows[i]);
    }
  }

  // Paints every page. The painter must still be active on the writer.
  void finish() {
    // page_ is the index of the last page, counted from 0.
    const int pages = page_ + 1;
    size_t next = 0;
    for (int p = 0; p < pages; ++p) {
      if (p > 0) writer_.newPage();
      // place() appends with the current page_, which only grows, so placed_ is already in page
      // order and one running index serves all pages.
      for (; next < placed_.size() && placed_[next].page == p; ++next) {
        const Placed& item = placed_[next];
        painter_.setFont(item.row.font);
        for (size_t i = 0; i < item.row.cells.size(); ++i) {
          QRectF cell = item.row.cells[i];
          // measure() left the cell at the top with a height of 1e6; here it gets its real
          // position and the height of the tallest cell in its row.
          cell.moveTop(item.y);
          cell.setHeight(item.row.height);
          painter_.drawText(cell, Qt::TextWordWrap, item.row.texts.value(static_cast<qsizetype>(i)));
        }
      }
      painter_.setFont(footer_font_);
      painter_.drawText(QRectF(0, writer_.height() - footer_height_ + spacing(), width(), footer_height_),
                        Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages));
    }
  }

 private:
  struct Row {
    QFont font;
    std::vector<QRectF> cells;
    QStringList texts;
    qreal height = 0;
  };
  struct Placed {
    int page;
    qreal y;
    Row row;
  };

  // Finds the height of a row without moving y_ or choosing a page, so callers can measure ahead.
  // The painter's font is changed on the way, which is why finish() sets the font again for each
  // row.
  Row measure(const QFont& font, const std::vector<qreal>& x, const QStringList& texts) {
    Row r{font, {}, texts, 0};
    painter_.setFont(font);
    for (size_t i = 0; i < x.size(); ++i) {
      const qreal left = x[i] * width();
      // A column ends one spacing() before the next begins, and the last runs to the page edge.
      // The width is kept to at least 1 unit so that columns set very close together still give a
      // valid rectangle.
      const qreal right = (i + 1 < x.size() ? x[i + 1] * width() - spacing() : width());
      const QRectF cell(left, 0, std::max<qreal>(right - left, 1), 1e6);
      // The tallest cell sets the row's height. texts.value() gives an empty string for a column
      // without a text, so a short list is allowed.
      r.height =
          std::max(r.height,
                   painter_.boundingRect(cell, Qt::TextWordWrap, texts.value(static_cast<qsizetype>(i))).height());
      r.cells.push_back(cell);
    }
    return r;
  }
  qreal advance(const Row& r) const { return r.height + spacing() / 3; }
  void place(const Row& r) {
    placed_.push_back({page_, y_, r});
    y_ += advance(r);
  }
  void new_page() {
    ++page_;
    y_ = 0;
  }
  // A twelfth of an inch: 25 units at a resolution of 300. advance() adds a third of that below
  // each row.
  qreal spacing() const { return writer_.resolution() / 12.0; }
  qreal body_height() const { return writer_.height() - footer_height_; }

  QPdfWriter& writer_;
  QPainter& painter_;
  QFont footer_font_;
  qreal footer_height_ = 0;
  std::vector<Placed> placed_;
  int page_ = 0;
  // Distance from the top of the current page's body; 0 means that nothing has been placed on the
  // page yet.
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

// A write cut short by a crash leaves its temporary behind: the next write into
// the folder removes such leftovers (regular files named exactly so, no links).
void remove_stale_temporaries(const QString& dir) {
  static const QRegularExpression temporary(
      QStringLiteral(R"(^\.report-[A-Za-z0-9_-]{1,32}-[0-9]{8}-[0-9]{6}\.pdf\.[A-Za-z0-9]{6}$)"));
  const int dir_fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  // closedir() also closes the descriptor the listing was made from, so the listing gets a
  // duplicate and dir_fd stays usable for the calls below.
  if (DIR* listing = ::fdopendir(::dup(dir_fd))) {
    while (const dirent* e = ::readdir(listing)) {
      struct stat st {};
      // The name is tested first, so files that are not ours cost no fstatat(). Looking up and
      // removing relative to dir_fd keeps both in the folder that was opened, even if its path is
      // renamed meanwhile.
      if (!temporary.match(QFile::decodeName(e->d_name)).hasMatch() ||
          ::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        continue;
      if (::unlinkat(dir_fd, e->d_name, 0) == 0)
        log_line(QStringLiteral("[ReportWriter] Removed the unfinished report %1/%2")
                     .arg(dir, QFile::decodeName(e->d_name)));
    }
    ::closedir(listing);
  }
  ::close(dir_fd);
}

}  // namespace

QString ReportResult::message() const {
  // Worked out before the outcome is known, as it is used both when the folder took the report and
  // when both targets failed.
  QString medium_line;
  if (copied())
    medium_line = QStringLiteral("Copied to %1").arg(copy_path);
  else if (!medium.isEmpty())
    medium_line = QStringLiteral("Not copied to %1: %2").arg(medium, copy_error);
  else
    medium_line = QStringLiteral("No removable medium to copy it to");
  if (ok()) return QStringLiteral("Report saved to %1\n").arg(path) + medium_line;
  // The reports folder refused it: say where it went, if anywhere.
  if (copied()) return QStringLiteral("Report saved to %1\nNot saved to the reports folder: %2").arg(copy_path, error);
  // A medium was found but took no copy, so both reasons are given; without a medium the folder's
  // error stands alone.
  if (!medium.isEmpty()) return QStringLiteral("Report not written: %1\n").arg(error) + medium_line;
  return QStringLiteral("Report not written: %1").arg(error);
}

ReportWriter::ReportWriter(QString reports_dir, QString media_dir, QString mounts_path)
    : ReportWriter(std::move(reports_dir), std::move(media_dir), std::move(mounts_path), Limits{}) {}

// reports_ is built from the member reports_dir_, since the parameter has been moved from by then;
// reports_dir_ must therefore stay declared before reports_. The name pattern has to match what
// write() produces: the file_vin() text, a UTC stamp and an optional number of up to three digits.
ReportWriter::ReportWriter(QString reports_dir, QString media_dir, QString mounts_path, Limits limits)
    : reports_dir_(std::move(reports_dir)),
      media_dir_(std::move(media_dir)),
      mounts_path_(std::move(mounts_path)),
      limits_(limits),
      reports_(reports_dir_,
               QStringLiteral(R"(report-[A-Za-z0-9_-]{1,32}-(?<stamp>[0-9]{8}-[0-9]{6})(?:-(?<n>[0-9]{1,3}))?\.pdf)"),
               MAX_NAME_TRIES, QStringLiteral("[ReportWriter]")) {}

// Gives the part of the file name that stands for the vehicle. " AB12 " becomes "AB12", while
// "AB/12", an empty text or one over 32 characters becomes "unknown". The character set and the
// limit of 32 are the same as in the two file name patterns above; a wider rule here would make
// names they do not match.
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
  // The diag:: prefix is needed: without it the name would find this member function, which would
  // call itself.
  return diag::first_writable_medium(mount_table, media_dir);
}

ReportWriter::Medium ReportWriter::choose_medium(const QByteArray& mount_table, const QString& media_dir) {
  return diag::choose_medium(mount_table, media_dir);
}

namespace {

// One set is made for each render() and outlives its tables, which hold pointers to these fonts.
struct Fonts {
  QFont title = font_of(18, true);
  QFont heading = font_of(13, true);
  QFont bold = font_of(10, true);
  QFont body = font_of(10, false);
  QFont footer = font_of(8, false);
};

// A text from outside that may span lines (an address): each line as shown(), at
// most `max_lines` of them, blank ones left out.
QStringList text_lines(const QString& text, int max_lines) {
  QStringList out;
  for (const QString& l : text.split(QLatin1Char('\n'))) {
    // shown() also strips the carriage return of a text with Windows line ends. Blank lines are
    // skipped before the count is checked, so they do not use up max_lines.
    const QString line = shown(l);
    if (line.isEmpty()) continue;
    if (out.size() == max_lines) break;
    out << line;
  }
  return out;
}

QString report_description(const QString& code) {
  // The bytes need a named variable, because the string_view passed to find_dtc() only points into
  // them.
  const QByteArray key = code.toUtf8();
  // The customer has no document to be sent to.
  if (!find_dtc(std::string_view(key.constData(), static_cast<size_t>(key.size()))))
    return QStringLiteral("No description in the code library");
  return dtc_description(QStringView(code));
}

// The entry's codes as a table, or "No trouble codes".
void code_table(Sheet& sheet, const Fonts& f, const DtcHistoryEntry& e, int max_codes) {
  if (e.code_count() == 0) {
    sheet.line(f.body, QStringLiteral("No trouble codes"));
    return;
  }
  Sheet::Table t;
  t.columns = {0.0, 0.16, 0.30};
  t.header_font = &f.bold;
  t.header = {QStringLiteral("Kind"), QStringLiteral("Code"), QStringLiteral("Description")};
  t.body_font = &f.body;
  // One count runs across all three kinds. With max_codes 5, 4 stored and 3 pending codes, the
  // table lists the 4 stored and 1 pending, and the line below it says "2 more codes not listed".
  qsizetype listed = 0;
  for (const auto& [kind, codes] : {std::pair{QStringLiteral("Stored"), &e.stored},
                                    {QStringLiteral("Pending"), &e.pending},
                                    {QStringLiteral("Permanent"), &e.permanent}}) {
    for (const QString& code : *codes) {
      // This leaves only the inner loop; the kinds that follow stop at their first code in the
      // same way.
      if (listed == max_codes) break;
      ++listed;
      t.rows.push_back({kind, shown(visible_controls(code)), report_description(code)});
    }
  }
  sheet.table(t);
  if (listed < e.code_count())
    sheet.line(f.body, e.code_count() - listed == 1
                           ? QStringLiteral("1 more code not listed")
                           : QStringLiteral("%1 more codes not listed").arg(e.code_count() - listed));
}

// A table of captions and values under a heading.
void caption_table(Sheet& sheet, const Fonts& f, const QString& title, std::vector<QStringList> rows) {
  Sheet::Table t;
  t.title_font = &f.heading;
  t.title = title;
  t.columns = {0.0, 0.45};
  t.body_font = &f.body;
  t.rows = std::move(rows);
  sheet.table(t);
}

}  // namespace

QByteArray ReportWriter::render(const ReportContent& content, const Limits& limits) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  // Must be set before the Sheet is made, since its measures depend on it. With A4 and 15 mm
  // margins, the 180 mm between them are about 2126 units.
  writer.setResolution(300);
  writer.setTitle(QStringLiteral("Diagnostic Trouble Code Report"));
  writer.setCreator(QStringLiteral("diag-ui"));

  QPainter painter(&writer);
  const Fonts f;
  Sheet sheet(writer, painter, f.footer);

  // The letterhead is optional, and each of its parts gives no line at all when its text is blank.
  if (content.workshop && !content.workshop->empty()) {
    const WorkshopDetails& w = *content.workshop;
    for (const QString& l : text_lines(w.name, 2)) sheet.line(f.heading, l);
    for (const QString& l : text_lines(w.address, 4)) sheet.line(f.body, l);
    for (const QString& l : text_lines(w.phone, 1)) sheet.line(f.body, QStringLiteral("Phone: %1").arg(l));
    sheet.gap(10);
  }

  sheet.line(f.title, QStringLiteral("Diagnostic Trouble Code Report"));
  sheet.line(f.body,
             QStringLiteral("Device software version: %1").arg(shown(content.information[INFORMATION_ROWS - 1])));
  sheet.gap(10);

  std::vector<QStringList> information;
  for (int i = 0; i < INFORMATION_ROWS; ++i)
    information.push_back({QString::fromUtf8(INFORMATION_CAPTIONS[static_cast<size_t>(i)]),
                           shown(content.information[static_cast<size_t>(i)])});
  caption_table(sheet, f, QStringLiteral("Information"), std::move(information));
  sheet.gap(10);

  const DtcHistoryEntry& e = content.entry;
  const bool clearing = e.event == DtcEvent::Clear;
  // Only an absent value becomes "unknown"; one that is present but empty prints as an empty cell.
  const auto or_unknown = [](const std::optional<QString>& t) { return t ? shown(*t) : QStringLiteral("unknown"); };
  caption_table(sheet, f, clearing ? QStringLiteral("Codes before clearing") : QStringLiteral("Trouble codes"),
                {{QStringLiteral("Time"), local_time_text(e.time)},
                 {QStringLiteral("Event"), event_caption(e.event)},
                 {QStringLiteral("Vehicle ID"), or_unknown(e.vin)},
                 {QStringLiteral("ECU"), or_unknown(e.ecu)},
                 {QStringLiteral("Engine type"), or_unknown(e.engine_type)}});
  sheet.gap(4);
  code_table(sheet, f, e, limits.max_codes);

  // Only a clearing has this second part. Its section appears even when no later read exists, so
  // the reader can tell "not read again" from "read and found nothing".
  if (clearing) {
    sheet.gap(10);
    if (content.after_clearing) {
      caption_table(sheet, f, QStringLiteral("After clearing"),
                    {{QStringLiteral("Read at"), local_time_text(content.after_clearing->time)}});
      sheet.gap(4);
      code_table(sheet, f, *content.after_clearing, limits.max_codes);
    } else {
      Sheet::Table t;
      t.title_font = &f.heading;
      t.title = QStringLiteral("After clearing");
      t.columns = {0.0};
      t.body_font = &f.body;
      t.rows = {{QStringLiteral("Not read again yet")}};
      sheet.table(t);
    }
  }

  // Without live values the heading is left out too.
  if (!content.live.empty()) {
    sheet.gap(10);
    Sheet::Table t;
    t.title_font = &f.heading;
    t.title = QStringLiteral("Live values");
    t.columns = {0.0, 0.46, 0.64, 0.82};
    t.header_font = &f.bold;
    t.header = {QStringLiteral("Parameter"), QStringLiteral("Last"), QStringLiteral("Min"), QStringLiteral("Max")};
    t.body_font = &f.body;
    int listed = 0;
    for (const LiveFigure& lf : content.live) {
      // Figures past the limit are only counted: with max_live 40 and 45 figures, the line below
      // the table says 5 more.
      if (listed == limits.max_live) break;
      ++listed;
      const QString unit = shown(lf.unit);
      const QString name = unit.isEmpty() ? shown(lf.name) : QStringLiteral("%1 [%2]").arg(shown(lf.name), unit);
      t.rows.push_back({name, shown(lf.last), shown(lf.min), shown(lf.max)});
    }
    sheet.table(t);
    if (listed < static_cast<int>(content.live.size()))
      sheet.line(f.body, QStringLiteral("%1 more live values not listed")
                             .arg(content.live.size() - static_cast<size_t>(listed)));
  }
  // Up to here rows were only measured and placed, so finish() must come after the last of them.
  // painter.end() then completes the PDF in the buffer, and must run before `bytes` is returned.
  sheet.finish();
  painter.end();
  return bytes;
}

ReportResult ReportWriter::write(const ReportContent& content, const QDateTime& now) const {
  ReportResult result;
  // The name carries the time of writing in UTC, not the entry's time, while the times inside the
  // report are local with their offset.
  const QString stem = QStringLiteral("report-%1-%2")
                           .arg(file_vin(content.entry.vin), now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")));
  const QByteArray pdf = render(content, limits_);
  // Without bytes there is nothing to copy either, so this is the one failure that returns before
  // the medium is tried.
  if (pdf.isEmpty()) {
    result.error = QStringLiteral("the PDF could not be made");
    log_line(QStringLiteral("[ReportWriter] ❌ Report not written: %1").arg(result.error));
    return result;
  }
  if (!QDir().mkpath(reports_dir_))
    result.error = QStringLiteral("cannot create %1").arg(reports_dir_);
  else {
    remove_stale_temporaries(reports_dir_);
    result.path = write_new_file(reports_dir_, stem, QStringLiteral(".pdf"), pdf, &result.error);
  }
  if (result.ok()) {
    log_line(QStringLiteral("[ReportWriter] ✅ Report written to %1").arg(result.path));
    // The new report is registered before old ones are pruned. The count passed is one below
    // max_reports, with the new path given separately: for a limit of 50 it is 49.
    reports_.written_by_this_run(result.path);
    reports_.prune(limits_.max_reports - 1, std::numeric_limits<qint64>::max(), 0, result.path);
  } else {
    log_line(QStringLiteral("[ReportWriter] ❌ Report not written: %1").arg(result.error));
  }

  // The medium is tried also when the folder refused the report.
  QString mounts_error;
  const Medium medium = find_medium(mounts_path_, media_dir_, &mounts_error);
  if (!mounts_error.isEmpty()) log_line(QStringLiteral("[ReportWriter] ⚠️ %1").arg(mounts_error));
  // Set even when the copy then fails, because message() needs the path to say what the report was
  // not copied to.
  result.medium = medium.path;
  if (medium.read_only) {
    result.copy_error = QStringLiteral("the medium is read-only");
    log_line(QStringLiteral("[ReportWriter] ❌ Report not copied: %1 is read-only").arg(medium.path));
  } else if (!medium.path.isEmpty()) {
    remove_stale_temporaries(medium.path);
    // Uses the same stem and bytes as the folder's file. An empty copy_path means failure, with
    // the reason in copy_error.
    result.copy_path = write_new_file(medium.path, stem, QStringLiteral(".pdf"), pdf, &result.copy_error);
    if (result.copy_path.isEmpty())
      log_line(QStringLiteral("[ReportWriter] ❌ Report not copied: %1").arg(result.copy_error));
    else
      log_line(QStringLiteral("[ReportWriter] ✅ Report copied to %1").arg(result.copy_path));
  }
  return result;
}

std::optional<WorkshopDetails> report_workshop(const QString& path) {
  // No path, or a file with empty details, means no letterhead and is not logged; only a file that
  // cannot be read leaves a warning.
  if (path.isEmpty()) return std::nullopt;
  WorkshopDetails w;
  QString error;
  if (!read_workshop(path, &w, &error)) {
    // A report without the workshop's lines is still worth handing over.
    log_line(QStringLiteral("[ReportWriter] ⚠️ Workshop details left out: %1").arg(error));
    return std::nullopt;
  }
  if (w.empty()) return std::nullopt;
  return w;
}

ReportExport make_report_export(ReportWriter writer, InformationProvider information, LiveFiguresProvider live,
                                ReportExtras extras) {
  // The closure owns the writer and the providers, so it can be called many times after this
  // function returns. Either provider may be empty, and its part of the content then keeps its
  // default.
  return [writer = std::move(writer), information = std::move(information), live = std::move(live),
          extras = std::move(extras)](const DtcHistoryEntry& entry) {
    ReportContent content;
    if (information) content.information = information();
    content.entry = entry;
    if (live) content.live = live();
    content.workshop = report_workshop(extras.workshop_json);
    // Looked up at the time of the export, so a read made after the panel was opened still gets
    // into the report of an earlier clearing.
    if (entry.event == DtcEvent::Clear && extras.after_clearing) content.after_clearing = extras.after_clearing(entry);
    return writer.write(content).message();
  };
}

}  // namespace diag
