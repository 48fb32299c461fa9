#include "pages/stale_value.h"

#include <QLabel>

namespace diag {

const QString STALE_VALUE_COLOUR = QStringLiteral("#8a8a8a");

void set_value_stale(QLabel* label, bool stale) {
  if (!label) return;
  // A style sheet rather than a palette: the page gives the label its black by a
  // sheet, which would win over a palette again at the next polish.
  const QString sheet = stale ? QStringLiteral("color: %1;").arg(STALE_VALUE_COLOUR) : QStringLiteral("color: black;");
  if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

}  // namespace diag
