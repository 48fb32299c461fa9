#pragma once
// A trouble code's document: where it is, whether the device holds it, and the one
// way to open it. Every caller (the DTC page's double tap, the code lookup's
// "Open Document") goes through here, so that they find a document by the same
// rule, refuse the same codes and lock the window's navigation the same way.
#include "common/device_paths.h"

#include <QString>

class QWidget;

namespace diag {

class InfoPage;
class NavigationGate;

// True for a non-empty text of ASCII letters, digits, '-' and '_' only: the only
// codes and engine types that may become part of a document path.
bool is_safe_path_part(const QString& text);

// {dtc_dir}/{engine_type}/{code}.pdf, or an empty text when either part is not a
// safe path part.
QString code_document_path(const QString& dtc_dir, const QString& engine_type, const QString& code);

// Where the document of a code is for the engine type config.json names now.
struct CodeDocument {
  QString engine_type;   // empty when config.json gives none (config_error says why)
  QString config_error;  // "Engine_type missing in config.json", or why the file failed
  QString path;          // empty without an engine type or for an unsafe code
};
CodeDocument find_code_document(const DevicePaths& paths, const QString& code);

// Whether the viewer would show a document for `code`: a regular file (links
// followed) within the device-file bound at its path. Only config.json is read.
bool has_code_document(const DevicePaths& paths, const QString& code);

// Lays a new document viewer over `page` with the document of `code` (or its
// notice) and closes navigation until its "Close". The viewer is a child of `page`
// and destroys itself on "Close".
InfoPage* open_code_document(QWidget* page, NavigationGate& gate, const DevicePaths& paths, const QString& code);

}  // namespace diag
