// What every page of the real window looks like, as PNG files: the real start-up
// (run_frontend, as bench_sys_app runs it) on the bench's device root and broker;
// the window with the Connecting overlay as its first frame shows it, then, after
// an ECU status report has closed the overlay, every page of the stack in turn.
// A change that must not change the look is checked by comparing two such sets.
//   bench_page_shots --root=DIR --port=N --out=DIR
//   bench_page_shots --compare=BEFORE_DIR --out=AFTER_DIR
//     prints, per file, the pixels that differ and the largest channel difference;
//     exits 1 if any file differs or is missing.
// The spinner is stopped at angle 0 and the caret does not blink, so two runs of
// one tree give the same bytes.
#include "app_probe.h"
#include "bench_util.h"

#include "app/frontend.h"
#include "common/device_paths.h"
#include "widgets/loading.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using bench::main_window;
using bench::overlay_showing;
using bench::OverlayFrame;
using bench::pump;

// Every spinner still, its dots where a fresh one starts.
void still_spinners() {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* s = qobject_cast<diag::DotSpinner*>(w)) {
      s->stop();
      s->angle = 0;
      s->update();
    }
}

bool save(QWidget* window, const QString& dir, const QString& name) {
  still_spinners();
  pump(100);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  if (!window->grab().toImage().save(path)) {
    std::fprintf(stderr, "page_shots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

int compare(const QString& before_dir, const QString& after_dir) {
  const QStringList names = QDir(before_dir).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
  if (names.isEmpty()) {
    std::fprintf(stderr, "page_shots: no PNG in %s\n", qPrintable(before_dir));
    return 2;
  }
  int differ = 0;
  for (const QString& name : names) {
    const QImage a = QImage(before_dir + QLatin1Char('/') + name).convertToFormat(QImage::Format_ARGB32);
    const QImage b = QImage(after_dir + QLatin1Char('/') + name).convertToFormat(QImage::Format_ARGB32);
    if (b.isNull() || a.size() != b.size()) {
      std::printf("%-40s missing or of another size\n", qPrintable(name));
      ++differ;
      continue;
    }
    long pixels = 0;
    int worst = 0;
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
      const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
      const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
      for (int x = 0; x < a.width(); ++x) {
        if (pa[x] == pb[x]) continue;
        ++pixels;
        box |= QRect(x, y, 1, 1);
        worst = std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                          std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
      }
    }
    if (pixels) ++differ;
    if (pixels)
      std::printf("%-40s %7ld pixels differ, largest channel difference %3d, in %dx%d+%d+%d\n", qPrintable(name),
                  pixels, worst, box.width(), box.height(), box.x(), box.y());
    else
      std::printf("%-40s identical\n", qPrintable(name));
  }
  return differ ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  const QString out = args.text("out");
  if (out.isEmpty()) {
    std::fprintf(stderr, "page_shots: --out=DIR is required\n");
    return 2;
  }
  if (const QString before = args.text("compare"); !before.isEmpty()) return compare(before, out);

  QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
  QApplication::setCursorFlashTime(0);
  const int port = int(args.number("port", 1883));
  const QString root = args.text("root");
  if (root.isEmpty()) {
    std::fprintf(stderr, "page_shots: --root=DIR is required\n");
    return 2;
  }
  QDir().mkpath(out);

  std::unique_ptr<bench::Peer> peer;
  OverlayFrame first([&] {
    QWidget* window = main_window();
    if (!window || !save(window, out, QStringLiteral("00-connecting"))) {
      QApplication::exit(3);
      return;
    }
    peer = std::make_unique<bench::Peer>(port, "page-shots-service");
    const std::string report = R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})";
    for (int i = 0; i < 100 && (i == 0 || overlay_showing()); ++i) {
      if (peer->wait_connected(5000)) peer->publish("dt/app_to_ui/resp", report);
      pump(100);
    }
    if (overlay_showing()) {
      std::fprintf(stderr, "page_shots: the Connecting overlay did not close\n");
      QApplication::exit(3);
      return;
    }
    auto* stack = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    pump(1000);  // the Home page's switches finish sliding to their states
    bool ok = save(window, out, QStringLiteral("01-after-connecting"));
    for (int i = 0; i < stack->count(); ++i) {
      stack->setCurrentIndex(i);
      pump(200);
      ok = save(window, out,
                QStringLiteral("%1-page-%2-%3")
                    .arg(i + 2, 2, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(stack->widget(i)->objectName())) &&
           ok;
    }
    QApplication::exit(ok ? 0 : 3);
  });
  app.installEventFilter(&first);
  const int rc = diag::run_frontend(app, diag::DevicePaths::under(root), "127.0.0.1", port);
  peer.reset();
  return rc;
}
