// The built-in DTC description table: its key set, its fixed texts, the properties
// every description keeps, and the exact-match lookup.
#include "pages/DTC_map.h"

#include <QtTest>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace diag;

namespace {

// The codes the table must hold, written as spans the way the documentation lists
// them. Decimal spans hold only the codes whose last four characters are decimal
// digits; hexadecimal spans count in base 16.
const char* const kDecimal[] = {
    "P0000-P0167", "P0169-P0396", "P0400-P0403", "P0405-P0999", "P1300",       "P2033",       "P2047",
    "P2100",       "P2119",       "P2122",       "P2127",       "P2200-P2201", "P2288",       "P2455",
    "P2562",       "P2564-P2565", "P2622",       "P2900",       "P2904",       "U0001-U0074", "U0080-U0439",
    "U0480-U0489", "U0494-U0499", "U0501-U0509", "U0511-U0519", "U0521-U0529", "U0531-U0539", "U0541-U0549",
    "U0551-U0559", "U0561-U0565", "U0587-U0589", "U0592-U0599", "U0623",       "U1000-U1023", "U1040-U1068",
    "U1085-U1113", "U1130-U1160", "U1176-U1252", "U2020-U2033", "U2050-U2051", "U2060-U2062", "U2202",
    "U2226",       "U2235",       "U2300",       "U2306",       "U2338",       "U2355",       "U2362",
    "U2366-U2367", "U2385",       "U2403",       "U2428",       "U2469-U2475", "U2499-U2528", "U2600-U2607",
    "U2609-U2611", "U2613",       "C0035",       "C0040",       "C0045",       "C0050",       "C0110",
    "C0121",       "C0221",       "C0225",       "C0235",       "C0241",       "C0265",       "C0290",
    "C0550",       "C3300",       "B0000",
};
// Base 16 lets a span count through letters: "U010A-U010F" gives six codes. Read in base 10,
// "010A" would stop at the A and yield 10.
const char* const kHexadecimal[] = {
    "P007D",       "P01C1", "P023A",       "P023D",       "P02C1",       "P040D", "P05F7",       "P203A",
    "P203D",       "P208A", "P20FA",       "P21D0-P21D1", "P242D",       "P244B", "P245A",       "P24A4",
    "P24D0",       "P262B", "P3B80",       "U010A-U010F", "U011A-U011D", "U016A", "U017A-U017F", "U029A-U029B",
    "U029D-U029E", "U02A3", "U050A",       "U051A",       "U052A",       "U053A", "U054A-U054B", "U055A-U055E",
    "U058A",       "U060F", "U101A-U101B", "U12A3",       "U201D",       "U201F", "U260A",
};
// As a number "21T0" would stop at the T and leave 21, so this key bypasses expand() and goes into
// the set as it stands.
const char* const kOddKeys[] = {"P21T0"};  // T in fourth place: held and found like any other key

// Adds the codes of one span to out, both ends included. "P1300" has no dash, so first equals last
// and the loop runs once; "P0169-P0396" gives 228 codes. Codes that two spans share collapse in
// the set. A failed check leaves only this function, but the running test still counts as failed.
void expand(std::set<std::string>& out, const std::string& span, int base) {
  const auto dash = span.find('-');
  const std::string first = span.substr(0, dash);
  const std::string last = dash == std::string::npos ? first : span.substr(dash + 1);
  QCOMPARE_EQ(first[0], last[0]);
  const int from = std::stoi(first.substr(1), nullptr, base);
  const int to = std::stoi(last.substr(1), nullptr, base);
  QVERIFY(from <= to);
  for (int n = from; n <= to; ++n) {
    // Writes the number back in the base it was read in: 266 in base 16 becomes "10a", then "10A",
    // then "010A". The padding restores the zeros that stoi dropped, and the upper case is needed
    // because keys are compared exactly.
    out.insert(first[0] + QString::number(n, base).toUpper().rightJustified(4, u'0').toStdString());
  }
}

std::set<std::string> expected_keys() {
  std::set<std::string> keys;
  for (const char* span : kDecimal) expand(keys, span, 10);
  for (const char* span : kHexadecimal) expand(keys, span, 16);
  for (const char* key : kOddKeys) keys.insert(key);
  return keys;
}

// An unknown code gives a null QString, so the caller's comparison fails instead of reading
// through a null pointer.
QString text_of(const char* code) {
  const DtcEntry* entry = find_dtc(code);
  return entry ? QString::fromUtf8(entry->description.data(), qsizetype(entry->description.size())) : QString();
}

// The result follows table order, which some callers rely on and others remove by sorting. The
// parameter is a plain function pointer, so a lambda passed here cannot have captures.
QStringList codes_where(bool (*test)(const QString&)) {
  QStringList codes;
  for (const DtcEntry& e : DTC_INFO_MAP) {
    if (test(QString::fromUtf8(e.description.data(), qsizetype(e.description.size()))))
      codes << QString::fromLatin1(e.code.data(), qsizetype(e.code.size()));
  }
  return codes;
}

}  // namespace

