// Looking up a code in the built-in table: code prefixes first, then descriptions
// holding every typed word, each code once, in table order, at most 50.
#include "pages/DTC_map.h"
#include "records/dtc/code_lookup.h"

#include <QtTest>

#include <QRegularExpression>

#include <algorithm>

using namespace diag;

namespace {

// Keeps order and repeats, so comparing the result also checks the sequence and catches a code
// listed twice.
QStringList codes_of(const std::vector<CodeMatch>& matches) {
  QStringList out;
  for (const auto& m : matches) out << m.code;
  return out;
}

}  // namespace

// Checks CodeLookup against the real built-in table, so the expected codes depend on its contents.
// Qt Test runs finds and technicians_words once for each row of the slot with the same name plus
// _data, and QFETCH picks the values by column name.
class TestCodeLookup : public QObject {
  Q_OBJECT

 private slots:
  void finds_data();
  void finds();
  void a_match_carries_the_table_description();
  void codes_come_first_then_descriptions_each_code_once();
  void at_most_the_limit();
  void technicians_words_data();
  void technicians_words();
  void a_table_word_is_found_only_at_the_start_of_a_word();
};

void TestCodeLookup::finds_data() {
  // The codes column is the complete expected result in order, unlike must_find in
  // technicians_words_data, which is only a minimum.
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("codes");

  QTest::newRow("a whole code") << "P0420" << QStringList{"P0420"};
  QTest::newRow("in lower case, with blanks around it") << "  p0420 " << QStringList{"P0420"};
  QTest::newRow("a prefix lists its codes in table order")
      << "p042"
      << QStringList{"P0420", "P0421", "P0422", "P0423", "P0424", "P0425", "P0426", "P0427", "P0428", "P0429"};
  // All words have to match: P0420 has catalyst and efficiency too, but is for bank 1, so it is
  // not listed.
  QTest::newRow("words of a description")
      << "catalyst efficiency bank 2" << QStringList{"P0430", "P0431", "P0432", "P0433"};
  QTest::newRow("the same words in another order, any case, more blanks")
      << "BANK 2   efficiency Catalyst" << QStringList{"P0430", "P0431", "P0432", "P0433"};
  QTest::newRow("words across punctuation") << "misfire random/multiple" << QStringList{"P0300"};
  // One word without a match empties the result, although "catalyst" alone finds codes.
  QTest::newRow("a word no description holds") << "catalyst zebra" << QStringList{};
  // Blank input needs its own rows because an empty prefix would fit every code in the table.
  QTest::newRow("nothing typed") << "" << QStringList{};
  QTest::newRow("only blanks") << "   " << QStringList{};
}

void TestCodeLookup::finds() {
  QFETCH(QString, typed);
  QFETCH(QStringList, codes);
  const CodeLookup lookup;
  QCOMPARE(codes_of(lookup.find(typed)), codes);
}

void TestCodeLookup::a_match_carries_the_table_description() {
  // The size is compared first because a failed QCOMPARE leaves the test, so matches[0] is read
  // only when it exists.
  const auto matches = CodeLookup().find(u"p0420");
  QCOMPARE(matches.size(), size_t(1));
  QCOMPARE(matches[0].description, QStringLiteral("Catalyst System Efficiency Below Threshold (Bank 1)"));
}

void TestCodeLookup::codes_come_first_then_descriptions_each_code_once() {
  // "b": B0000 by its code, then every description with a "b" -- B0000's own
  // ("...Plausibility...") among them, which must not list it a second time.
  const QStringList codes = codes_of(CodeLookup().find(u"b", 2000));
  // value(0) gives an empty string for an empty list, so a lookup that finds nothing fails here
  // instead of reading out of range.
  QCOMPARE(codes.value(0), QStringLiteral("B0000"));
  QCOMPARE(codes.count("B0000"), 1);
  // Without the code match, the rest must all have come from descriptions.
  const QStringList rest = codes.mid(1);
  // Keeps the checks below from passing on an empty or tiny list, and shows that the limit of 2000
  // replaces the default.
  QVERIFY(rest.size() > 100);
  QVERIFY(std::is_sorted(rest.begin(), rest.end()));  // table order is code order
  for (const QString& c : rest)
    QVERIFY(dtc_description(QStringView(c)).contains(QLatin1Char('b'), Qt::CaseInsensitive));
}

void TestCodeLookup::at_most_the_limit() {
  const CodeLookup lookup;
  // More codes start with P0 than the limit allows, so this shows where the list is cut: it keeps
  // the start of the table, from P0000 on.
  const QStringList codes = codes_of(lookup.find(u"p0"));
  QCOMPARE(codes.size(), CODE_LOOKUP_LIMIT);
  QCOMPARE(codes.first(), QStringLiteral("P0000"));
  QVERIFY(std::all_of(codes.begin(), codes.end(), [](const QString& c) { return c.startsWith("P0"); }));
  // Descriptions fill up to the cap too.
  QCOMPARE(lookup.find(u"sensor").size(), size_t(CODE_LOOKUP_LIMIT));
  // A limit passed by the caller is kept to as well: the same word that fills the default limit
  // stops at 5.
  QCOMPARE(lookup.find(u"sensor", 5).size(), size_t(5));
}

