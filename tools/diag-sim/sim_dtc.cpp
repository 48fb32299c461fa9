// Trouble codes: answers the DTC request with a DTC report from the scenario's three
// lists and the clear command with "DTC_CLEARED" (emptying the lists). With
// --dtc-silent it answers neither and with --dtc-delay it answers late, so that the
// front-end's waits can be seen running out.
//
// Also a one-shot mode for the bench: --write-sample-docs DIR writes sample PDF
// documents (several codes of the default scenario and the wiring diagram "Wire")
// under DIR/{Engine_type}/ for the three engine types, leaving existing files alone.
#include "sim.h"

#include "bus/messages.h"
#include "common/json_fields.h"
#include "pages/DTC_map.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace diag::sim {
namespace {

// A realistic mix: seven codes, P1E3F being one the description table lacks.
const char* const DEFAULT_STORED = "P0300,P0171,P0420";
const char* const DEFAULT_PENDING = "P0128,P0442";
const char* const DEFAULT_PERMANENT = "P0455,P1E3F";

// Splits at commas, trims each part and drops blank ones: "P0128, P0442, ," gives P0128 and P0442,
// and an empty text gives an empty list. Order and duplicates are kept, and the form of a code is
// not checked.
QStringList code_list(const QString& text) {
  QStringList out;
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString code = part.trimmed();
    if (!code.isEmpty()) out << code;
  }
  return out;
}

// Starting from an explicit array makes an empty list go out as [] rather than null.
Json json_list(const QStringList& codes) {
  Json arr = Json::array();
  for (const QString& c : codes) arr.push_back(c.toStdString());
  return arr;
}

// Holds the three code lists for the whole run: configure() fills them, a request reports them and
// a clear command empties them. Only a restart brings the codes back.
class DtcFeature : public SimFeature {
 public:
  void add_options(QCommandLineParser& parser) override {
    parser.addOption({"dtc-stored", "Stored trouble codes, comma-separated (\"\" for none).", "codes", DEFAULT_STORED});
    parser.addOption({"dtc-pending", "Pending trouble codes, comma-separated.", "codes", DEFAULT_PENDING});
    parser.addOption({"dtc-permanent", "Permanent trouble codes, comma-separated.", "codes", DEFAULT_PERMANENT});
    parser.addOption({"dtc-delay", "Delay before answering a DTC request or a clear command.", "ms", "300"});
    parser.addOption({"dtc-silent", "Never answer DTC requests or clear commands (the front-end's wait runs out)."});
    // Listed here so that --help shows it; the mode itself is handled by sample_docs_mode, which
    // ends the process before this parser exists.
    parser.addOption({"write-sample-docs",
                      "Write sample DTC documents under DIR/{Engine_type}/ (existing files are kept), then exit.",
                      "DIR"});
  }

  void configure(const QCommandLineParser& parser, SimContext& ctx) override {
    // The base class stores ctx_, which the command handlers dereference without a check.
    SimFeature::configure(parser, ctx);
    stored_ = code_list(parser.value("dtc-stored"));
    pending_ = code_list(parser.value("dtc-pending"));
    permanent_ = code_list(parser.value("dtc-permanent"));
    // Text that is not a number becomes 0 and a negative value is raised to 0, so "-5" means an
    // answer without delay.
    delay_ms_ = std::max(0, parser.value("dtc-delay").toInt());
    silent_ = parser.isSet("dtc-silent");
  }