// Qt Test runs the private slots. A slot ending in _data fills rows for the slot of the same name
// without that ending, which then runs once per row.
class TestDtcMap : public QObject {
  Q_OBJECT

 private slots:
  void key_set_is_exactly_the_documented_codes() {
    const std::set<std::string> expected = expected_keys();
    QCOMPARE(expected.size(), std::size_t(1881));
    // The decimal span P0000-P0999 lacks exactly these five codes.
    for (const char* absent : {"P0168", "P0397", "P0398", "P0399", "P0404"}) QVERIFY(!expected.count(absent));

    std::set<std::string> actual;
    for (const DtcEntry& e : DTC_INFO_MAP) actual.insert(std::string(e.code));
    QCOMPARE(actual.size(), DTC_INFO_MAP.size());  // each code once
    QCOMPARE(dtc_map_size(), std::size_t(1881));

    std::vector<std::string> missing, extra;
    // set_difference needs both inputs in ascending order, which std::set provides. Running it in
    // both directions tells codes the table lacks from codes it should not have.
    std::ranges::set_difference(expected, actual, std::back_inserter(missing));
    std::ranges::set_difference(actual, expected, std::back_inserter(extra));
    // Names only the first code. The test for empty guards front(), which is undefined on an empty
    // vector.
    QVERIFY2(missing.empty(), ("missing: " + (missing.empty() ? "" : missing.front())).c_str());
    QVERIFY2(extra.empty(), ("unexpected: " + (extra.empty() ? "" : extra.front())).c_str());
  }

  // is_sorted lets equal neighbours pass; duplicates are caught by the size comparison in the key
  // set test.
  void keys_are_sorted_and_well_formed() {
    QVERIFY(std::ranges::is_sorted(DTC_INFO_MAP, {}, &DtcEntry::code));
    for (const DtcEntry& e : DTC_INFO_MAP) {
      const QString code = QString::fromLatin1(e.code.data(), qsizetype(e.code.size()));
      // P21T0 is excepted by name because its T is not a hexadecimal digit, which the pattern
      // demands of the last four characters.
      QVERIFY2(code == u"P21T0" || QRegularExpression(u"^[PUCB][0-9A-F]{4}$"_qs).match(code).hasMatch(),
               qPrintable(code));
    }
  }

