// The two JSON text forms: byte-exact wire payloads and config.json layouts.
#include "common/json_text.h"

#include <QtTest>

#include <clocale>
#include <limits>

using diag::Json;

// Checks how JSON text is read and written by feeding small documents through the parsers and
// writers and comparing the results byte for byte. Qt Test runs each slot once per row of the slot
// of the same name ending in _data, and QFETCH picks up that row's columns by name. The tests
// split along two readers: parse_json turns a number no double can hold into the nearest one it
// can, while parse_json_file keeps the number's own text. Reading back what was written ties the
// readers and the writers together. The rows share no state, except for the process locale, which
// one test changes and restores.
class JsonTextTest : public QObject {
  Q_OBJECT
 private slots:
  void wire_form_data();
  void wire_form();
  void file_form_data();
  void file_form();
  void numbers_data();
  void numbers();
  void numbers_read_back();
  void invalid_utf8_is_replaced_not_thrown();
  void valid_json_beyond_a_double_data();
  void valid_json_beyond_a_double();
  void raw_numbers_read_as_numbers();
  void numbers_read_alike_under_a_decimal_comma();
  void repeated_keys_keep_first_place_last_value_data();
  void repeated_keys_keep_first_place_last_value();
  void only_json_is_read_data();
  void only_json_is_read();
  void display_text_data();
  void display_text();
  void visible_controls_data();
  void visible_controls();
};

void JsonTextTest::wire_form_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QByteArray>("expected");
  // One blank follows each colon and each comma, and none stands inside the braces. That spacing
  // is what makes the 20 bytes: 9 up to the first value, 2 for the separator, 8 for the second
  // member and 1 for the closing brace.
  QTest::newRow("stop command is 20 bytes") << R"({"TYP":1,"CMD":3})" << QByteArray(R"({"TYP": 1, "CMD": 3})");
  QTest::newRow("nested objects keep order")
      << R"({"b":{"z":1,"a":[1,2]},"a":"x"})" << QByteArray(R"({"b": {"z": 1, "a": [1, 2]}, "a": "x"})");
  QTest::newRow("empty containers") << R"({"a":[],"b":{}})" << QByteArray(R"({"a": [], "b": {}})");
  QTest::newRow("non-ASCII as lower-case escapes") << "{\"t\":\"Ä–\"}" << QByteArray(R"({"t": "\u00c4\u2013"})");
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give d83d and its lower ten, 0x200,
  // give de00.
  QTest::newRow("beyond U+FFFF as a surrogate pair") << "{\"t\":\"😀\"}" << QByteArray(R"({"t": "\ud83d\ude00"})");
  // DEL is escaped although JSON allows it bare, and the slash stays bare although JSON allows it
  // escaped.
  QTest::newRow("quotes, backslash, controls, DEL")
      << "{\"t\":\"a\\\"b\\\\c\\n\\u0001\\u007f/\"}" << QByteArray(R"({"t": "a\"b\\c\n\u0001\u007f/"})");
  QTest::newRow("booleans and null") << R"([true,false,null])" << QByteArray("[true, false, null]");
  // These are the largest unsigned and the smallest signed 64-bit integer. Passing through a
  // double would round the first to 2^64, so both must be held as integers.
  QTest::newRow("big integers stay decimal")
      << R"([18446744073709551615,-9223372036854775808])" << QByteArray("[18446744073709551615, -9223372036854775808]");
}

void JsonTextTest::wire_form() {
  QFETCH(QString, input);
  QFETCH(QByteArray, expected);
  const auto parsed = diag::parse_json(input.toStdString());
  // A failed QVERIFY leaves the function, so the empty optional is not dereferenced below.
  QVERIFY(parsed);
  QCOMPARE(QByteArray::fromStdString(diag::to_wire(*parsed)), expected);
}