  // Handles TYP 1 with CMD 1 (report) or CMD 4 (clear) and ignores the rest, since commands meant
  // for other features arrive here too.
  void on_app_command(const Json& command) override {
    if (int_field(command, "TYP") != 1) return;
    const auto cmd = int_field(command, "CMD");
    if (cmd == 1) {
      if (silent_) {
        ctx_->log("DTC request left unanswered (--dtc-silent)");
        return;
      }
      // The lists are read when the timer fires, not when the request arrives. With a 300 ms
      // delay, a clear at 0 ms and a request at 100 ms give an empty report at about 400 ms; in
      // the opposite order the report still holds the codes. Passing this as the context drops the
      // call if the feature is destroyed first.
      QTimer::singleShot(delay_ms_, this, [this] {
        ctx_->publish_app(Json{
            {"TYP", 1},
            {"CMD", 1},
            {"DATA",
             {{"STRDTC", json_list(stored_)}, {"PNDDTC", json_list(pending_)}, {"PRMDTC", json_list(permanent_)}}}});
        ctx_->log(QStringLiteral("DTC report sent: %1 stored, %2 pending, %3 permanent")
                      .arg(stored_.size())
                      .arg(pending_.size())
                      .arg(permanent_.size()));
      });
    } else if (cmd == 4) {
      if (silent_) {
        ctx_->log("clear DTC command left unanswered (--dtc-silent)");
        return;
      }
      // The codes are emptied together with the late reply, so until then a report still shows
      // them. In silent mode this point is not reached and the lists stay as they are.
      QTimer::singleShot(delay_ms_, this, [this] {
        stored_.clear();
        pending_.clear();
        permanent_.clear();
        ctx_->publish_app(Json{{"TYP", 1}, {"CMD", 4}, {"DATA", {{"msg", "DTC_CLEARED"}}}});
        ctx_->log("DTC codes cleared");
      });
    }
  }

 private:
  QStringList stored_, pending_, permanent_;
  int delay_ms_ = 300;
  bool silent_ = false;
};

DIAG_SIM_FEATURE(DtcFeature);

// ---------------------------------------------------------------- sample documents

const char* const ENGINE_TYPES[] = {"Mahindra", "Maruti", "Jeep"};
// P0442 and P1E3F keep no document, so that the bench also shows a missing one.
const char* const DOC_CODES[] = {"P0300", "P0171", "P0420", "P0128", "P0455"};

// A cursor for laying out one page from top to bottom: heading() and text() draw at y and move it
// down. It does not start a new page by itself, so callers must keep their content above the
// footer line at 800. Text runs from x 50 to 545, which is 495 units; at the 72 dpi set in
// write_sample_docs() one unit is one point.
struct Page {
  QPainter& p;
  int y = 60;
  // Moves down by a fixed twice the font size, however many lines the text takes: size 30 at y 60
  // leaves y at 120.
  void heading(const QString& text, int size = 22) {
    QFont f(QStringLiteral("Sans Serif"), size, QFont::Bold);
    p.setFont(f);
    p.drawText(QRect(50, y, 495, size * 2), Qt::AlignLeft | Qt::TextWordWrap, text);
    y += size * 2;
  }
  void text(const QString& body, int size = 11) {
    QFont f(QStringLiteral("Sans Serif"), size);
    p.setFont(f);
    // Measured first, so that y moves by the real wrapped height plus a gap of 10.
    const QRect r = p.boundingRect(QRect(50, y, 495, 600), Qt::AlignLeft | Qt::TextWordWrap, body);
    p.drawText(r, Qt::AlignLeft | Qt::TextWordWrap, body);
    y += r.height() + 10;
  }
  // Drawn at fixed positions and leaves y alone, so it can be called at any point of the page. The
  // right-hand box ends at 345 + 200 = 545, level with the end of the line.
  void footer(const QString& left, int number, int total) {
    QFont f(QStringLiteral("Sans Serif"), 8);
    p.setFont(f);
    p.drawLine(50, 800, 545, 800);
    p.drawText(QRect(50, 805, 300, 20), Qt::AlignLeft, left);
    p.drawText(QRect(345, 805, 200, 20), Qt::AlignRight, QStringLiteral("Page %1 of %2").arg(number).arg(total));
  }
};

