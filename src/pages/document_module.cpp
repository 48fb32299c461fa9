#include "pages/document_module.h"

#include "common/log.h"
#include "pages/viewer/pdf_viewer.h"

#include <QDir>
#include <QLibrary>

namespace diag {

QWidget* make_pdf_viewer(const QString& module_path, QByteArray document) {
  // Only a fixed absolute path: a bare name would be looked up along the library
  // search path, where anything could answer to it.
  if (!QDir::isAbsolutePath(module_path)) {
    log_line(QStringLiteral("⚠️ Document viewer not loaded: %1 is no absolute path").arg(module_path));
    return nullptr;
  }
  // Loading an already loaded library only counts a reference; the module is
  // never unloaded, so the library object may go.
  QLibrary module(module_path);
  module.setLoadHints(QLibrary::PreventUnloadHint);
  if (!module.load()) {
    log_line(QStringLiteral("⚠️ Document viewer not loaded: %1").arg(module.errorString()));
    return nullptr;
  }
  const auto make = reinterpret_cast<diag_make_pdf_viewer_fn>(module.resolve(DIAG_MAKE_PDF_VIEWER));
  if (!make) {
    log_line(QStringLiteral("⚠️ Document viewer not loaded: %1 has no %2")
                 .arg(module_path, QString::fromLatin1(DIAG_MAKE_PDF_VIEWER)));
    return nullptr;
  }
  return make(&document);
}

}  // namespace diag