void TestCodeLookup::technicians_words_data() {
  // For "oxygen", P0030 and P0130 must be among the matches, and each match must have a word
  // starting with O2 or HO2S in its description. The bars in table_words separate alternatives of
  // a regular expression, so a special character in a new row would need escaping.
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("must_find");
  // Every match's description holds one of these at the start of a word: the
  // table's words, or what the technician may type for them.
  QTest::addColumn<QString>("table_words");

  QTest::newRow("oxygen") << "oxygen" << QStringList{"P0030", "P0130"} << "o2|ho2s";
  QTest::newRow("oxygen sensor, a phrase") << "Oxygen Sensor" << QStringList{"P0030", "P0130"} << "o2|ho2s";
  // Both alternatives include the heater, so a description that only names the sensor fails the
  // row.
  QTest::newRow("o2 sensor and another word")
      << "o2 sensor heater" << QStringList{"P0030"} << "ho2s heater|o2 sensor heater";
  QTest::newRow("cat") << "cat" << QStringList{"P0420"} << "catalyst";
  QTest::newRow("catalyst") << "catalyst" << QStringList{"P0420"} << "catalyst";
  QTest::newRow("misfire") << "misfire" << QStringList{"P0300"} << "misfire";
  QTest::newRow("coolant") << "coolant" << QStringList{"P0117"} << "coolant|ect";
  QTest::newRow("throttle") << "throttle" << QStringList{"P0121"} << "throttle|tps";
  QTest::newRow("mass air flow") << "mass air flow" << QStringList{"P0101"} << "maf|mass or volume air flow";
  QTest::newRow("maf") << "MAF" << QStringList{"P0101"} << "maf|mass or volume air flow";
  QTest::newRow("egr") << "egr" << QStringList{"P0401"} << "egr|exhaust gas recirculation";
  QTest::newRow("evap") << "evap" << QStringList{"P0442"} << "evap|evaporative";
  QTest::newRow("knock") << "knock" << QStringList{"P0325"} << "knock";
  // Only the start of a word is tied down, so "crank" in the pattern also accepts "Crankshaft".
  QTest::newRow("crank") << "crank" << QStringList{"P0335"} << "ckp|crank";
  QTest::newRow("crankshaft") << "crankshaft" << QStringList{"P0335"} << "ckp|crank";
  QTest::newRow("cam") << "cam" << QStringList{"P0340"} << "cmp|cam";
  QTest::newRow("camshaft") << "camshaft" << QStringList{"P0340"} << "cmp|cam";
  // The lean and rich codes may lack the words "fuel trim", so their own wording is allowed as
  // well.
  QTest::newRow("fuel trim, the lean and rich codes too")
      << "fuel trim" << QStringList{"P0170", "P0171", "P0172"} << "fuel trim|system too lean|system too rich";
  QTest::newRow("injector") << "injector" << QStringList{"P0201"} << "injector";
  QTest::newRow("transmission") << "transmission" << QStringList{"P0700"} << "transmission|tcm";
  QTest::newRow("a technician's word with a plain one") << "oxygen bank 2" << QStringList{"P0150"} << "o2|ho2s";
}

void TestCodeLookup::technicians_words() {
  QFETCH(QString, typed);
  QFETCH(QStringList, must_find);
  QFETCH(QString, table_words);
  // The high limit keeps the default one from cutting off a must_find code or hiding a wrong match
  // further down.
  const auto matches = CodeLookup().find(typed, 5000);
  const QStringList codes = codes_of(matches);
  for (const QString& c : must_find) QVERIFY2(codes.contains(c), qPrintable(c + " not in " + codes.join(' ')));
  // The character before the word must be neither a letter nor a digit, or the word opens the
  // text. So "ect" is accepted in "(ECT)" but not in "Detected". The brackets around %1 apply this
  // to every alternative, not just the first.
  const QRegularExpression word_start(QStringLiteral("(^|[^\\p{L}\\p{N}])(%1)").arg(table_words),
                                      QRegularExpression::CaseInsensitiveOption);
  // Checks every match, not just the must_find codes, so a synonym that brings in unrelated
  // descriptions fails here.
  for (const CodeMatch& m : matches)
    QVERIFY2(word_start.match(m.description).hasMatch(), qPrintable(m.code + " " + m.description));
}

void TestCodeLookup::a_table_word_is_found_only_at_the_start_of_a_word() {
  // "ECT" stands for coolant, but is inside "Detected" and "Correct"; "cat" is
  // inside "Communication" and "Indicator".
  for (const CodeMatch& m : CodeLookup().find(u"coolant", 5000))
    QVERIFY2(m.description.contains("Coolant", Qt::CaseInsensitive), qPrintable(m.description));
  // These loops would also pass with no matches; the "coolant" and "cat" rows of technicians_words
  // make sure there are some.
  for (const CodeMatch& m : CodeLookup().find(u"cat", 5000))
    QVERIFY2(m.description.contains("Catalyst", Qt::CaseInsensitive), qPrintable(m.description));
  // A word of no technician's table is still found anywhere, as typed.
  QVERIFY(codes_of(CodeLookup().find(u"ommunicat", 5000)).contains("U0001"));
}

// Runs with a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCodeLookup)
#include "test_code_lookup.moc"
