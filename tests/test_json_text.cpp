// The two JSON text forms: byte-exact wire payloads and config.json layouts.
#include "common/json_text.h"

#include <QtTest>

using diag::Json;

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
  void display_text_data();
  void display_text();
};

void JsonTextTest::wire_form_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QByteArray>("expected");
  QTest::newRow("stop command is 20 bytes") << R"({"TYP":1,"CMD":3})" << QByteArray(R"({"TYP": 1, "CMD": 3})");
  QTest::newRow("nested objects keep order")
      << R"({"b":{"z":1,"a":[1,2]},"a":"x"})" << QByteArray(R"({"b": {"z": 1, "a": [1, 2]}, "a": "x"})");
  QTest::newRow("empty containers") << R"({"a":[],"b":{}})" << QByteArray(R"({"a": [], "b": {}})");
  QTest::newRow("non-ASCII as lower-case escapes") << "{\"t\":\"Ä–\"}" << QByteArray(R"({"t": "\u00c4\u2013"})");
  QTest::newRow("beyond U+FFFF as a surrogate pair") << "{\"t\":\"😀\"}" << QByteArray(R"({"t": "\ud83d\ude00"})");
  QTest::newRow("quotes, backslash, controls, DEL")
      << "{\"t\":\"a\\\"b\\\\c\\n\\u0001\\u007f/\"}" << QByteArray(R"({"t": "a\"b\\c\n\u0001\u007f/"})");
  QTest::newRow("booleans and null") << R"([true,false,null])" << QByteArray("[true, false, null]");
  QTest::newRow("big integers stay decimal")
      << R"([18446744073709551615,-9223372036854775808])" << QByteArray("[18446744073709551615, -9223372036854775808]");
}

void JsonTextTest::wire_form() {
  QFETCH(QString, input);
  QFETCH(QByteArray, expected);
  const auto parsed = diag::parse_json(input.toStdString());
  QVERIFY(parsed);
  QCOMPARE(QByteArray::fromStdString(diag::to_wire(*parsed)), expected);
}

void JsonTextTest::file_form_data() {
  QTest::addColumn<int>("indent");
  QTest::addColumn<QString>("input");
  QTest::addColumn<QByteArray>("expected");
  const QString doc = R"({"can_port":{"padding":170,"BR":500000},"live_page":{"sensors":[{"name":"RPM","show":1}],"sensor_count":1},"e":[],"o":{},"f":14.0,"g":0.1,"t":"Café"})";
  QTest::newRow("indent 2") << 2 << doc
                            << QByteArray("{\n"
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
  QTest::newRow("indent 4") << 4 << R"({"a":[1,{"b":[]}],"c":"😀"})"
                            << QByteArray("{\n"
                                          "    \"a\": [\n"
                                          "        1,\n"
                                          "        {\n"
                                          "            \"b\": []\n"
                                          "        }\n"
                                          "    ],\n"
                                          "    \"c\": \"\\ud83d\\ude00\"\n"
                                          "}");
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
  QTest::newRow("whole fraction keeps .0") << 14.0 << "14.0";
  QTest::newRow("0.1") << 0.1 << "0.1";
  QTest::newRow("shortest, not Grisu's long form") << 0.0199472 << "0.0199472";
  QTest::newRow("negative") << -2.5 << "-2.5";
  QTest::newRow("zero") << 0.0 << "0.0";
  QTest::newRow("small stays fixed to 1e-4") << 0.0001 << "0.0001";
  QTest::newRow("smaller goes to exponent") << 0.00001 << "1e-05";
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
  const double samples[] = {1.0 / 3, 2.0 / 3, 1e-7, 123456.789, 5e-324, 1.7976931348623157e308, 0.30000000000000004, 9007199254740993.0};
  for (double d : samples) {
    const std::string t = diag::number_text(d);
    QCOMPARE(std::strtod(t.c_str(), nullptr), d);
  }
}

void JsonTextTest::invalid_utf8_is_replaced_not_thrown() {
  Json v = Json::object();
  v["t"] = std::string("a\xff" "b");
  QCOMPARE(QByteArray::fromStdString(diag::to_wire(v)), QByteArray(R"({"t": "a\ufffdb"})"));
}

void JsonTextTest::display_text_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("expected");
  QTest::newRow("string unchanged") << R"("Ä 1.50")" << "Ä 1.50";
  QTest::newRow("integer") << "42" << "42";
  QTest::newRow("fraction") << "13.8" << "13.8";
  QTest::newRow("whole fraction") << "14.0" << "14.0";
  QTest::newRow("true") << "true" << "true";
  QTest::newRow("false") << "false" << "false";
  QTest::newRow("null is empty") << "null" << "";
  QTest::newRow("list in wire form") << R"([1,"ä"])" << R"([1, "ä"])";
  QTest::newRow("object in wire form") << R"({"a":0.5})" << R"({"a": 0.5})";
}

void JsonTextTest::display_text() {
  QFETCH(QString, input);
  QFETCH(QString, expected);
  QCOMPARE(diag::display_text(diag::parse_json(input.toStdString()).value()), expected);
}

QTEST_APPLESS_MAIN(JsonTextTest)
#include "test_json_text.moc"