void JsonTextTest::file_form_data() {
  QTest::addColumn<int>("indent");
  QTest::addColumn<QString>("input");
  QTest::addColumn<QByteArray>("expected");
  // The document mixes the cases where layout can go wrong: nesting, an object inside a list,
  // empty containers that stay on one line, a whole fraction that keeps its .0 and a letter that
  // must be escaped.
  const QString doc =
      R"({"can_port":{"padding":170,"BR":500000},"live_page":{"sensors":[{"name":"RPM","show":1}],"sensor_count":1},"e":[],"o":{},"f":14.0,"g":0.1,"t":"Café"})";
  QTest::newRow("indent 2") << 2 << doc
                            << QByteArray(
                                   "{\n"
                                   "  \"can_port\": {\n"
                                   "    \"padding\": 170,\n"
                                   "    \"BR\": 500000\n"
                                   "  },\n"
                                   "  \"live_page\": {\n"
                                   "    \"sensors\": [\n"
                                   "      {\n"
                                   "        \"name\": \"RPM\",\n"
                                   "        \"show\": 1\n"
                                   "      }\n"
                                   "    ],\n"
                                   "    \"sensor_count\": 1\n"
                                   "  },\n"
                                   "  \"e\": [],\n"
                                   "  \"o\": {},\n"
                                   "  \"f\": 14.0,\n"
                                   "  \"g\": 0.1,\n"
                                   "  \"t\": \"Caf\\u00e9\"\n"
                                   "}");
  // Indentation grows by the full width per level: "b" lies three levels deep and so gets 12
  // blanks.
  QTest::newRow("indent 4") << 4 << R"({"a":[1,{"b":[]}],"c":"😀"})"
                            << QByteArray(
                                   "{\n"
                                   "    \"a\": [\n"
                                   "        1,\n"
                                   "        {\n"
                                   "            \"b\": []\n"
                                   "        }\n"
                                   "    ],\n"
                                   "    \"c\": \"\\ud83d\\ude00\"\n"
                                   "}");
  // The output has no line break, neither between the braces nor after them.
  QTest::newRow("empty object alone") << 2 << "{}" << QByteArray("{}");
}

void JsonTextTest::file_form() {
  QFETCH(int, indent);
  QFETCH(QString, input);
  QFETCH(QByteArray, expected);
  const auto parsed = diag::parse_json(input.toStdString());
  QVERIFY(parsed);
  const QByteArray out = QByteArray::fromStdString(diag::to_file(*parsed, indent));
  QCOMPARE(out, expected);
  // The writer's output reads back as the same value.
  QCOMPARE(diag::parse_json(out.toStdString()).value(), *parsed);
}

void JsonTextTest::numbers_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("expected");
  // Without the .0 the text would read back as an integer, and a value written as a fraction would
  // change its type on the way.
  QTest::newRow("whole fraction keeps .0") << 14.0 << "14.0";
  QTest::newRow("0.1") << 0.1 << "0.1";
  QTest::newRow("shortest, not Grisu's long form") << 0.0199472 << "0.0199472";
  QTest::newRow("negative") << -2.5 << "-2.5";
  QTest::newRow("zero") << 0.0 << "0.0";
  QTest::newRow("small stays fixed to 1e-4") << 0.0001 << "0.0001";
  // The exponent has a sign and at least two digits, so it is 1e-05 and not 1e-5. Together with
  // the row above, this pins the lower switch between 1e-4 and 1e-5.
  QTest::newRow("smaller goes to exponent") << 0.00001 << "1e-05";
  // The upper switch lies between this row and the next: 1e15 is written out with its 16 digits
  // and .0, 1e16 takes the exponent form.
  QTest::newRow("1e15 still fixed") << 1e15 << "1000000000000000.0";
  QTest::newRow("1e16 exponent") << 1e16 << "1e+16";
  QTest::newRow("mantissa with exponent") << 1.5e20 << "1.5e+20";
  QTest::newRow("500000.5") << 500000.5 << "500000.5";
}

void JsonTextTest::numbers() {
  QFETCH(double, value);
  QFETCH(QString, expected);
  QCOMPARE(QString::fromStdString(diag::number_text(value)), expected);
}

void JsonTextTest::numbers_read_back() {
  // A spread of awkward doubles: each text must parse back to the very same value.
  const double samples[] = {
      1.0 / 3, 2.0 / 3, 1e-7, 123456.789, 5e-324, 1.7976931348623157e308, 0.30000000000000004, 9007199254740993.0};
  // The samples include the smallest subnormal, the largest finite double and 2^53 + 1, a literal
  // that already rounds to 9007199254740992 when compiled.
  for (double d : samples) {
    const std::string t = diag::number_text(d);
    // Reading with strtod checks the text independently of the project's own parser. It follows
    // LC_NUMERIC, so it needs a locale whose decimal separator is a point.
    QCOMPARE(std::strtod(t.c_str(), nullptr), d);
  }
}

void JsonTextTest::invalid_utf8_is_replaced_not_thrown() {
  Json v = Json::object();
  v["t"] = std::string(
      "a\xff"
      "b");
  QCOMPARE(QByteArray::fromStdString(diag::to_wire(v)), QByteArray(R"({"t": "a\ufffdb"})"));
}