  void group_counts_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("entries");
    // The counts add up to 1881, the size of the whole table, so no entry can begin with any other
    // pair. P0 is 995 codes from the decimal spans plus 7 from the hexadecimal ones; the 29 of P2
    // include P21T0.
    const std::pair<const char*, int> groups[] = {{"P0", 1002}, {"P1", 1},  {"P2", 29}, {"P3", 1}, {"U0", 556},
                                                  {"U1", 193},  {"U2", 84}, {"C0", 13}, {"C3", 1}, {"B0", 1}};
    for (const auto& [group, entries] : groups) QTest::newRow(group) << QString::fromLatin1(group) << entries;
  }
  void group_counts() {
    QFETCH(QString, group);
    QFETCH(int, entries);
    const auto n = std::ranges::count_if(DTC_INFO_MAP, [&](const DtcEntry& e) {
      return QLatin1StringView(e.code.data(), 2) == group;
    });
    QCOMPARE(int(n), entries);
  }

  void fixed_descriptions_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("description");
    const std::pair<const char*, const char16_t*> fixed[] = {
        {"P0000", u"No trouble code / No fault detected"},
        {"P0300", u"Random/Multiple Cylinder Misfire Detected"},
        {"P0420", u"Catalyst System Efficiency Below Threshold (Bank 1)"},
        {"U0001", u"High Speed CAN Communication Bus"},
        {"U0100", u"Lost Communication With ECM/PCM"},
        {"U0122", u"Lost Communication With Vehicle Dynamics Control Module (VDC)"},
        {"U02A3", u"Lost Communication With PM Sensor Module"},
        {"P2455", u"Diesel Particulate Filter Differential Pressure Sensor Circuit High Input"},
        {"P0098", u"AIR INTAKE MANIFOLD TEMPERATURE CIRCUIT SHORT TO BATTERY OR OPEN"},
        {"C0035", u"Left Front Wheel Speed Sensor Circuit"},
        {"B0000", u"Vehicle Speed Information Circuit Plausibility Failure"},
        {"U0006", u"High Speed CAN Communication Bus (\u2013) Open"},
    };
    for (const auto& [code, text] : fixed) QTest::newRow(code) << QString::fromLatin1(code) << QString::fromUtf16(text);
  }
  // Both forms of dtc_description(), for a QStringView and for a byte string, must give the same
  // text.
  void fixed_descriptions() {
    QFETCH(QString, code);
    QFETCH(QString, description);
    QCOMPARE(dtc_description(QStringView(code)), description);
    QCOMPARE(dtc_description(code.toStdString()), description);
  }

  void every_description_is_valid_utf8_of_13_to_87_characters() {
    for (const DtcEntry& e : DTC_INFO_MAP) {
      const QByteArray bytes(e.description.data(), qsizetype(e.description.size()));
      const QString text = QString::fromUtf8(bytes);
      // Decoding turns invalid bytes into U+FFFD, so encoding again yields other bytes than the
      // table holds. The second condition also rejects a U+FFFD written in the table itself, which
      // would survive the round trip.
      QVERIFY2(text.toUtf8() == bytes && !text.contains(QChar::ReplacementCharacter), e.code.data());
      const auto characters = text.toUcs4().size();
      QVERIFY2(characters >= 13 && characters <= 87, qPrintable(QString::fromUtf8(bytes)));
      // trimmed() looks only at the ends, hence the separate search for a tab inside the text.
      QVERIFY2(text.trimmed() == text && !text.contains(u'\t'), e.code.data());
    }
  }

  void letter_case_is_kept_as_written() {
    const auto all_upper = [](const QString& t) { return t.toUpper() == t; };
    const auto all_lower = [](const QString& t) { return t.toLower() == t; };
    QStringList upper = codes_where(all_upper), lower = codes_where(all_lower);
    upper.sort();
    lower.sort();
    QCOMPARE(upper, QStringList({"P0098", "P01C1", "P0365", "P0405", "P0549", "P05F7", "P2033", "P20FA", "P2119",
                                 "P21D1", "P21T0", "U12A3"}));
    QCOMPARE(lower, QStringList({"P2900", "P2904"}));
  }

  void typographic_characters_are_preserved() {
    // The counts pin the characters down: an ASCII substitute anywhere changes them.
    QCOMPARE(codes_where([](const QString& t) { return t.contains(u'\u2013'); }).size(), 81);

    const QStringList low_high = codes_where([](const QString& t) { return t.contains(u'\u201E'); });
    QCOMPARE(low_high.size(), 27);
    for (const QString& code : low_high) QVERIFY2(code.startsWith(u"U01"), qPrintable(code));
    QVERIFY(low_high.contains(u"U0142"_qs) && low_high.contains(u"U0170"_qs));
    QCOMPARE(text_of("U0142"), QString::fromUtf16(u"Lost Communication With Body Control Module \u201EB\u201C"));

    // U+201D picks out the texts quoted with the U+201C and U+201D pair. Searching for U+201C
    // would not do, since it also closes quotations opened by U+201E, as in U0142 above.
    QStringList curly = codes_where([](const QString& t) { return t.contains(u'\u201D'); });
    curly.sort();
    QCOMPARE(curly, QStringList({"P0365", "P21D1", "P21T0", "P2562", "U0480"}));
    for (const QString& code : curly) {
      const QString t = text_of(code.toLatin1().constData());
      QCOMPARE(t.count(u'\u201C'), t.count(u'\u201D'));
    }

    // Left unsorted on purpose: the comparison below also needs the twelve codes P0008 to P0019 to
    // come out in table order.
    QStringList nbsp = codes_where([](const QString& t) { return t.contains(QChar::Nbsp); });
    QStringList p0008_to_p0019;
    for (int n = 8; n <= 19; ++n) p0008_to_p0019 << u"P%1"_qs.arg(n, 4, 10, QChar(u'0'));
    QCOMPARE(nbsp, p0008_to_p0019);
    QVERIFY(text_of("P0016").contains(QString::fromUtf16(u"(Bank\u00A01 Sensor\u00A0A)")));

    // No straight ASCII quote stands in for a typographic one.
    QVERIFY(codes_where([](const QString& t) { return t.contains(u'"'); }).isEmpty());
  }

  void lookup_is_an_exact_match_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("found");
    // The false rows are near misses: wrong letter case, a space or newline at an end, a character
    // too few or too many. P0167 and P0169 are held on either side of P0168, which is not.
    const std::pair<const char*, bool> rows[] = {
        {"P0300", true},   {"p0300", false}, {" P0300", false}, {"P0300 ", false}, {"P030", false},
        {"P03000", false}, {"P0", false},    {"", false},       {"P0168", false},  {"P0397", false},
        {"P0404", false},  {"P0167", true},  {"P0169", true},   {"P0396", true},   {"P0405", true},
        {"U010A", true},   {"U010a", false}, {"u010A", false},  {"U0100", true},   {"P21T0", true},
        {"P21t0", false},  {"P2A00", false}, {"C0036", false},  {"B0001", false},  {"P0300\n", false},
    };
    for (const auto& [code, found] : rows) QTest::newRow(*code ? code : "(empty)") << QByteArray(code) << found;
    // An embedded NUL must not cut the code short.
    QTest::newRow("P0300 + NUL") << QByteArray("P0300\0", 6) << false;
  }
  void lookup_is_an_exact_match() {
    QFETCH(QByteArray, code);
    QFETCH(bool, found);
    // Built from pointer and length, so the row with the embedded NUL keeps all six bytes.
    const std::string_view key(code.constData(), std::size_t(code.size()));
    const QString unknown = u"Please refer DTC Document"_qs;
    const DtcEntry* entry = find_dtc(key);
    QCOMPARE(entry != nullptr, found);
    if (entry) QCOMPARE(entry->code, key);
    const QString text = dtc_description(key);
    // The fallback text must appear exactly when there is no entry, so a found code may not carry
    // it as its description.
    QCOMPARE(text == unknown, !found);
    QCOMPARE(dtc_description(QStringView(QString::fromLatin1(code))), text);
  }

  void neighbouring_codes_are_different_entries() {
    QCOMPARE(dtc_description("U0100"), u"Lost Communication With ECM/PCM"_qs);
    QVERIFY(dtc_description("U010A") != dtc_description("U0100"));
    QVERIFY(find_dtc("U010A") != find_dtc("U0100"));
    // Non-ASCII text can never be a key.
    QCOMPARE(dtc_description(QStringView(u"P03\u00D60")), u"Please refer DTC Document"_qs);
  }
};

// A QCoreApplication is enough, as no test here makes a widget. The .moc file is included because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDtcMap)
#include "test_dtc_map.moc"
