// The on-screen keyboard: what each key announces with the Shift latch off and
// on, where the 39 keys sit, and that rapid redraws leave no stray buttons.
#include <QGridLayout>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "support/touch.h"
#include "widgets/keyboard_widget.h"

using diag::VirtualKeyboard;

namespace {

// What a button shows: its text as Qt draws it, where "&&" is a literal "&" and a
// single "&" only marks the next character as the mnemonic (and is not drawn).
QString shown(const QPushButton* b) {
  const QString text = b->text();
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    // A marker is skipped, and a doubled one yields a single "&" by stepping onto the second. So
    // "&&" gives "&" and "&File" gives "File". The bounds check lets a lone "&" at the end vanish
    // without reading past the text.
    if (text.at(i) == QLatin1Char('&')) {
      if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) out += text.at(++i);
      continue;
    }
    out += text.at(i);
  }
  return out;
}

// The buttons currently in the grid (old ones may still await deletion).
QList<QPushButton*> grid_buttons(const VirtualKeyboard& kb) {
  QList<QPushButton*> out;
  for (int i = 0; i < kb.layout->count(); ++i)
    if (auto* b = qobject_cast<QPushButton*>(kb.layout->itemAt(i)->widget())) out << b;
  return out;
}

// Finds a key by the caption drawn at the moment, so the label must belong to the current layer:
// "Shift" with the latch off, "Shift▲" with it on. Returns null if no such key is in the grid. A
// pressed Shift replaces the buttons, so look keys up afresh and do not hold on to the pointer.
QPushButton* key(const VirtualKeyboard& kb, const QString& label) {
  for (QPushButton* b : grid_buttons(kb))
    if (shown(b) == label) return b;
  return nullptr;
}

// Clicks the key with this caption and returns what the keyboard announced.
QStringList press(VirtualKeyboard& kb, const QString& label) {
  // A spy records only what is emitted after its creation, so it has to exist before the click.
  QSignalSpy spy(&kb, &VirtualKeyboard::keyPressed);
  QPushButton* b = key(kb, label);
  // The check macros return without a value and cannot be used in a function that returns a list.
  // This marker entry makes the caller's comparison fail and names the missing caption.
  if (!b) return {QStringLiteral("<no key %1>").arg(label)};
  QTest::mouseClick(b, Qt::LeftButton);
  QStringList out;
  for (const auto& args : spy) out << args.at(0).toString();
  return out;
}

}  // namespace

// Each test builds its own keyboard, so no latch state carries over. The keys are reached through
// the grid layout and the helpers above, by caption or by cell, and what they type is read from
// the keyPressed signal.
class TestKeyboard : public QObject {
  Q_OBJECT

 private slots:
  void fingers_type_on_both_layers();
  void keys_sit_in_their_grid_cells();
  void emitted_texts_data();
  void emitted_texts();
  void shift_latches_until_pressed_again();
  void every_character_key_shows_what_it_types();
  void quick_shift_flips_leave_39_buttons();
  void look_and_layout();
};

void TestKeyboard::keys_sit_in_their_grid_cells() {
  VirtualKeyboard kb;
  // Four rows of 10, 10, 9 and 7 characters make 36, and Shift, Space and erase bring it to 39.
  QCOMPARE(grid_buttons(kb).size(), 39);
  struct Cell {
    const char* label;
    int row, col, col_span;
  };
  // The first and last key of each character row stand for the whole row. The bottom row spans 2 +
  // 6 + 2 columns and so fills the same ten as the digits.
  const Cell cells[] = {{"1", 0, 0, 1},     {"0", 0, 9, 1},     {"q", 1, 0, 1}, {"p", 1, 9, 1},
                        {"a", 2, 0, 1},     {"l", 2, 8, 1},     {"z", 3, 0, 1}, {"m", 3, 6, 1},
                        {"Shift", 4, 0, 2}, {"Space", 4, 2, 6}, {"⌫", 4, 8, 2}};
  for (const Cell& c : cells) {
    QPushButton* b = key(kb, QString::fromUtf8(c.label));
    QVERIFY2(b, c.label);
    int row, col, rspan, cspan;
    kb.layout->getItemPosition(kb.layout->indexOf(b), &row, &col, &rspan, &cspan);
    QCOMPARE(row, c.row);
    QCOMPARE(col, c.col);
    QCOMPARE(cspan, c.col_span);
    QCOMPARE(rspan, 1);
  }
  // The rows are not staggered: nothing right of "l" or "m".
  QVERIFY(!kb.layout->itemAtPosition(2, 9));
  for (int c = 7; c <= 9; ++c) QVERIFY(!kb.layout->itemAtPosition(3, c));
}

