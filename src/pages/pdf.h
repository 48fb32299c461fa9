#pragma once
// The DTC document viewer: a dimmed overlay over the DTC page with a white frame
// holding a code's PDF document (or a notice that there is none) and "Close". The
// document view itself (PDFViewer) comes from the viewer module, loaded when the
// first document is shown: this library uses its class only by pointer.
#include "common/device_paths.h"
#include "pages/code_document.h"
#include "widgets/framed_overlay.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace diag {

class NavigationGate;

class InfoPage : public FramedOverlay {
  Q_OBJECT
 public:
  // The height is always 600, whatever is given.
  explicit InfoPage(QWidget* parent = nullptr, int width = 1024, int height = 600,
                    const QString& bg_color = QStringLiteral("rgba(0, 0, 0, 180)"),
                    DevicePaths paths = DevicePaths::device());

  // Disables the sidebar and the logo button, shows the document of `code` for the
  // configured engine type, or "No PDF available for {code}".
  void show_pdf(NavigationGate& gate, const QString& code);
  // "Close": enables the sidebar and the logo button again and destroys the overlay.
  void hide_page();

  // {dtc_dir}/{Engine_type}/{code}.pdf, or an empty text when either part is not a
  // safe path part (code_document_path).
  static QString document_path(const QString& dtc_dir, const QString& engine_type, const QString& code) {
    return code_document_path(dtc_dir, engine_type, code);
  }

  NavigationGate* gate_ = nullptr;  // while the overlay shows
  QPointer<QWidget> pdf_viewer;     // the viewer module's PDFViewer
  QPointer<QLabel> message_label;
  DevicePaths paths;
};

}  // namespace diag