void JsonTextTest::valid_json_beyond_a_double_data() {
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QByteArray>("payload");  // wire form of what parse_json reads
  QTest::addColumn<QByteArray>("file");     // wire form of what parse_json_file reads
  // The payload reader clamps to the largest finite double and keeps the sign. The file reader
  // keeps the spelling too, so -1E+400 comes back with its capital E and its plus. The last number
  // has a small mantissa, but 0.5e309 is 5e308 and still too large.
  QTest::newRow("beyond the range")
      << QByteArray("[1e400, -1E+400, 0.5e309]")
      << QByteArray("[1.7976931348623157e+308, -1.7976931348623157e+308, 1.7976931348623157e+308]")
      << QByteArray("[1e400, -1E+400, 0.5e309]");
  // Too small a number becomes zero with its sign kept, hence -0.0. The third is 1e-337, below the
  // smallest subnormal of about 4.9e-324, though its written exponent alone would not show by how
  // much.
  QTest::newRow("below the range") << QByteArray("[1e-400, -1e-400, 0.0000001e-330]") << QByteArray("[0.0, -0.0, 0.0]")
                                   << QByteArray("[1e-400, -1e-400, 0.0000001e-330]");
  // The second number is one above the unsigned 64-bit maximum and the third one below the signed
  // minimum. The payload reader moves on to the nearest double, and the file reader keeps the
  // digits.
  QTest::newRow("integers beyond 64 bits")
      << QByteArray("[123456789012345678901234567890, 18446744073709551616, -9223372036854775809]")
      << QByteArray("[1.2345678901234568e+29, 1.8446744073709552e+19, -9.223372036854776e+18]")
      << QByteArray("[123456789012345678901234567890, 18446744073709551616, -9223372036854775809]");
  // Here both readers must agree, as nothing needs keeping as text. 0e-400 really is zero despite
  // its exponent, 1e-320 is a subnormal that does not vanish, and the two integers sit exactly on
  // the 64-bit limits.
  QTest::newRow("what a double holds is read as before")
      << QByteArray("[0e-400, 1e-320, 1.7976931348623157e308, 18446744073709551615, -9223372036854775808, 1.5]")
      << QByteArray("[0.0, 1e-320, 1.7976931348623157e+308, 18446744073709551615, -9223372036854775808, 1.5]")
      << QByteArray("[0.0, 1e-320, 1.7976931348623157e+308, 18446744073709551615, -9223372036854775808, 1.5]");
  QTest::newRow("lone surrogates read as U+FFFD")
      << QByteArray(R"(["\ud800", "\udc00", "a\uDBFFb", "\ud800\u0041", "\ud800\ud83d\ude00", "\ude00\ud83d"])")
      << QByteArray(R"(["\ufffd", "\ufffd", "a\ufffdb", "\ufffdA", "\ufffd\ud83d\ude00", "\ufffd\ufffd"])")
      << QByteArray(R"(["\ufffd", "\ufffd", "a\ufffdb", "\ufffdA", "\ufffd\ud83d\ude00", "\ufffd\ufffd"])");
  QTest::newRow("as members, in file form too")
      << QByteArray(R"({"a": {"n": 1e400}, "\udc00": -1e-400})")
      << QByteArray(R"({"a": {"n": 1.7976931348623157e+308}, "\ufffd": -0.0})")
      << QByteArray(R"({"a": {"n": 1e400}, "\ufffd": -1e-400})");
  // The escaped quote and backslash test where a text ends: a reader that lost track there would
  // take the 1e400 inside it for a number. In the list, ordinary numbers alternate with extreme
  // ones, so a replacement put at the wrong position shows up.
  QTest::newRow("numbers and escapes in texts are not numbers")
      << QByteArray(R"({"s": "1e400 \" \\", "1e999": [1, 1e400, 2.5, -1e400, 3, 1e-400, 4]})")
      << QByteArray(
             R"({"s": "1e400 \" \\", "1e999": [1, 1.7976931348623157e+308, 2.5, -1.7976931348623157e+308, 3, 0.0, 4]})")
      << QByteArray(R"({"s": "1e400 \" \\", "1e999": [1, 1e400, 2.5, -1e400, 3, 1e-400, 4]})");
  QTest::newRow("an escaped backslash before u")
      << QByteArray(R"(["\\ud800", "\\\ud800"])") << QByteArray(R"(["\\ud800", "\\\ufffd"])")
      << QByteArray(R"(["\\ud800", "\\\ufffd"])");
}

