#pragma once
// The viewer module (pages/viewer): the document view and, through it, Qt Pdf and
// Pdf Widgets, loaded from a fixed absolute path the first time a document is
// shown instead of at start-up. Once loaded it stays for the life of the process
// (the views it made run its code).
#include <QByteArray>
#include <QString>

class QWidget;

namespace diag {

// A new view of `document` (moved from) made by the module at `module_path`, without
// a parent; nullptr, with one log line saying why, when the module cannot be
// loaded or is not the viewer module.
QWidget* make_pdf_viewer(const QString& module_path, QByteArray document);

}  // namespace diag
