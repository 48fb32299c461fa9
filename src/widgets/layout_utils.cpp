#include "widgets/layout_utils.h"

#include <QLayout>
#include <QWidget>

namespace diag {
namespace {

void detach_items(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      detach_items(inner);
    }
    delete item;
  }
}

}  // namespace

void clear_layout(QWidget* widget) {
  if (!widget) return;
  QLayout* layout = widget->layout();
  if (!layout) return;
  detach_items(layout);
  delete layout;
}

}  // namespace diag
