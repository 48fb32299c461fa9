#include "pages/btnstyle.h"

namespace diag {

const QString btnstyle = QStringLiteral(
    "QPushButton {"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #33b3b3, stop:0.5 #009999, stop:1 #006666);"
    " border: 1px solid #006666;"
    " color: white;"
    " font-weight: bold;"
    " font-size: 14px;"
    " border-radius: 8px;"
    " padding: 8px 16px;"
    " }"
    "QPushButton:hover {"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4dd2d2, stop:0.5 #00b3b3, stop:1 #008080);"
    " border: 1px solid #009999;"
    " }"
    "QPushButton:pressed {"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #008080, stop:0.5 #006666, stop:1 #004c4c);"
    " border: 1px solid #004c4c;"
    " padding-left: 10px;"
    " padding-top: 10px;"
    " }"
    // Last, so that it wins over the states above: a disabled button keeps its
    // shape but looks flat and grey, and so does not invite a tap.
    "QPushButton:disabled {"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #c4d0d0, stop:0.5 #bccaca, stop:1 #b3c2c2);"
    " border: 1px solid #9aabab;"
    " color: #7a8888;"
    " }");

}  // namespace diag
