// The navigation gate: which widgets each caller's close shuts and its open gives
// back, starting from a window whose navigation is fully open.
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "support/widget_helpers.h"
#include "ui/form.h"
#include "widgets/navigation_gate.h"

#include <memory>

using namespace diag;
using Variant = NavigationGate::Variant;

Q_DECLARE_METATYPE(NavigationGate::Variant)

namespace {

// What the gate can change, as one comparable value.
struct Look {
  bool flag, items, list, logo, logo_blocked;
};

Look look_of(const Form& form) {
  bool items = true;
  for (int i = 0; i < form.listWidget->count(); ++i)
    items &= bool(form.listWidget->item(i)->flags() & Qt::ItemIsEnabled);
  return {form.sidebar_enabled, items, form.listWidget->isEnabled(), form.btnSetting->isEnabled(),
          form.btnSetting->signalsBlocked()};
}

QString text_of(const Look& l) {
  return QStringLiteral("flag %1 items %2 list %3 logo %4 blocked %5")
      .arg(l.flag)
      .arg(l.items)
      .arg(l.list)
      .arg(l.logo)
      .arg(l.logo_blocked);
}

constexpr Look OPEN{true, true, true, true, false};

}  // namespace

class TestNavigationGate : public QObject {
  Q_OBJECT

 private slots:
  void variants_data();
  void variants();
};

void TestNavigationGate::variants_data() {
  QTest::addColumn<Variant>("variant");
  QTest::addColumn<bool>("flag");
  QTest::addColumn<bool>("items");
  QTest::addColumn<bool>("list");
  QTest::addColumn<bool>("logo");
  QTest::addColumn<bool>("logo_blocked");
  // What is left after close(variant), from all open.
  QTest::newRow("Sidebar") << Variant::Sidebar << false << false << true << true << false;
  QTest::newRow("Logo") << Variant::Logo << true << true << true << false << false;
  QTest::newRow("Connecting") << Variant::Connecting << false << false << true << false << false;
  QTest::newRow("DtcWait") << Variant::DtcWait << false << false << false << false << false;
  QTest::newRow("BusyWait") << Variant::BusyWait << false << false << false << false << true;
  // The document viewer leaves the items' flags alone.
  QTest::newRow("Document") << Variant::Document << false << true << false << false << false;
}

void TestNavigationGate::variants() {
  QFETCH(Variant, variant);
  QFETCH(bool, flag);
  QFETCH(bool, items);
  QFETCH(bool, list);
  QFETCH(bool, logo);
  QFETCH(bool, logo_blocked);
  Form form;
  std::unique_ptr<QWidget> window(test::make_form_window(form));
  NavigationGate gate(form);
  gate.open(Variant::Connecting);
  QCOMPARE(text_of(look_of(form)), text_of(OPEN));

  gate.close(variant);
  QCOMPARE(text_of(look_of(form)), text_of({flag, items, list, logo, logo_blocked}));
  QCOMPARE(gate.is_open(), flag);
  gate.open(variant);
  QCOMPARE(text_of(look_of(form)), text_of(OPEN));
  QVERIFY(gate.is_open());
}

QTEST_MAIN(TestNavigationGate)
#include "test_navigation_gate.moc"
