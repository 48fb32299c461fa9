#include "pages/viewer/pdf_viewer.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPushButton>
#include <QScroller>
#include <QVBoxLayout>

namespace diag {
namespace {

const QString VIEWER_BUTTON_STYLE = QStringLiteral(
    "QPushButton { padding: 8px 14px; font-weight: bold; border-radius: 6px; background-color: #e0e0e0; }"
    "QPushButton:hover { background-color: #d0d0d0; }");

}  // namespace

// ---------------------------------------------------------------- PDFViewer

PDFViewer::PDFViewer(QByteArray document, QWidget* parent) : QWidget(parent) {
  pdf_document = new QPdfDocument(this);
  // Loaded from memory: a document file is only ever read through the device-file
  // check, by the creator (a FIFO or a device in its place would block the load or
  // never end it).
  // Bytes that are no valid PDF simply give a view without pages.
  document_bytes = new QBuffer(this);
  document_bytes->setData(std::move(document));
  document_bytes->open(QIODevice::ReadOnly);
  pdf_document->load(document_bytes);

  pdf_viewer = new QPdfView(this);
  pdf_viewer->setDocument(pdf_document);
  pdf_viewer->setZoomMode(QPdfView::ZoomMode::Custom);
  pdf_viewer->setZoomFactor(1.0);
  // Our own scroller on the viewport, so that a drag scrolls whatever the view
  // itself does with touch in this Qt version.
  QScroller::grabGesture(pdf_viewer->viewport(), QScroller::LeftMouseButtonGesture);
  pdf_viewer->setStyleSheet(QStringLiteral("QPdfView { background-color: white; border-radius: 10px; }"));
  QPalette pal = pdf_viewer->palette();
  pal.setColor(QPalette::Dark, Qt::white);
  pdf_viewer->setPalette(pal);

  current_page = 0;
  zoom_factor = 1.0;

  auto* prev = new QPushButton(QStringLiteral("◀ Previous"));
  auto* next = new QPushButton(QStringLiteral("Next ▶"));
  auto* zoom_minus = new QPushButton(QStringLiteral("Zoom -"));
  auto* zoom_plus = new QPushButton(QStringLiteral("Zoom +"));
  prev->setObjectName(QStringLiteral("btnPrevPage"));
  next->setObjectName(QStringLiteral("btnNextPage"));
  zoom_minus->setObjectName(QStringLiteral("btnZoomOut"));
  zoom_plus->setObjectName(QStringLiteral("btnZoomIn"));

  auto* buttons = new QHBoxLayout();
  buttons->setAlignment(Qt::AlignHCenter);
  for (QPushButton* b : {prev, next, zoom_minus, zoom_plus}) {
    b->setStyleSheet(VIEWER_BUTTON_STYLE);
    buttons->addWidget(b);
  }
  connect(prev, &QPushButton::clicked, this, &PDFViewer::prev_page);
  connect(next, &QPushButton::clicked, this, &PDFViewer::next_page);
  connect(zoom_minus, &QPushButton::clicked, this, &PDFViewer::zoom_out);
  connect(zoom_plus, &QPushButton::clicked, this, &PDFViewer::zoom_in);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pdf_viewer);
  layout->addLayout(buttons);

  update_page();

  pdf_viewer->setPageMode(QPdfView::PageMode::MultiPage);
  QScroller* scroller = QScroller::scroller(pdf_viewer->viewport());
  QScrollerProperties props = scroller->scrollerProperties();
  props.setScrollMetric(QScrollerProperties::DecelerationFactor, 0.05);
  scroller->setScrollerProperties(props);
}

void PDFViewer::update_page() {
  QPdfPageNavigator* nav = pdf_viewer->pageNavigator();
  if (pdf_document->pageCount() <= 0) return;
  // The navigator ignores a jump to the page it already holds (scrolling moves it
  // along), which would leave the view wherever the finger left it; step away
  // first so that the jump always lands on the page's top.
  if (nav->currentPage() == current_page && pdf_document->pageCount() > 1) {
    nav->jump(current_page == 0 ? 1 : current_page - 1, QPointF(0, 0));
  }
  nav->jump(current_page, QPointF(0, 0));
}

void PDFViewer::next_page() {
  if (current_page < pdf_document->pageCount() - 1) {
    ++current_page;
    update_page();
  }
}

void PDFViewer::prev_page() {
  if (current_page > 0) {
    --current_page;
    update_page();
  }
}

void PDFViewer::zoom_in() {
  zoom_factor += 0.1;
  pdf_viewer->setZoomMode(QPdfView::ZoomMode::Custom);
  pdf_viewer->setZoomFactor(zoom_factor);
}

void PDFViewer::zoom_out() {
  if (zoom_factor > 0.3) {
    zoom_factor -= 0.1;
    pdf_viewer->setZoomMode(QPdfView::ZoomMode::Custom);
    pdf_viewer->setZoomFactor(zoom_factor);
  }
}

}  // namespace diag

QWidget* diag_make_pdf_viewer(QByteArray* document) { return new diag::PDFViewer(std::move(*document)); }
