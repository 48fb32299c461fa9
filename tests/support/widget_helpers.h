#pragma once
// Small helpers shared by the widget tests: answering message boxes, publishing
// through a real broker connection, building the window's form, reading a grid.
#include "bus/publisher.h"
#include "support/test_support.h"
#include "ui/form.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <vector>

class QGridLayout;
class QWidget;

namespace diag::test {

// Answers every message box that opens while it lives with OK, noting what it said.
class BoxCatcher {
 public:
  struct Box {
    QString title;
    QString text;
    QWidget* parent;
  };
  BoxCatcher();
  std::vector<Box> boxes;

 private:
  QTimer timer_;
};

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

// (column, row) of every item of a grid, in insertion order.
QList<QPoint> grid_cells(QGridLayout* grid);

}  // namespace diag::test
