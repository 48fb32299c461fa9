#pragma once
// The font of the pages' tiles (DTC codes, Live names and values) and of what is
// drawn in their look: bold, 12 points.
#include <QFont>

namespace diag {

inline QFont tile_font() {
  QFont font;
  font.setPointSize(12);
  font.setBold(true);
  return font;
}

}  // namespace diag