// Draws three pages with one painter, which stays active across newPage(). Each page gets its own
// Page so that y starts at 60 again. The total of 3 is written into each footer call and must
// change along with the number of pages.
void write_code_doc(QPdfWriter& writer, const QString& engine, const QString& code) {
  QPainter painter(&writer);
  const QString description = dtc_description(code.toStdString());
  const QString tag = QStringLiteral("%1 — %2 (sample document)").arg(code, engine);
  {
    Page pg{painter};
    pg.heading(code, 30);
    pg.heading(description, 16);
    pg.text(QStringLiteral("Vehicle make: %1").arg(engine));
    pg.heading(QStringLiteral("What it means"), 14);
    pg.text(QStringLiteral("The engine control unit stored %1 when it saw the condition above on two "
                           "consecutive drive cycles. The malfunction indicator may be lit.")
                .arg(code));
    pg.heading(QStringLiteral("Possible causes"), 14);
    pg.text(
        QStringLiteral("• Wiring or connector fault in the affected circuit\n"
                       "• Faulty sensor or actuator\n"
                       "• Vacuum or exhaust leak\n"
                       "• Engine control unit software out of date"));
    pg.footer(tag, 1, 3);
  }
  writer.newPage();
  {
    Page pg{painter};
    pg.heading(QStringLiteral("Diagnostic steps"), 18);
    for (int i = 1; i <= 6; ++i) {
      // arg() replaces both %1 markers with the same step number.
      pg.text(QStringLiteral("%1. Check the item named in step %1 of the service procedure; measure and compare "
                             "with the service data. Repair what is out of range and clear the code.")
                  .arg(i));
    }
    pg.footer(tag, 2, 3);
  }
  writer.newPage();
  {
    Page pg{painter};
    pg.heading(QStringLiteral("Verification"), 18);
    pg.text(QStringLiteral("After the repair, clear the trouble codes, run the engine to operating temperature "
                           "and drive one full cycle. Read the codes again: %1 must not return.")
                .arg(code));
    // Placed from the current y without moving it; the box needs 170 units below that point, so
    // the text above must end before 630 to stay clear of the footer line.
    painter.drawRect(50, pg.y + 10, 495, 160);
    painter.drawText(QRect(60, pg.y + 20, 475, 140), Qt::AlignCenter, QStringLiteral("Notes"));
    pg.footer(tag, 3, 3);
  }
}

void write_wire_doc(QPdfWriter& writer, const QString& engine) {
  QPainter painter(&writer);
  const QString tag = QStringLiteral("Wiring diagram — %1 (sample document)").arg(engine);
  {
    Page pg{painter};
    pg.heading(QStringLiteral("Wiring diagram"), 26);
    pg.text(QStringLiteral("Vehicle make: %1").arg(engine));
    // The pen stays set on the painter, so the footer lines of all three pages are drawn 2 wide as
    // well.
    painter.setPen(QPen(Qt::black, 2));
    const QRect ecu(230, 250, 140, 90);
    painter.drawRect(ecu);
    painter.drawText(ecu, Qt::AlignCenter, QStringLiteral("ECU"));
    const char* const parts[] = {"Crank sensor", "MAP sensor", "O2 sensor", "Injectors", "Ignition coils", "CAN bus"};
    for (int i = 0; i < 6; ++i) {
      // The first three parts form the left column and the last three the right one, in rows 110
      // apart, so the order of the array decides the layout. For i = 4 the box starts at x 420, y
      // 310.
      const QRect box(i < 3 ? 50 : 420, 200 + (i % 3) * 110, 125, 50);
      painter.drawRect(box);
      painter.drawText(box, Qt::AlignCenter, QString::fromUtf8(parts[i]));
      const QPoint from(i < 3 ? box.right() : box.left(), box.center().y());
      // Lines meet the facing side of the ECU box 30 units apart, at y 265, 295 and 325, all
      // within its height of 250 to 340.
      const QPoint to(i < 3 ? ecu.left() : ecu.right(), ecu.top() + 15 + (i % 3) * 30);
      painter.drawLine(from, to);
    }
    pg.footer(tag, 1, 3);
  }
  writer.newPage();
  {
    Page pg{painter};
    pg.heading(QStringLiteral("ECU connector pin-out"), 18);
    // Made-up circuit numbers: pin 1 gets 107 and pin 16 gets 212.
    for (int pin = 1; pin <= 16; ++pin) pg.text(QStringLiteral("Pin %1 — circuit %2").arg(pin).arg(100 + pin * 7), 10);
    pg.footer(tag, 2, 3);
  }
  writer.newPage();
  {
    Page pg{painter};
    pg.heading(QStringLiteral("Legend"), 18);
    pg.text(
        QStringLiteral("Boxes are components, lines are harness circuits. Colours and wire gauges are "
                       "listed in the pin-out on page 2."));
    pg.footer(tag, 3, 3);
  }
}

