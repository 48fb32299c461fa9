/*
 * Turns a trouble code into the path of its PDF and opens a viewer on it. The engine type is read
 * from the configuration file on every lookup, so a change there takes effect at the next call.
 * Lookup failures come back as empty fields, which the existence check reads as no document.
 */
#include "pages/code_document.h"

#include "pages/pdf.h"
#include "settings/config_files.h"

#include <QFileInfo>

namespace diag {

bool is_safe_path_part(const QString& text) {
  if (text.isEmpty()) return false;
  // Dots are refused along with separators, so neither ".." nor a code with its own extension gets
  // through. Letters outside ASCII fail as well.
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
    if (!ok) return false;
  }
  return true;
}

QString code_document_path(const QString& dtc_dir, const QString& engine_type, const QString& code) {
  // Both parts come from outside (a report, config.json); only plain names may
  // reach the file system, never a separator or "..".
  if (!is_safe_path_part(engine_type) || !is_safe_path_part(code)) return QString();
  return dtc_dir + QLatin1Char('/') + engine_type + QLatin1Char('/') + code + QStringLiteral(".pdf");
}

CodeDocument find_code_document(const DevicePaths& paths, const QString& code) {
  CodeDocument doc;
  QString error;
  const auto config = read_json_object(paths.config_json, &error);
  if (!config) {
    doc.config_error = error;
    return doc;
  }
  doc.engine_type = QString::fromStdString(engine_type(*config));
  if (doc.engine_type.isEmpty()) {
    doc.config_error = QStringLiteral("Engine_type missing in config.json");
    return doc;
  }
  // The path can be empty while config_error is empty too: that means the configuration was fine
  // but one of the two parts was refused.
  doc.path = code_document_path(paths.dtc_dir, doc.engine_type, code);
  return doc;
}

bool has_code_document(const DevicePaths& paths, const QString& code) {
  const CodeDocument doc = find_code_document(paths, code);
  if (doc.path.isEmpty()) return false;
  const QFileInfo info(doc.path);
  // A file of exactly the size bound still counts; isFile is false for a missing path or a
  // directory.
  return info.isFile() && info.size() <= MAX_DEVICE_FILE_BYTES;
}

InfoPage* open_code_document(QWidget* page, NavigationGate& gate, const DevicePaths& paths, const QString& code) {
  auto* viewer = new InfoPage(nullptr, 1024, 600, QStringLiteral("rgba(0, 0, 0, 180)"), paths);
  viewer->attach_to(page);
  viewer->show_pdf(gate, code);
  return viewer;
}

}  // namespace diag
