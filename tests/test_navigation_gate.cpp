// The navigation gate: which widgets each caller's close shuts and its open gives
// back, starting from a window whose navigation is fully open.
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "support/widget_helpers.h"
#include "ui/form.h"
#include "widgets/navigation_gate.h"

#include <memory>
#include <utility>
#include <vector>

using namespace diag;
using Variant = NavigationGate::Variant;

Q_DECLARE_METATYPE(NavigationGate::Variant)
using Steps = std::vector<std::pair<bool, NavigationGate::Variant>>;  // (close?, variant) in order
Q_DECLARE_METATYPE(Steps)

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
  void overlapping_waits_data();
  void overlapping_waits();
};

void TestNavigationGate::variants_data() {
  QTest::addColumn<Variant>("variant");
  QTest::addColumn<bool>("flag");
  QTest::addColumn<bool>("items");
  QTest::addColumn<bool>("list");
  QTest::addColumn<bool>("logo");
  QTest::addColumn<bool>("logo_blocked");
  // What each caller's wait leaves taking taps, from all open.
  QTest::newRow("no ECU status report yet: the items") << Variant::Sidebar << false << false << true << true << false;
  QTest::newRow("before the first message: the logo") << Variant::Logo << true << true << true << false << false;
  QTest::newRow("start and an ECU connecting: items and logo")
      << Variant::Connecting << false << false << true << false << false;
  QTest::newRow("the DTC page's wait: items, list and logo")
      << Variant::DtcWait << false << false << false << false << false;
  QTest::newRow("the busy overlay: items, list, logo and its signals")
      << Variant::BusyWait << false << false << false << false << true;
  QTest::newRow("the document viewer: list and logo, the items keep their flags")
      << Variant::Document << false << true << false << false << false;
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

// Waits that overlap, each caller doing what it does: a close while another
// caller's close holds, then a notice. `steps` are (close?, variant) in order;
// the look is taken after the last.

void TestNavigationGate::overlapping_waits_data() {
  QTest::addColumn<Steps>("steps");
  QTest::addColumn<bool>("flag");
  QTest::addColumn<bool>("items");
  QTest::addColumn<bool>("list");
  QTest::addColumn<bool>("logo");
  QTest::addColumn<bool>("logo_blocked");
  const auto close = [](Variant v) { return std::pair{true, v}; };
  const auto open = [](Variant v) { return std::pair{false, v}; };
  // A Reload while the Connecting overlay shows (GOTECU): the busy overlay's
  // hiding opens everything, though the Connecting overlay still shows.
  QTest::newRow("Reload during Connecting, the busy overlay shown")
      << Steps{close(Variant::Connecting), close(Variant::BusyWait)} << false << false << false << false << true;
  QTest::newRow("Reload during Connecting, the busy overlay hidden")
      << Steps{close(Variant::Connecting), close(Variant::BusyWait), open(Variant::BusyWait)} << true << true << true
      << true << false;
  // A DTC report during a Settings save: the DTC page's wait ends and opens its
  // set; the logo's signals stay blocked until the busy overlay hides.
  QTest::newRow("DTC report during a save")
      << Steps{close(Variant::BusyWait), close(Variant::DtcWait), open(Variant::DtcWait)} << true << true << true
      << true << true;
  QTest::newRow("DTC report during a save, then SAVSUC")
      << Steps{close(Variant::BusyWait), close(Variant::DtcWait), open(Variant::DtcWait), open(Variant::Connecting),
               open(Variant::BusyWait)}
      << true << true << true << true << false;
  // "SAVSUC" while the document viewer is open: the router's open gives back the
  // items and the logo, the busy overlay's hiding the list; the viewer's own
  // hiding afterwards leaves the items' flags as they are.
  QTest::newRow("SAVSUC with a document open, the router's open")
      << Steps{close(Variant::Document), open(Variant::Connecting)} << true << true << false << true << false;
  QTest::newRow("SAVSUC with a document open, the busy overlay hidden")
      << Steps{close(Variant::Document), open(Variant::Connecting), open(Variant::BusyWait)} << true << true << true
      << true << false;
  QTest::newRow("the document closed after SAVSUC")
      << Steps{close(Variant::Document), open(Variant::Connecting), open(Variant::BusyWait), open(Variant::Document)}
      << true << true << true << true << false;
  QTest::newRow("the document closed while the items are shut")
      << Steps{close(Variant::Sidebar), close(Variant::Document), open(Variant::Document)} << true << false << true
      << true << false;
}

void TestNavigationGate::overlapping_waits() {
  QFETCH(Steps, steps);
  QFETCH(bool, flag);
  QFETCH(bool, items);
  QFETCH(bool, list);
  QFETCH(bool, logo);
  QFETCH(bool, logo_blocked);
  Form form;
  std::unique_ptr<QWidget> window(test::make_form_window(form));
  NavigationGate gate(form);
  gate.open(Variant::Connecting);
  for (const auto& [shut, variant] : steps) shut ? gate.close(variant) : gate.open(variant);
  QCOMPARE(text_of(look_of(form)), text_of({flag, items, list, logo, logo_blocked}));
}

QTEST_MAIN(TestNavigationGate)
#include "test_navigation_gate.moc"