void TestKeyboard::emitted_texts_data() {
  QTest::addColumn<bool>("shift");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QStringList>("emitted");
  QTest::newRow("digit") << false << "5" << QStringList{"5"};
  QTest::newRow("first digit") << false << "1" << QStringList{"1"};
  QTest::newRow("letter") << false << "q" << QStringList{"q"};
  // Space and erase are the keys whose caption differs from what they announce: one blank, and the
  // word BACKSPACE.
  QTest::newRow("space is one blank") << false << "Space" << QStringList{" "};
  QTest::newRow("erase") << false << "⌫" << QStringList{"BACKSPACE"};
  QTest::newRow("shift emits nothing") << false << "Shift" << QStringList{};
  QTest::newRow("shifted first digit") << true << "!" << QStringList{"!"};
  QTest::newRow("shifted 5") << true << "%" << QStringList{"%"};
  QTest::newRow("shifted 0") << true << ")" << QStringList{")"};
  QTest::newRow("capital") << true << "Q" << QStringList{"Q"};
  QTest::newRow("space under shift") << true << "Space" << QStringList{" "};
  QTest::newRow("erase under shift") << true << "⌫" << QStringList{"BACKSPACE"};
  QTest::newRow("shift under shift emits nothing") << true << "Shift▲" << QStringList{};
}

void TestKeyboard::emitted_texts() {
  QFETCH(bool, shift);
  QFETCH(QString, caption);
  QFETCH(QStringList, emitted);
  VirtualKeyboard kb;
  // The latch is set directly, so a fault in clicking Shift does not fail these rows.
  if (shift) kb.toggle_shift();
  QCOMPARE(press(kb, caption), emitted);
}

void TestKeyboard::shift_latches_until_pressed_again() {
  VirtualKeyboard kb;
  QCOMPARE(press(kb, "Shift"), QStringList{});
  QVERIFY(kb.shift_on);
  QStringList top;
  // Read by cell and not by caption, so the order of the shifted row is checked too.
  for (int c = 0; c < 10; ++c) top << shown(qobject_cast<QPushButton*>(kb.layout->itemAtPosition(0, c)->widget()));
  QCOMPARE(top.join(' '), QStringLiteral("! @ # $ % ^ & * ( )"));

  // Typing does not release the latch.
  QStringList typed = press(kb, "A") + press(kb, "B") + press(kb, "C");
  // The extra parentheses keep the preprocessor from splitting the macro's argument at the commas
  // in the braces.
  QCOMPARE(typed, (QStringList{"A", "B", "C"}));
  QVERIFY(key(kb, "Shift▲"));

  press(kb, "Shift▲");
  QVERIFY(!kb.shift_on);
  QVERIFY(key(kb, "Shift"));
  QCOMPARE(press(kb, "a"), QStringList{"a"});
  QCOMPARE(press(kb, "1"), QStringList{"1"});

  // Nothing but the 36 characters, Space and erase can be typed.
  for (const char* absent : {".", "-", "_", ","}) QVERIFY(!key(kb, absent));
}

