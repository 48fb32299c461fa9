// Baseline of the Reports panel: the same two history files read line by line, each
// parsed with nlohmann::json and turned into a line of text from its time, event and
// VIN, listed in a bare QListView over the page of an equal window, timed to the
// end of the repaint; then the oldest line selected and three plain rows shown
// below it.
#include "bench_util.h"
#include "history_common.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  QTemporaryDir dir;
  const QString history_dir = dir.path() + "/history";
  bench::write_history(history_dir);

  QWidget window;
  bench::make_device_window(&window);
  auto* row = new QHBoxLayout(&window);
  row->setContentsMargins(0, 0, 0, 0);
  auto* sidebar = new QWidget;
  sidebar->setFixedWidth(143);
  row->addWidget(sidebar);
  auto* page = new QWidget;
  row->addWidget(page);
  window.show();
  bench::EventCounter counter;
  bench::flush_screen(counter, bench::now_ns());
  QFont font;
  font.setPointSize(12);
  font.setBold(true);

  const int rounds = int(args.number("rounds", 30));
  std::vector<double> open_ms, tap_ms;
  qsizetype listed = 0;
  // Three warm-up rounds run first and are left out of both medians.
  for (int i = 0; i < rounds + 3; ++i) {
    // Finishes the repaint left by deleting the last round's overlay, so that it does not fall
    // into open_ms.
    bench::flush_screen(counter, bench::now_ns());
    const int64_t t0 = bench::now_ns();
    QStringList lines;
    for (const char* name : {"/dtc-history.jsonl", "/dtc-history.1.jsonl"}) {
      QFile f(history_dir + name);
      if (!f.open(QIODevice::ReadOnly)) continue;
      const QList<QByteArray> raw = f.readAll().split('\n');
      // Walks each file from its last line to its first, and the ".1" file after the current one,
      // so the list starts with the last line of the current file and ends with the first line of
      // the other.
      for (qsizetype k = raw.size() - 1; k >= 0; --k) {
        // Splitting text that ends in a newline leaves an empty last piece, which is no entry.
        if (raw[k].isEmpty()) continue;
        // With exceptions turned off, a malformed line comes back as a discarded value. That is
        // not an object, so the next check skips it.
        const auto v = nlohmann::json::parse(raw[k].constData(), raw[k].constData() + raw[k].size(), nullptr, false);
        if (!v.is_object()) continue;
        // A key that is absent or not a string gives an empty text, so the entry is still listed,
        // with its separators.
        const auto text = [&](const char* key) {
          const auto it = v.find(key);
          return it != v.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        lines << text("time") + " · " + text("event") + " · " + text("vin");
      }
    }
    listed = lines.size();
    // The page has no layout, so the overlay is sized by hand. It owns both lists and both models,
    // and deleting it at the end of the round frees them all.
    auto* overlay = new QWidget(page);
    overlay->setGeometry(page->rect());
    auto* box = new QVBoxLayout(overlay);
    auto* list = new QListView;
    list->setFont(font);
    // Lets the view take one row's size for all of them instead of measuring every line.
    list->setUniformItemSizes(true);
    auto* model = new QStringListModel(lines, overlay);
    list->setModel(model);
    auto* codes = new QListView;
    codes->setFont(font);
    auto* code_model = new QStringListModel(overlay);
    codes->setModel(code_model);
    box->addWidget(list, 3);
    box->addWidget(codes, 2);
    overlay->show();
    const int64_t t1 = bench::flush_screen(counter, t0);

    // Scrolls and repaints between the two timings, so tap_ms covers the selection and the new
    // rows but not the way down to the last line.
    list->scrollToBottom();
    bench::flush_screen(counter, bench::now_ns());
    const int64_t t2 = bench::now_ns();
    list->setCurrentIndex(model->index(model->rowCount() - 1, 0));
    // The lower list was empty until now, so its first rows are laid out and painted within the
    // tap.
    code_model->setStringList({"Stored : P0300\nRandom/Multiple Cylinder Misfire Detected",
                               "Stored : P0301\nCylinder 1 Misfire Detected",
                               "Pending : P0420\nCatalyst System Efficiency Below Threshold (Bank 1)"});
    const int64_t t3 = bench::flush_screen(counter, t2);
    if (i >= 3) {
      open_ms.push_back(double(t1 - t0) / 1e6);
      tap_ms.push_back(double(t3 - t2) / 1e6);
    }
    delete overlay;
  }
  bench::report("history_base", {{"open_ms", bench::median(open_ms)},
                                 {"tap_ms", bench::median(tap_ms)},
                                 {"entries", double(listed)},
                                 {"peak_kib", double(bench::peak_rss_kib())}});
  // The exit code fails the run when the last round listed a different number of entries than
  // history_common.h expects, as the timings would then be for other work.
  return listed == bench::HISTORY_ENTRIES ? 0 : 1;
}
