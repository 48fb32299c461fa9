/*
 * Builds and shows a form window for a test, and turns style sheet rules and grid positions into
 * plain lists that a test can compare.
 */
#include "support/widget_helpers.h"

#include "ui/ui_loader_page.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QStackedWidget>
#include <QTest>

namespace diag::test {

QWidget* make_form_window(Form& form, QWidget* (*page)(Form&)) {
  auto* window = new QWidget;
  setup_form(form, window);
  window->resize(1024, 600);
  // The page is picked from the form after setup_form has run on it, and made current before the
  // window is first shown.
  if (page) form.stackedWidget->setCurrentWidget(page(form));
  window->show();
  (void)QTest::qWaitForWindowExposed(window);
  return window;
}

QStringList style_rule(const QString& qss, const QString& selector) {
  qsizetype from = 0;
  while (from < qss.size()) {
    const qsizetype open = qss.indexOf(QLatin1Char('{'), from);
    const qsizetype close = open < 0 ? -1 : qss.indexOf(QLatin1Char('}'), open);
    if (close < 0) break;
    // Everything between the previous '}' and this '{' counts as the selector, so a rule for "A,
    // B" is found by "A, B" but not by "A".
    if (qss.mid(from, open - from).simplified() == selector) {
      QStringList out;
      for (const QString& d : qss.mid(open + 1, close - open - 1).split(QLatin1Char(';')))
        if (!d.simplified().isEmpty()) out << d.simplified();
      return out;
    }
    from = close + 1;
  }
  return {};
}

QList<QPoint> grid_cells(QGridLayout* grid) {
  QList<QPoint> cells;
  for (int i = 0; i < grid->count(); ++i) {
    int r = 0, c = 0, rs = 0, cs = 0;
    grid->getItemPosition(i, &r, &c, &rs, &cs);
    // x is the column and y the row: an item in row 2, column 0 gives (0, 2). The spans are
    // dropped.
    cells << QPoint(c, r);
  }
  return cells;
}

}  // namespace diag::test
