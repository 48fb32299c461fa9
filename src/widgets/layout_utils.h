#pragma once
// Helpers for pages that rebuild their content from scratch.
class QWidget;

namespace diag {

// Takes every item out of the widget's layout (and the layouts inside it),
// detaches the widgets and discards the layout, so that a new one can be
// installed. The widgets leave the page at once; they are deleted later in case
// the caller is running inside one of them. Nothing happens for nullptr or a
// widget without a layout.
void clear_layout(QWidget* widget);

}  // namespace diag
