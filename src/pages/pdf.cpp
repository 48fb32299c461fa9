#include "pages/pdf.h"

#include "common/json_text.h"
#include "common/log.h"
#include "pages/document_module.h"
#include "settings/config_files.h"
#include "widgets/navigation_gate.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace diag {

// ---------------------------------------------------------------- InfoPage

InfoPage::InfoPage(QWidget* parent, int width, int height, const QString& bg_color, DevicePaths paths_)
    // The overlay is always as tall as the screen, whatever height is given.
    : FramedOverlay(parent, QSize(width, 600), QSize(static_cast<int>(width * 0.8), static_cast<int>(600 * 0.9)),
                    parse_overlay_colour(bg_color)),
      paths(std::move(paths_)) {
  (void)height;
  close_button->setObjectName(QStringLiteral("btnClosePdf"));
  connect(close_button, &QPushButton::clicked, this, &InfoPage::hide_page);
}

void InfoPage::show_pdf(NavigationGate& gate, const QString& code) {
  gate_ = &gate;
  gate.close(NavigationGate::Variant::Document);

  if (pdf_viewer) {
    // Through QWidget: the view's code is the module's, reached by its vtable only.
    QWidget* old = pdf_viewer.data();
    content_layout->removeWidget(old);
    delete old;
  }
  if (message_label) {
    content_layout->removeWidget(message_label);
    delete message_label.data();
  }

  const CodeDocument found = find_code_document(paths, code);
  if (!found.config_error.isEmpty())
    log_line(QStringLiteral("⚠️ Error loading config: %1").arg(found.config_error));
  const QString& path = found.path;
  // Read once, here: what is refused counts as no document.
  std::optional<QByteArray> document;
  if (!path.isEmpty()) {
    QString why;
    document = read_device_file(path, MAX_DEVICE_FILE_BYTES, &why);
    if (!document && QFileInfo::exists(path)) log_line(QStringLiteral("⚠️ PDF not loaded: %1").arg(why));
  }
  if (!document) log_line(QStringLiteral("⚠️ PDF not found for %1").arg(code));
  // The module is loaded by the first document shown; without it (logged) the
  // frame says there is nothing to show.
  if (document) pdf_viewer = make_pdf_viewer(paths.viewer_module, std::move(*document));
  if (!pdf_viewer) {
    message_label = new QLabel();
    message_label->setObjectName(QStringLiteral("pdf_message_label"));
    message_label->setTextFormat(Qt::PlainText);
    message_label->setText(QStringLiteral("No PDF available for %1").arg(visible_controls(code)));
    message_label->setAlignment(Qt::AlignCenter);
    message_label->setStyleSheet(QStringLiteral("color: black; font-weight: bold; font-size: 18px;"));
    content_layout->insertWidget(0, message_label);
  } else {
    content_layout->insertWidget(0, pdf_viewer.data());
  }
  show();
}

void InfoPage::hide_page() {
  if (!gate_) {
    hide();
    return;
  }
  gate_->open(NavigationGate::Variant::Document);
  gate_ = nullptr;
  // Called from the Close button's click: leave the widget tree now, free later.
  detach();
  deleteLater();
}

}  // namespace diag