// Returns the number of documents written, or -1 on a failure.
int write_sample_docs(const QString& dir) {
  // At most 3 folders of 6 documents, so 18. Files already present are not counted, so a repeated
  // run returns 0, which is a success. A failure stops at once and leaves the documents written so
  // far.
  int written = 0;
  for (const char* engine_c : ENGINE_TYPES) {
    const QString engine = QString::fromUtf8(engine_c);
    const QString folder = QDir(dir).filePath(engine);
    if (!QDir().mkpath(folder)) {
      std::fprintf(stderr, "[sim] cannot create %s\n", folder.toUtf8().constData());
      return -1;
    }
    QStringList codes;
    for (const char* c : DOC_CODES) codes << QString::fromUtf8(c);
    codes << QStringLiteral("Wire");
    for (const QString& code : codes) {
      const QString path = QDir(folder).filePath(code + QStringLiteral(".pdf"));
      if (QFileInfo::exists(path)) continue;
      {
        // The inner scope destroys the writer, which finishes the file, before its size is checked
        // below. Page size and resolution are set before a painter starts on the writer, as the
        // fixed coordinates in Page depend on them.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        writer.setTitle(code == QLatin1String("Wire") ? QStringLiteral("Wiring diagram") : code);
        writer.setCreator(QStringLiteral("diag-sim"));
        if (code == QLatin1String("Wire")) {
          write_wire_doc(writer, engine);
        } else {
          write_code_doc(writer, engine, code);
        }
      }
      // QFileInfo also gives size 0 for a file that does not exist, so this catches both a file
      // that could not be created and an empty one.
      if (QFileInfo(path).size() <= 0) {
        std::fprintf(stderr, "[sim] failed to write %s\n", path.toUtf8().constData());
        return -1;
      }
      ++written;
    }
  }
  return written;
}

// The documents need fonts, so this mode runs with a GUI application (offscreen)
// before main() builds the simulator's core application, and ends the process.
std::vector<std::string> own_arguments() {
  // A static initialiser has no argc and argv, so the arguments are read from Linux's /proc, where
  // each one ends with a NUL byte. If the file cannot be read the list is empty and the simulator
  // starts normally.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string cur;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) args.push_back(cur);
  return args;
}

// Initialising this constant runs the lambda before main(). Without the flag it returns false and
// startup goes on; with it the process exits here with 0 on success, 1 on a failed write or 2 when
// the directory is missing.
const bool sample_docs_mode = [] {
  const std::vector<std::string> args = own_arguments();
  const std::string flag = "--write-sample-docs";
  std::string dir;
  bool wanted = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == flag) {
      wanted = true;
      if (i + 1 < args.size()) dir = args[i + 1];
    } else if (args[i].rfind(flag + "=", 0) == 0) {
      wanted = true;
      // Skips the flag's 19 characters and the equals sign: "--write-sample-docs=/tmp/x" gives
      // "/tmp/x". If the flag is repeated, the last directory given wins.
      dir = args[i].substr(flag.size() + 1);
    }
  }
  if (!wanted) return false;
  if (dir.empty()) {
    std::fprintf(stderr, "[sim] --write-sample-docs needs a directory\n");
    std::exit(2);
  }
  // Must be set before QGuiApplication is built, which picks its platform plugin then; offscreen
  // needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps references to argc and argv, so they are declared outside its scope and
  // outlive it.
  int argc = 1;
  char name[] = "diag-sim";
  char* argv[] = {name, nullptr};
  int rc = 0;
  {
    QGuiApplication app(argc, argv);
    const int written = write_sample_docs(QString::fromStdString(dir));
    if (written < 0) {
      rc = 1;
    } else {
      std::fprintf(stdout, "[sim] %d sample document(s) written under %s\n", written, dir.c_str());
    }
  }
  // The block above has already destroyed the application, because std::exit does not unwind local
  // objects.
  std::fflush(stdout);
  std::exit(rc);
}();

}  // namespace
}  // namespace diag::sim