void JsonTextTest::valid_json_beyond_a_double() {
  QFETCH(QByteArray, input);
  QFETCH(QByteArray, payload);
  QFETCH(QByteArray, file);
  const auto from_payload = diag::parse_json(input.toStdString());
  const auto from_file = diag::parse_json_file(input.toStdString());
  QVERIFY(from_payload);
  QVERIFY(from_file);
  QCOMPARE(QByteArray::fromStdString(diag::to_wire(*from_payload)), payload);
  QCOMPARE(QByteArray::fromStdString(diag::to_wire(*from_file)), file);
  // Each reads its own writing back as the same value, in both forms.
  QCOMPARE(diag::parse_json(diag::to_file(*from_payload, 4)).value(), *from_payload);
  // The file reader must be used here, since parse_json would turn the kept number texts into
  // clamped doubles that no longer equal the original.
  QCOMPARE(diag::parse_json_file(diag::to_file(*from_file, 2)).value(), *from_file);
}

void JsonTextTest::raw_numbers_read_as_numbers() {
  // The first four numbers do not fit and are kept as text; the 7 is an ordinary integer for
  // contrast.
  const Json v = diag::parse_json_file(R"([1e400, -1e400, 1e-400, 123456789012345678901234567890, 7])").value();
  QVERIFY(diag::is_raw_number(v[0]));
  QVERIFY(!diag::is_raw_number(v[4]));
  QCOMPARE(diag::raw_number_text(v[3]), std::string_view("123456789012345678901234567890"));
  // For a value that is not a raw number the text is empty, so callers can tell the two apart
  // without an exception.
  QCOMPARE(diag::raw_number_text(v[4]), std::string_view());
  // number_value gives a raw number the same double that parse_json would have read: the largest
  // finite one here, zero for 1e-400 and the nearest one for the 30 digits.
  QCOMPARE(diag::number_value(v[0]), std::optional<double>(std::numeric_limits<double>::max()));
  QCOMPARE(diag::number_value(v[1]), std::optional<double>(-std::numeric_limits<double>::max()));
  QCOMPARE(diag::number_value(v[2]), std::optional<double>(0.0));
  QCOMPARE(diag::number_value(v[3]), std::optional<double>(1.2345678901234568e+29));
  QCOMPARE(diag::number_value(v[4]), std::optional<double>(7.0));
  // A JSON string holding a digit is not a number, so the result is an empty optional and not 7.
  QCOMPARE(diag::number_value(Json("7")), std::optional<double>());
  // The display shows the text as written, not the clamped double.
  QCOMPARE(diag::display_text(v[1]), QString("-1e400"));
  // A raw number is a value like any other: it compares by its text.
  QCOMPARE(v[0], diag::parse_json_file("1e400").value());
  // Both spellings mean the same number, yet they differ as values because the texts differ.
  QVERIFY(v[0] != diag::parse_json_file("1E400").value());
}

void JsonTextTest::numbers_read_alike_under_a_decimal_comma() {
  // The application runs in the user's locale; a decimal comma must neither change
  // a value nor find its way into a number kept as text.
  const char* const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"};
  bool comma = false;
  // setlocale returns null for a locale that is not installed. The separator is checked as well,
  // because a locale's name alone does not prove that it uses a comma.
  for (const char* name : candidates)
    if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
      comma = true;
      break;
    }
  if (!comma) {
    // A candidate may have been set and then turned down for its separator, so the locale is put
    // back before the test is skipped.
    std::setlocale(LC_NUMERIC, "C");
    QSKIP("no locale with a decimal comma is installed");
  }
  const auto file = diag::parse_json_file("[1.5, 1.5e-400, 2.5e400, 0.25e-1]");
  const auto payload = diag::parse_json("[1.5, 1.5e-400, 2.5e400, 0.25e-1]");
  // Restored before the first check: a failing check returns at once and would leave the comma in
  // force for the tests that follow. Only the parsing above runs under the comma, the writing
  // below does not.
  std::setlocale(LC_NUMERIC, "C");
  QVERIFY(file && payload);
  QCOMPARE(QByteArray::fromStdString(diag::to_wire(*file)), QByteArray("[1.5, 1.5e-400, 2.5e400, 0.025]"));
  QCOMPARE(QByteArray::fromStdString(diag::to_wire(*payload)),
           QByteArray("[1.5, 0.0, 1.7976931348623157e+308, 0.025]"));
}

