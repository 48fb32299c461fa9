// Text that comes from a file or a message is shown as text. Markup in a live data
// report, in config.json, in ecu_info.json / version.json, in a reply of the
// update service or in a file error is drawn character for character, and nothing
// that it names (an image file) is ever opened. Every value goes in through the
// real handler; a start-up with such a value in ecu_info.json runs on.
#include "test_faults_common.h"

#include "pages/dynamic_live.h"
#include "pages/dynamic_sensor_loader.h"
#include "pages/info_page.h"
#include "settings/settings.h"
#include "support/modal_boxes.h"
#include "support/widget_helpers.h"
#include "ui/form.h"
#include "update/update_flow.h"
#include "widgets/busy_overlay.h"
#include "widgets/navigation_gate.h"

#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QTableWidget>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

using namespace diag;
using diag::test::RecordingPublisher;
using diag::test::TempDevice;

namespace {

// Notices every open or read of one file from the moment it is made.
class OpenWatch {
 public:
  explicit OpenWatch(const QString& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) wd_ = inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool armed() const { return fd_ >= 0 && wd_ >= 0; }
  bool touched() {
    alignas(inotify_event) char buf[4096];
    while (::read(fd_, buf, sizeof buf) > 0) seen_ = true;
    return seen_;
  }

 private:
  int fd_ = -1;
  int wd_ = -1;
  bool seen_ = false;
};

// Empty when the label holds `expected` and draws it as it stands: its picture is
// the one the same label makes when told that its text is plain.
QString drawn_as_text_fault(QLabel* label, const QString& expected) {
  if (!label) return QStringLiteral("no label");
  if (label->text() != expected) return QStringLiteral("holds '%1'").arg(label->text());
  if (label->size().isEmpty()) return QStringLiteral("has no size");
  const QImage shown = label->grab().toImage();
  const Qt::TextFormat format = label->textFormat();
  label->setTextFormat(Qt::PlainText);
  const QImage plain = label->grab().toImage();
  label->setTextFormat(format);
  return shown == plain ? QString() : QStringLiteral("draws '%1' as markup").arg(expected);
}

#define VERIFY_DRAWN_AS_TEXT(label, expected)                        \
  do {                                                               \
    const QString fault_ = drawn_as_text_fault((label), (expected)); \
    QVERIFY2(fault_.isEmpty(), qPrintable(fault_));                  \
  } while (false)

// A device root with a small picture that the markup of the rows points at.
struct Fixture {
  Fixture() {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(picture_path());
  }
  QString picture_path() const { return dev.root() + QStringLiteral("/picture.png"); }
  // The row's markup with the picture's path filled in.
  QString markup(const QString& pattern) const {
    return QString(pattern).replace(QStringLiteral("{pic}"), picture_path());
  }
  std::string markup_std(const QString& pattern) const { return markup(pattern).toStdString(); }
  TempDevice dev;
};

void add_markup_rows() {
  QTest::addColumn<QString>("pattern");
  QTest::newRow("an image") << "<img src='{pic}'>";
  QTest::newRow("an image after some text") << "12.5 <img src=\"{pic}\" width=900>";
  QTest::newRow("bold") << "<b>bold</b>";
  QTest::newRow("a link") << "<a href='file://{pic}'>link</a>";
  QTest::newRow("escaped angle brackets") << "&lt;b&gt; &amp; &quot;";
}

// A page widget as the window gives it, shown.
struct ShownPage {
  ShownPage() {
    page.resize(881, 600);
    page.show();
  }
  QWidget page;
};

}  // namespace

class TestMarkupAsText : public QObject {
  Q_OBJECT

 private slots:
  void live_tiles_data() { add_markup_rows(); }
  void live_tiles();
  void home_tiles_data() { add_markup_rows(); }
  void home_tiles();
  void information_rows_data() { add_markup_rows(); }
  void information_rows();
  void settings_table_names_data() { add_markup_rows(); }
  void settings_table_names();
  void update_offer_data() { add_markup_rows(); }
  void update_offer();
  void start_up_with_an_image_of_dev_zero_in_ecu_info();
};

void TestMarkupAsText::live_tiles() {
  QFETCH(QString, pattern);
  Fixture f;
  const std::string m = f.markup_std(pattern);
  const Json entry{{"name", "RPM"}, {"fname", m}, {"unit", m}, {"show", 1}};
  f.dev.write_json("configs/config.json", Json{{"live_page", Json{{"sensors", Json::array({entry})}}}});
  ShownPage p;
  RecordingPublisher pub;
  DynamicLivePage live(&p.page, pub, f.dev.paths().config_json);
  live.pause_ms = 0;
  OpenWatch watch(f.picture_path());
  QVERIFY(watch.armed());
  live.load_live_sensors();
  live.on_mqtt_response(Json{{"TYP", 1}, {"CMD", 2}, {"DATA", Json{{"RPM", m}}}});
  test::pump(20);
  VERIFY_DRAWN_AS_TEXT(p.page.findChild<QLabel*>("liveName"), f.markup(pattern));
  VERIFY_DRAWN_AS_TEXT(live.value_label("RPM"), f.markup(pattern) + " " + f.markup(pattern));
  QVERIFY(!watch.touched());
}