void TestKeyboard::every_character_key_shows_what_it_types() {
  VirtualKeyboard kb;
  kb.resize(800, 300);
  kb.show();
  for (bool shift : {false, true}) {
    // Toggling flips the latch, so it is called only when the wanted layer is not already showing.
    if (kb.shift_on != shift) kb.toggle_shift();
    // A key's row and column in kb.keys are also its grid cell. Shift, Space and erase are not
    // covered by this loop, since their captions are longer than the one character demanded below.
    for (int r = 0; r < kb.keys.size(); ++r) {
      for (int c = 0; c < kb.keys.at(r).size(); ++c) {
        auto* b = qobject_cast<QPushButton*>(kb.layout->itemAtPosition(r, c)->widget());
        QSignalSpy spy(&kb, &VirtualKeyboard::keyPressed);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(shown(b), spy.at(0).at(0).toString());
        QCOMPARE(shown(b).size(), 1);
      }
    }
  }
  // "&" is drawn, not taken as a mnemonic marker: its key does not look blank.
  QPushButton* amp = key(kb, "&");
  QVERIFY(amp);
  // A child of the keyboard takes on its style sheet, and with the same size it looks like the key
  // without a caption. Any difference between the two images is then the drawn "&".
  QPushButton blank(&kb);
  blank.setGeometry(amp->geometry());
  blank.show();
  QVERIFY(amp->grab().toImage() != blank.grab().toImage());
}

void TestKeyboard::quick_shift_flips_leave_39_buttons() {
  VirtualKeyboard kb;
  // An even number of clicks brings the latch back to off.
  for (int i = 0; i < 10; ++i) {
    QPushButton* shift = key(kb, kb.shift_on ? "Shift▲" : "Shift");
    QVERIFY(shift);
    QTest::mouseClick(shift, Qt::LeftButton);  // the clicked button itself goes away
  }
  QVERIFY(!kb.shift_on);
  QCOMPARE(grid_buttons(kb).size(), 39);
  // The grid has the right count at once, but replaced buttons remain children until the event
  // loop deletes them. This check therefore retries while events are processed.
  QTRY_COMPARE(kb.findChildren<QPushButton*>().size(), 39);
  QVERIFY(key(kb, "Shift"));
  QCOMPARE(press(kb, "z"), QStringList{"z"});
}

void TestKeyboard::look_and_layout() {
  VirtualKeyboard kb;
  QCOMPARE(kb.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  QCOMPARE(kb.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
  QCOMPARE(kb.layout->horizontalSpacing(), 10);
  QCOMPARE(kb.layout->verticalSpacing(), 8);
  QCOMPARE(kb.layout->contentsMargins(), QMargins(10, 10, 10, 10));
  const QString qss = kb.styleSheet();
  for (const char* part :
       {"#848484", "1px solid #cccccc", "border-radius: 8px", "padding: 10px 14px", "font-size: 20px",
        "font-weight: 500", "min-width: 35px", "min-height: 35px", ":pressed", "#b0b0b0"})
    QVERIFY2(qss.contains(QLatin1String(part)), part);
  // Matches a text colour property but not one like background-color, where a hyphen stands before
  // the word. The keyboard's own sheet must set no text colour.
  QVERIFY(!qss.contains(QRegularExpression(QStringLiteral("(^|[^-])color\\s*:"))));
  for (QPushButton* b : grid_buttons(kb)) QCOMPARE(b->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

// Keys of both layers under a finger: each tap announces its text once.
void TestKeyboard::fingers_type_on_both_layers() {
  VirtualKeyboard kb;
  kb.resize(800, 300);
  kb.show();
  QVERIFY(QTest::qWaitForWindowExposed(&kb));
  QSignalSpy spy(&kb, &VirtualKeyboard::keyPressed);
  // Looks the key up for each tap, because Shift replaces the buttons. The failing check inside
  // leaves only this lambda, which is why the loop below asks whether the test has failed.
  auto tap = [&](const QString& label) {
    QPushButton* b = key(kb, label);
    QVERIFY2(b, qPrintable(label));
    diag::test::Finger::tap(b);
    // Deletes the replaced buttons now, so that the next tap does not meet leftovers of the old
    // layer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  for (const char* k : {"1", "a", "Space", "⌫", "Shift", "!", "A", "Shift▲", "q"}) {
    tap(QString::fromUtf8(k));
    if (QTest::currentTestFailed()) return;
  }
  QStringList out;
  for (const auto& args : spy) out << args.at(0).toString();
  // Nine taps give seven texts, because the two on Shift announce nothing.
  QCOMPARE(out, (QStringList{"1", "a", " ", "BACKSPACE", "!", "A", "q"}));
  QVERIFY(!kb.shift_on);
}

// Widgets need a full application object, which this macro creates before running the tests.
QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
