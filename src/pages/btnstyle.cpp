#include "pages/btnstyle.h"

namespace diag {
// Placeholder until the DTC page's style lands.
const QString btnstyle = QStringLiteral("QPushButton { background-color: #2FA3A3; color: white; }");
}
