// Qt's own messages join the front-end's line stream while a route is installed.
#include "common/log.h"
#include "support/test_support.h"

#include <QLoggingCategory>
#include <QTest>

using namespace diag;
using diag::test::LogCapture;

// Checks how a Qt message turns into one log line and how long Qt's messages are sent to that log.
// A table of cases feeds qt_message_line directly, with no handler installed. The other test
// installs a QtMessageRoute in an inner block, sends two warnings through Qt and reads them back
// from a LogCapture that outlives the block.
Q_LOGGING_CATEGORY(lcSample, "diag.sample")

class TestLog : public QObject {
  Q_OBJECT

 private slots:
  void qt_message_lines_data();
  void qt_message_lines();
  void route_lasts_as_long_as_its_guard();
};

void TestLog::qt_message_lines_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("category");  // "" for none
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("line");
  auto row = [](const char* name, QtMsgType type, const char* category, const char* text, const char* line) {
    QTest::newRow(name) << int(type) << QString(category) << QString(text) << QString(line);
  };
  row("warning", QtWarningMsg, "default", "QWidget::repaint: Recursive repaint detected",
      "[Qt] warning: QWidget::repaint: Recursive repaint detected");
  row("no category", QtCriticalMsg, "", "gone", "[Qt] critical: gone");
  row("named category", QtInfoMsg, "qt.qpa.fonts", "no fonts", "[Qt] info (qt.qpa.fonts): no fonts");
  row("debug", QtDebugMsg, "default", "x", "[Qt] debug: x");
  row("fatal", QtFatalMsg, "default", "x", "[Qt] fatal: x");
  // The "\r\n" pair gives one blank, not two, and the break at the end gives none, so the line
  // stops at "third".
  row("line breaks become blanks", QtWarningMsg, "default", "first\nsecond\r\nthird\n",
      "[Qt] warning: first second third");
}

void TestLog::qt_message_lines() {
  QFETCH(int, type);
  QFETCH(QString, category);
  QFETCH(QString, text);
  QFETCH(QString, line);
  const QByteArray name = category.toUtf8();
  // An empty category cell is passed as a null pointer, so the "no category" row stands for a
  // message that has no category name.
  QCOMPARE(qt_message_line(QtMsgType(type), category.isEmpty() ? nullptr : name.constData(), text), line);
}

void TestLog::route_lasts_as_long_as_its_guard() {
  LogCapture log;
  {
    const QtMessageRoute route;
    qWarning("a warning\nover two lines");
    qCWarning(lcSample) << "from a category";
  }
  QCOMPARE(log.lines(),
           (QStringList{"[Qt] warning: a warning over two lines", "[Qt] warning (diag.sample): from a category"}));
  // Qt Test's own handler is back: it sees (and here expects) the next warning.
  QTest::ignoreMessage(QtWarningMsg, "after the route");
  qWarning("after the route");
  // Still two: a third line would mean that the route goes on forwarding after its guard is gone.
  QCOMPARE(log.lines().size(), 2);
}

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