void JsonTextTest::repeated_keys_keep_first_place_last_value_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QByteArray>("expected");
  // "a" occurs with 1, 3 and 5. It keeps its place before "b" and ends with 5.
  QTest::newRow("small object") << R"({"a":1,"b":2,"a":3,"c":4,"a":5})" << QByteArray(R"({"a": 5, "b": 2, "c": 4})");
  // A larger object, k0 to k39 with their own index as value, guards against a lookup that behaves
  // differently once there are many members. Later k30 is repeated twice (99, then 130) and k7
  // once (107), so 130 and 107 must appear at the original places. The k7 inside "z" belongs to
  // another object and must not touch the outer one.
  QString big = "{";
  QByteArray big_expected = "{";
  for (int i = 0; i < 40; ++i) {
    big += QStringLiteral("\"k%1\":%1,").arg(i);
    big_expected += QStringLiteral("\"k%1\": %2, ").arg(i).arg(i == 7 ? 107 : i == 30 ? 130 : i).toUtf8();
  }
  big += R"("k30":99,"k7":107,"k30":130,"z":{"k7":0}})";
  big_expected += R"("z": {"k7": 0}})";
  QTest::newRow("large object") << big << big_expected;
  // The second container takes the place of the first; their contents are not merged.
  QTest::newRow("a repeated container replaces the first")
      << R"({"a":[1],"b":0,"a":{"x":1}})" << QByteArray(R"({"a": {"x": 1}, "b": 0})");
}

void JsonTextTest::repeated_keys_keep_first_place_last_value() {
  QFETCH(QString, input);
  QFETCH(QByteArray, expected);
  QCOMPARE(QByteArray::fromStdString(diag::to_wire(diag::parse_json(input.toStdString()).value())), expected);
  // The same as an ordered object built by inserting member after member.
  QCOMPARE(diag::parse_json(input.toStdString()).value(), Json::parse(input.toStdString()));
}

void JsonTextTest::only_json_is_read_data() {
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<bool>("json");
  // 128 nested levels are the deepest accepted and 129 are refused; lists and objects are tested
  // separately with the same limit.
  const QByteArray deep = QByteArray(128, '[') + QByteArray(128, ']');
  const QByteArray too_deep = QByteArray(129, '[') + QByteArray(129, ']');
  // Builds the given number of nested objects around a 1; two levels give {"a":{"a":1}}.
  auto objects = [](int levels) { return QByteArray("{\"a\":").repeated(levels) + "1" + QByteArray(levels, '}'); };
  // The inputs are byte arrays because several are not valid UTF-8. The row with a NUL byte gives
  // its length, 3, as a plain literal would end at the NUL and look like a valid {}. The 100 000
  // opening brackets must end in a refusal, not in exhausted stack.
  const struct {
    const char* name;
    QByteArray input;
    bool json;
  } rows[] = {
      {"empty", "", false},
      {"white space only", " \n\t\r", false},
      {"scalars with white space", " \n1\t", true},
      {"byte order mark at the start", "\xEF\xBB\xBF{}", true},
      {"byte order mark later", " \xEF\xBB\xBF{}", false},
      {"trailing garbage", "{}x", false},
      {"a NUL byte after the value", QByteArray("{}\0", 3), false},
      {"two values", "1 2", false},
      {"trailing comma in an array", "[1,]", false},
      {"trailing comma in an object", R"({"a":1,})", false},
      {"missing colon", R"({"a" 1})", false},
      {"key not a text", "{1:2}", false},
      {"single quotes", "['a']", false},
      {"leading zero", "[01]", false},
      {"point without digits", "[1.]", false},
      {"fraction without integer", "[.5]", false},
      {"plus sign", "[+1]", false},
      {"minus alone", "[-]", false},
      {"exponent without digits", "[1e+]", false},
      {"NaN and Infinity", "[NaN, Infinity]", false},
      {"hexadecimal", "[0x10]", false},
      {"truncated literal", "[tru]", false},
      {"literal with a tail", "[nulll]", false},
      {"control character in a text", "[\"a\x01\"]", false},
      {"unknown escape", R"(["\x41"])", false},
      {"short unicode escape", R"(["\u12"])", false},
      {"unterminated text", R"(["abc)", false},
      {"UTF-8 of every length", "[\"\x7f\xc3\xa4\xe2\x80\x93\xf0\x9f\x98\x80\"]", true},
      {"invalid UTF-8 byte", "[\"\xff\"]", false},
      {"overlong UTF-8", "[\"\xc0\x80\"]", false},
      {"UTF-8 of a surrogate", "[\"\xed\xa0\x80\"]", false},
      {"UTF-8 beyond U+10FFFF", "[\"\xf4\x90\x80\x80\"]", false},
      {"truncated UTF-8", "[\"\xe2\x80\"]", false},
      {"128 levels", deep, true},
      {"129 levels", too_deep, false},
      {"128 levels of objects", objects(128), true},
      {"129 levels of objects", objects(129), false},
      {"100 000 levels", QByteArray(100000, '['), false},
      // What is read although a double cannot hold it must not make other texts JSON.
      {"beyond the range with a leading zero", "[01e400]", false},
      {"beyond the range then garbage", "[1e400x]", false},
      {"beyond the range twice without a comma", "[1e400 -1e400]", false},
      {"lone surrogate in an unterminated text", R"(["\ud800])", false},
      {"lone surrogate in a key without a value", R"({"\ud800"})", false},
  };
  for (const auto& r : rows) QTest::newRow(r.name) << r.input << r.json;
}

