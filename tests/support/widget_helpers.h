#pragma once
// Small helpers shared by the widget tests: publishing through a real broker
// connection, building the window's form, reading a grid. (Message boxes:
// support/modal_boxes.h.)
#include "bus/publisher.h"
#include "support/test_support.h"
#include "ui/form.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <vector>

class QGridLayout;
class QWidget;

namespace diag::test {

// Publishes through a BusProbe, so the commands cross a real broker.
class ProbePublisher : public Publisher {
 public:
  explicit ProbePublisher(BusProbe& probe) : probe_(probe) {}
  bool publish(const std::string& topic, const std::string& payload, int qos, bool retain) override {
    return probe_.publish(topic, payload, qos, retain);
  }

 private:
  BusProbe& probe_;
};

// Builds the form on a new 1024 x 600 window with `page` current, shows it and
// waits until it is exposed. The caller owns (deletes) the window.
QWidget* make_form_window(Form& form, QWidget* (*page)(Form&) = nullptr);

// The declarations of the first rule of `qss` whose selector is `selector`, each
// with its blanks collapsed and without the ';' ("border-radius: 4px"); empty
// when there is no such rule.
QStringList style_rule(const QString& qss, const QString& selector);

// (column, row) of every item of a grid, in insertion order.
QList<QPoint> grid_cells(QGridLayout* grid);

}  // namespace diag::test
