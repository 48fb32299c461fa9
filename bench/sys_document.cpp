// The first document opened against the second: the DTC page's way to a
// document (a double tap's `open_pdf_viewer`) in the real window, timed from the
// call to the end of the repaint that shows the document. The first opening
// loads the viewer module (and with it Qt Pdf and Pdf Widgets); the second finds
// it loaded. Each process opens the 3-page document twice, closing it between.
#include "bench_util.h"

#include "app/shell.h"
#include "common/device_paths.h"
#include "pages/dynamic_DTCpage.h"
#include "pages/pdf.h"
#include "settings/config_files.h"
#include "ui/form.h"
#include "widgets/navigation_gate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool pdf_mapped() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Pdf");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  diag::DevicePaths paths = diag::DevicePaths::under(dir.path());
  paths.viewer_module = QStringLiteral(DIAG_VIEWER_MODULE_BUILD_PATH);
  QDir().mkpath(dir.path() + QStringLiteral("/configs/dtc/Jeep"));
  diag::write_file_atomic(paths.config_json, R"({"can_port": {"Engine_type": "Jeep"}})");
  {
    QPdfWriter writer(dir.path() + QStringLiteral("/configs/dtc/Jeep/P0300.pdf"));
    QPainter painter(&writer);
    for (int i = 0; i < 3; ++i) {
      if (i) writer.newPage();
      painter.drawText(100, 100, QStringLiteral("Page %1").arg(i + 1));
    }
  }

  QWidget window;
  diag::Form form;
  diag::setup_window(&window, form);
  bench::NullPublisher pub;
  diag::NavigationGate gate(form);
  diag::EcuPresence presence;
  diag::DynamicDTCPage page(form.page_4, pub, gate, paths, presence);
  form.stackedWidget->setCurrentWidget(form.page_4);
  window.show();
  bench::EventCounter counter;
  bench::flush_screen(counter, bench::now_ns());
  const bool mapped_before = pdf_mapped();

  double ms[2] = {-1, -1};
  for (double& m : ms) {
    counter.reset();
    const int64_t t0 = bench::now_ns();
    page.open_pdf_viewer(QStringLiteral("P0300"));
    const int64_t t1 = bench::flush_screen(counter, t0);
    if (!page.info_page || !page.info_page->pdf_viewer) {
      std::fprintf(stderr, "bench_sys_document: no document shown\n");
      return 1;
    }
    m = (t1 - t0) / 1e6;
    page.info_page->close_button->click();
    bench::flush_screen(counter, bench::now_ns());
  }
  bench::report("document", {{"first_ms", ms[0]},
                             {"second_ms", ms[1]},
                             {"pdf_mapped_before", mapped_before ? 1.0 : 0.0},
                             {"pdf_mapped_after", pdf_mapped() ? 1.0 : 0.0}});
  return 0;
}