void JsonTextTest::only_json_is_read() {
  QFETCH(QByteArray, input);
  QFETCH(bool, json);
  // The view carries the length, so a NUL inside the input reaches the parser instead of ending
  // the text.
  const std::string_view text(input.constData(), static_cast<size_t>(input.size()));
  QCOMPARE(diag::parse_json(text).has_value(), json);
  // The readers may differ in how they hold a number, but not in what they accept as JSON.
  QCOMPARE(diag::parse_json_file(text).has_value(), json);
}

void JsonTextTest::display_text_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("expected");
  // A text on its own is shown without its quotes, and the digits in it are not reformatted.
  QTest::newRow("string unchanged") << R"("Ä 1.50")"
                                    << "Ä 1.50";
  QTest::newRow("integer") << "42"
                           << "42";
  QTest::newRow("fraction") << "13.8"
                            << "13.8";
  QTest::newRow("whole fraction") << "14.0"
                                  << "14.0";
  QTest::newRow("true") << "true"
                        << "true";
  QTest::newRow("false") << "false"
                         << "false";
  QTest::newRow("null is empty") << "null"
                                 << "";
  QTest::newRow("list in wire form") << R"([1,"ä"])"
                                     << R"([1, "ä"])";
  QTest::newRow("object in wire form") << R"({"a":0.5})"
                                       << R"({"a": 0.5})";
}

void JsonTextTest::display_text() {
  QFETCH(QString, input);
  QFETCH(QString, expected);
  QCOMPARE(diag::display_text(diag::parse_json(input.toStdString()).value()), expected);
}

void JsonTextTest::visible_controls_data() {
  QTest::addColumn<QString>("input");  // a JSON string, as a report carries it
  QTest::addColumn<QString>("expected");
  const QString r(QChar::ReplacementCharacter);
  // An escape takes exactly four hex digits, so this is P03, a NUL and the two digits 00. The NUL
  // must not cut off what follows it.
  QTest::newRow("a NUL inside") << R"("P03\u000000")"
                                << "P03" + r + "00";
  QTest::newRow("every C0 control, also white space") << R"("\u0001\t\n\r\u001f")" << r + r + r + r + r;
  // The range runs from U+007F through U+009F. The A between them shows that ordinary characters
  // stay in place.
  QTest::newRow("DEL and the C1 controls") << R"("\u007fA\u0080\u0085\u009f")" << r + "A" + r + r + r;
  // U+00A0 lies just above the C1 controls and marks the upper edge of the replaced range. The
  // last character is a surrogate pair, of which neither half may be taken for a control.
  QTest::newRow("left alone: space, no-break space, format and other planes")
      << R"(" \u00a0\u200b\u00ff\ud83d\ude97")" << QStringLiteral(" \u00a0\u200b\u00ff\U0001F697");
}

void JsonTextTest::visible_controls() {
  QFETCH(QString, input);
  QFETCH(QString, expected);
  const QString text = diag::display_text(diag::parse_json(input.toStdString()).value());
  QCOMPARE(diag::visible_controls(text), expected);
  QCOMPARE(diag::visible_controls(text).size(), text.size());  // one for one
}

QTEST_APPLESS_MAIN(JsonTextTest)
#include "test_json_text.moc"
