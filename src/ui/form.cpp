/*
 * Opens and closes the sidebar by switching the enabled flag of each list item, while the list
 * widget itself is left alone.
 */
#include "ui/form.h"

#include <QListWidget>

namespace diag {
namespace {
void set_items_enabled(Form& form, bool enabled) {
  // Without a list, sidebar_enabled keeps its old value.
  if (!form.listWidget) return;
  for (int i = 0; i < form.listWidget->count(); ++i) {
    QListWidgetItem* item = form.listWidget->item(i);
    Qt::ItemFlags flags = item->flags();
    item->setFlags(enabled ? (flags | Qt::ItemIsEnabled) : (flags & ~Qt::ItemIsEnabled));
  }
  form.sidebar_enabled = enabled;
}
}  // namespace

void close_sidebar(Form& form) { set_items_enabled(form, false); }
void open_sidebar(Form& form) { set_items_enabled(form, true); }

}  // namespace diag
