#include "widgets/navigation_gate.h"

#include "ui/form.h"

#include <QListWidget>
#include <QPushButton>

namespace diag {

bool NavigationGate::is_open() const { return form_.sidebar_enabled; }

void NavigationGate::set_items_enabled(bool enabled) {
  if (form_.listWidget) {
    for (int i = 0; i < form_.listWidget->count(); ++i) {
      QListWidgetItem* item = form_.listWidget->item(i);
      const Qt::ItemFlags flags = item->flags();
      item->setFlags(enabled ? (flags | Qt::ItemIsEnabled) : (flags & ~Qt::ItemIsEnabled));
    }
  }
  form_.sidebar_enabled = enabled;
}

void NavigationGate::close(Variant variant) {
  QListWidget* list = form_.listWidget;
  QPushButton* logo = form_.btnSetting;
  switch (variant) {
    case Variant::Sidebar: set_items_enabled(false); break;
    case Variant::Logo:
      if (logo) logo->setEnabled(false);
      break;
    case Variant::Connecting:
      set_items_enabled(false);
      if (logo) logo->setEnabled(false);
      break;
    case Variant::DtcWait:
      set_items_enabled(false);
      if (list) list->setEnabled(false);
      if (logo) logo->setEnabled(false);
      break;
    case Variant::BusyWait:
      set_items_enabled(false);
      if (list) list->setEnabled(false);
      if (logo) {
        logo->setEnabled(false);
        logo->blockSignals(true);
        // Never given back: after the first busy wait the button takes no focus again.
        logo->setFocusPolicy(Qt::NoFocus);
      }
      break;
    case Variant::Document:
      if (list) list->setEnabled(false);
      if (logo) logo->setEnabled(false);
      form_.sidebar_enabled = false;
      break;
  }
}

void NavigationGate::open(Variant variant) {
  QListWidget* list = form_.listWidget;
  QPushButton* logo = form_.btnSetting;
  switch (variant) {
    case Variant::Sidebar: set_items_enabled(true); break;
    case Variant::Logo:
      if (logo) logo->setEnabled(true);
      break;
    case Variant::Connecting:
      set_items_enabled(true);
      if (logo) logo->setEnabled(true);
      break;
    case Variant::DtcWait:
      if (logo) logo->setEnabled(true);
      if (list) list->setEnabled(true);
      set_items_enabled(true);
      // The item changes leave the sidebar's item layout pending until its next
      // paint, which would then ask for a second repaint; lay the items out now.
      if (list) list->doItemsLayout();
      break;
    case Variant::BusyWait:
      set_items_enabled(true);
      if (list) list->setEnabled(true);
      if (logo) {
        logo->setEnabled(true);
        logo->blockSignals(false);
      }
      break;
    case Variant::Document:
      if (list) list->setEnabled(true);
      if (logo) logo->setEnabled(true);
      form_.sidebar_enabled = true;
      break;
  }
}

}  // namespace diag
