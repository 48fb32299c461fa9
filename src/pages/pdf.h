#pragma once
// The DTC document viewer: a dimmed overlay over the DTC page with a white frame
// holding a code's PDF document (or a notice that there is none) and "Close".
#include "common/device_paths.h"
#include "pages/code_document.h"
#include "widgets/framed_overlay.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QBuffer;
class QLabel;
class QPdfDocument;
class QPdfView;

namespace diag {

class NavigationGate;

// A document with page and zoom buttons; the view scrolls by dragging (kinetic).
class PDFViewer : public QWidget {
  Q_OBJECT
 public:
  // The document at `pdf_path`, or (when it cannot be read) a view without pages.
  explicit PDFViewer(const QString& pdf_path, QWidget* parent = nullptr);
  // The document in `document` (bytes that are no PDF give a view without pages).
  explicit PDFViewer(QByteArray document, QWidget* parent = nullptr);

  // Jumps to the top-left corner of page `current_page`.
  void update_page();
  void next_page();
  void prev_page();
  void zoom_in();
  void zoom_out();

  QPdfDocument* pdf_document = nullptr;
  QBuffer* document_bytes = nullptr;  // what pdf_document reads
  QPdfView* pdf_viewer = nullptr;
  int current_page = 0;
  double zoom_factor = 1.0;
};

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
  QPointer<PDFViewer> pdf_viewer;
  QPointer<QLabel> message_label;
  DevicePaths paths;
};

}  // namespace diag
