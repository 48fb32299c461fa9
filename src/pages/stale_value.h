#pragma once
// The look of a live value that has gone quiet: its text in grey instead of black,
// nothing else of the label changed.
#include <QString>

class QLabel;

namespace diag {

extern const QString STALE_VALUE_COLOUR;  // "#8a8a8a"

// Greys (or blackens again) a value label. The colour is the label's only style
// rule, as on the Live page; the label is rewritten only when the look changes,
// and a label of fixed size (the page's value slots) costs one repaint and no
// relayout.
void set_value_stale(QLabel* label, bool stale);

}  // namespace diag
