#pragma once
// The document view of the DTC document viewer: a code's PDF document with page
// and zoom buttons. It lives in a module loaded on first use (see
// pages/document_module.h); the overlay around it is InfoPage (pages/pdf.h).
#include <QByteArray>
#include <QWidget>

class QBuffer;
class QPdfDocument;
class QPdfView;

#define DIAG_VIEWER_EXPORT __attribute__((visibility("default")))

namespace diag {

// A document with page and zoom buttons; the view scrolls by dragging (kinetic).
class DIAG_VIEWER_EXPORT PDFViewer : public QWidget {
  Q_OBJECT
 public:
  // The document in `document`, the bytes of the file its creator read through the
  // device-file check (bytes that are no PDF give a view without pages).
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

}  // namespace diag

// The module's entry point, looked up by this name: a new view of `document`
// (moved from), without a parent.
inline constexpr const char* DIAG_MAKE_PDF_VIEWER = "diag_make_pdf_viewer";
// A plain QWidget to its callers, who need no more of it: code outside the
// module then never needs the view's type information (which lives here).
using diag_make_pdf_viewer_fn = QWidget* (*)(QByteArray* document);
extern "C" DIAG_VIEWER_EXPORT QWidget* diag_make_pdf_viewer(QByteArray* document);
