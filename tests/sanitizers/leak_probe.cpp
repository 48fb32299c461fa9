// A test program that leaks on purpose: one QObject made in a test function and
// never freed, so the allocation's stack runs through Qt Core and Qt Test as every
// test's does. check_leak_probe.cmake runs it with the suite's suppressions and
// fails unless LeakSanitizer reports this very leak.
#include <QObject>
#include <QTest>

class LeakProbe : public QObject {
  Q_OBJECT

 private slots:
  void leaks_one_object() {
    leaked_ = new QObject;
    QVERIFY(leaked_);
    leaked_ = nullptr;  // the last pointer to it is gone
  }

 private:
  QObject* volatile leaked_ = nullptr;
};

QTEST_GUILESS_MAIN(LeakProbe)
#include "leak_probe.moc"