void TestMarkupAsText::home_tiles() {
  QFETCH(QString, pattern);
  Fixture f;
  const Json entry{{"name", f.markup_std(pattern)}, {"show", 1}};
  f.dev.write_json("configs/config.json", Json{{"can_port", Json{{"Engine_type", "Mahindra"}}},
                                               {"Mahindra", Json{{"sensors", Json::array({entry})}}}});
  ShownPage p;
  RecordingPublisher pub;
  diag::SensorStates states;
  DynamicSensorLoader home(&p.page, f.dev.paths().config_json, pub, states);
  OpenWatch watch(f.picture_path());
  QVERIFY(watch.armed());
  home.load_sensors();
  test::pump(20);
  VERIFY_DRAWN_AS_TEXT(p.page.findChild<QLabel*>("sensorLabel"), f.markup(pattern) + "\n(DO1)");
  QVERIFY(!watch.touched());
}

void TestMarkupAsText::information_rows() {
  QFETCH(QString, pattern);
  Fixture f;
  const std::string m = f.markup_std(pattern);
  Json info = Json::object();
  for (const char* key : {"CVN", "VID", "CID", "ECUNM", "PROTO", "BR"}) info[key] = m;
  f.dev.write_json("configs/ecu_info.json", Json{{"ECU_INFO", info}});
  f.dev.write_json("configs/version.json", Json{{"SVER", m}});
  Form form;
  std::unique_ptr<QWidget> window(test::make_form_window(form, [](Form& fm) -> QWidget* { return fm.page_5; }));
  OpenWatch watch(f.picture_path());
  QVERIFY(watch.armed());
  QVERIFY(loadinfo(form, f.dev.paths()));
  test::pump(20);
  for (QLabel* label : {form.label, form.label_2, form.label_3, form.label_5, form.label_7, form.label_6, form.label_8})
    VERIFY_DRAWN_AS_TEXT(label, f.markup(pattern));
  QVERIFY(!watch.touched());
}

void TestMarkupAsText::settings_table_names() {
  QFETCH(QString, pattern);
  Fixture f;
  const std::string m = f.markup_std(pattern);
  const Json config{{"can_port", Json{{"Engine_type", "Mahindra"}}},
                    {"live_page", Json{{"sensors", Json::array({Json{{"name", "RPM"}, {"fname", m}, {"show", 1}}})}}},
                    {"Mahindra", Json{{"sensors", Json::array({Json{{"id", 1}, {"name", m}, {"show", 1}}})}}}};
  Form form;
  std::unique_ptr<QWidget> window(test::make_form_window(form, [](Form& fm) -> QWidget* { return fm.page_6; }));
  OpenWatch watch(f.picture_path());
  QVERIFY(watch.armed());
  NavigationGate gate(form);
  BusyOverlay busy(window.get(), form, gate);
  SettingsPage(form, busy).load_live_settings(config);
  load_home_settings(form, config);
  test::pump(20);
  for (QTableWidget* table : {form.tblLive, form.tblHome}) {
    QWidget* holder = table->cellWidget(0, 1);
    VERIFY_DRAWN_AS_TEXT(holder ? holder->findChild<QLabel*>() : nullptr, f.markup(pattern));
  }
  QVERIFY(!watch.touched());
}

void TestMarkupAsText::update_offer() {
  QFETCH(QString, pattern);
  Fixture f;
  const std::string m = f.markup_std(pattern);
  Form form;
  const std::unique_ptr<QWidget> window(test::make_form_window(form));
  RecordingPublisher pub;
  NavigationGate gate(form);
  auto* busy = new BusyOverlay(window.get(), form, gate);
  auto* flow = new UpdateFlow(window.get(), form, pub, *busy);
  OpenWatch watch(f.picture_path());
  QVERIFY(watch.armed());

  // No installed version: the offer names the new one and the changelog. Qt judges
  // a box's text by its first line, which the flow writes itself; the lines below
  // it must stay text all the same.
  const QString expected =
      QStringLiteral("Current Version : N/A\nNew Version     : %1\n\nWhat's New:\n%1\n\nDo you want to upgrade?")
          .arg(f.markup(pattern));
  QString fault = QStringLiteral("no box");
  test::ModalBoxes boxes;
  boxes.answer(QMessageBox::No, [&](QMessageBox& box) {
    fault = drawn_as_text_fault(box.findChild<QLabel*>("qt_msgbox_label"), expected);
  });
  flow->on_ota_message(Json{{"cmd", 1}, {"status", 200}, {"new_ver", m}, {"chang", m}});
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
  QVERIFY(!watch.touched());
}

void TestMarkupAsText::start_up_with_an_image_of_dev_zero_in_ecu_info() {
  test::TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  Json ecu = *parse_json(dev.read("configs/ecu_info.json").toStdString());
  ecu["ECU_INFO"]["CVN"] = "<img src='/dev/zero'>";
  dev.write_json("configs/ecu_info.json", ecu);
  test::BusProbe peer(broker.port(), {msg::TOPIC_APP_CMD});
  QVERIFY(peer.wait_connected());

  faults::Frontend ui(dev.root(), broker.port());
  QVERIFY(ui.started());
  QVERIFY(faults::wait_connected(peer));
  QVERIFY2(ui.output().contains("Setting CVN to '<img src='/dev/zero'>'"), ui.output().constData());
  // The start-up has not stalled: the first report still reaches the Home page.
  peer.publish(msg::TOPIC_APP_RESP, R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})");
  QVERIFY2(ui.wait_for_output("Loading closed.", 5000), ui.output().right(2000).constData());
  QVERIFY(ui.running());
}

int main(int argc, char** argv) {
  if (faults::is_child(argc, argv, faults::FRONTEND_CHILD)) return faults::run_frontend_child(argc, argv);
  QApplication app(argc, argv);
  TestMarkupAsText test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_markup_as_text.moc"
