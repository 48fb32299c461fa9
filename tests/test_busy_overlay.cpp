// The page busy overlay: one overlay per process, its countdown text, its own
// auto-hide, and the navigation it closes and opens.
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "support/test_support.h"
#include "support/widget_helpers.h"
#include "ui/form.h"
#include "widgets/busy_overlay.h"
#include "widgets/countdown_overlay.h"
#include "widgets/loading.h"
#include "widgets/navigation_gate.h"

#include <QLabel>

#include <memory>

using namespace diag;
using namespace diag::test;

class TestBusyOverlay : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    form_ = Form{};
    window_ = diag::test::make_form_window(form_, [](Form& f) -> QWidget* { return f.page_5; });
    gate_ = std::make_unique<NavigationGate>(form_);
    busy_ = new BusyOverlay(window_, form_, *gate_);
    busy_->tick_ms = 60 * 60 * 1000;  // ticks are driven by hand unless a test says otherwise
    gate_->open(NavigationGate::Variant::Sidebar);
  }
  void cleanup() {
    delete window_;
    window_ = nullptr;
    gate_.reset();
  }

  void shows_one_overlay_with_the_message();
  void countdown_data();
  void countdown();
  void timer_drives_the_countdown_and_stops_itself_without_overlay();
  void auto_hide_after_the_timeout();
  void timers_keep_time();
  void earlier_auto_hide_never_hides_a_later_overlay_data();
  void earlier_auto_hide_never_hides_a_later_overlay();
  void hide_within_100ms_leaves_nothing_shown();
  void hide_without_overlay_opens_everything();
  void navigation_is_refused_while_it_shows();
  void a_deleted_page_is_logged_and_the_rest_goes_on();
  void the_disabled_page_shows_through_unchanged();

 private:
  LoadingWindow* overlay() const { return busy_->overlay(); }
  QString overlay_text() const { return overlay() ? overlay()->label->text() : QString(); }
  int overlays_on_page5() const {
    pump(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return static_cast<int>(form_.page_5->findChildren<LoadingWindow*>().size());
  }
  bool navigation_open() const {
    for (int i = 0; i < form_.listWidget->count(); ++i) {
      if (!(form_.listWidget->item(i)->flags() & Qt::ItemIsEnabled)) return false;
    }
    return form_.sidebar_enabled && form_.listWidget->isEnabled() && form_.btnSetting->isEnabled() &&
           !form_.btnSetting->signalsBlocked() && form_.page_5->isEnabled();
  }

  QWidget* window_ = nullptr;
  Form form_;
  std::unique_ptr<NavigationGate> gate_;
  BusyOverlay* busy_ = nullptr;  // the window's
};

void TestBusyOverlay::shows_one_overlay_with_the_message() {
  LogCapture logs;
  busy_->S_show_loading(form_.page_5, "Checking for updates...", 10000);
  QVERIFY(overlay());
  QCOMPARE(overlay()->parentWidget(), form_.page_5);
  QCOMPARE(overlay()->size(), QSize(881, 600));
  QVERIFY(overlay()->isVisible());
  QCOMPARE(overlay_text(), QString("Checking for updates... (s)"));
  QVERIFY(!form_.page_5->isEnabled());
  QVERIFY(logs.contains("[SettingsPage] 🔄 Loading started: 'Checking for updates...'"));

  // Showing again replaces it: one overlay, the new message, a full count.
  busy_->countdown().set_remaining(3);
  busy_->S_show_loading(form_.page_5, "Reloading ...", 5000);
  QCOMPARE(overlays_on_page5(), 1);
  QCOMPARE(overlay_text(), QString("Reloading ... (s)"));
  busy_->countdown().tick();
  QCOMPARE(overlay_text(), QString("Reloading ... (04s)"));
}

void TestBusyOverlay::countdown_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("timeout");
  QTest::addColumn<QStringList>("texts");  // after 0, 1, 2, ... ticks

  QTest::newRow("5 s counts 04 to 00") << "Reloading ..." << 5000
                                       << QStringList{"Reloading ... (s)",   "Reloading ... (04s)",
                                                      "Reloading ... (03s)", "Reloading ... (02s)",
                                                      "Reloading ... (01s)", "Reloading ... (00s)"};
  QTest::newRow("90 s starts at 89") << "Saving Settings…" << 90000
                                     << QStringList{"Saving Settings… (s)", "Saving Settings… (89s)"};
  QTest::newRow("seconds are rounded down") << "x" << 2999 << QStringList{"x (s)", "x (01s)", "x (00s)"};
  QTest::newRow("several lines: the count follows the last one")
      << "Installing update\nPlease do not turn off the device.\nDevice may restart in some time." << 60000
      << QStringList{"Installing update\nPlease do not turn off the device.\nDevice may restart in some time. (s)",
                     "Installing update\nPlease do not turn off the device.\nDevice may restart in some time. (59s)"};
}

void TestBusyOverlay::countdown() {
  QFETCH(QString, message);
  QFETCH(int, timeout);
  QFETCH(QStringList, texts);

  busy_->S_show_loading(form_.page_5, message, timeout);
  QCOMPARE(overlay_text(), texts.front());
  for (int i = 1; i < texts.size(); ++i) {
    busy_->countdown().tick();
    QCOMPARE(overlay_text(), texts[i]);
  }
  if (timeout == 5000) {
    // Past zero the countdown stops itself and leaves the last text.
    busy_->countdown().tick();
    QVERIFY(!busy_->countdown().countdown_timer().isActive());
    QCOMPARE(overlay_text(), texts.back());
  }
}

void TestBusyOverlay::timer_drives_the_countdown_and_stops_itself_without_overlay() {
  busy_->tick_ms = 20;
  busy_->S_show_loading(form_.page_5, "Reloading ...", 5000);
  QTRY_COMPARE_WITH_TIMEOUT(overlay_text(), QString("Reloading ... (00s)"), 5000);

  busy_->S_show_loading(form_.page_5, "Reloading ...", 5000);
  busy_->S_hide_loading(form_.page_5);
  QVERIFY(busy_->countdown().countdown_timer().isActive());  // a hide leaves the countdown running ...
  QTRY_VERIFY_WITH_TIMEOUT(!busy_->countdown().countdown_timer().isActive(), 5000);  // ... until its next tick
}

void TestBusyOverlay::auto_hide_after_the_timeout() {
  LogCapture logs;
  busy_->S_show_loading(form_.page_5, "Reloading ...", 150);
  QVERIFY(!navigation_open());
  QTRY_VERIFY_WITH_TIMEOUT(!overlay(), 5000);
  QCOMPARE(overlays_on_page5(), 0);
  QVERIFY(navigation_open());
  QVERIFY(logs.contains("HIDE LOADING ====>"));
  QVERIFY(logs.contains("[SettingsPage] ⏱ Auto-hidden after timeout."));
  QVERIFY(!logs.contains("[SettingsPage] ✅ Loading animation stopped manually."));
}

void TestBusyOverlay::timers_keep_time() {
  // A coarse timer may fire up to 5 % early: a 90 s save would hide after 85.5 s
  // and the last seconds of the count would never show.
  busy_->S_show_loading(form_.page_6, "Saving Settings…", 90000);
  QCOMPARE(busy_->countdown().expiry_timer().timerType(), Qt::PreciseTimer);
  QCOMPARE(busy_->countdown().countdown_timer().timerType(), Qt::PreciseTimer);
}

void TestBusyOverlay::earlier_auto_hide_never_hides_a_later_overlay_data() {
  QTest::addColumn<bool>("hide_between");
  QTest::newRow("replaced while showing") << false;
  QTest::newRow("hidden, then a new one shown") << true;
}

void TestBusyOverlay::earlier_auto_hide_never_hides_a_later_overlay() {
  QFETCH(bool, hide_between);
  LogCapture logs;
  busy_->S_show_loading(form_.page_5, "Checking for updates...", 150);
  if (hide_between) busy_->S_hide_loading(form_.page_5);
  busy_->S_show_loading(form_.page_5, "Installing update", 60000);
  logs.clear();
  pump(600);  // well past the first one's timeout
  QVERIFY(overlay());
  QCOMPARE(overlay_text(), QString("Installing update (s)"));
  QVERIFY(!navigation_open());
  QVERIFY(!logs.any_contains("HIDE LOADING"));
  QCOMPARE(overlays_on_page5(), 1);
}

void TestBusyOverlay::hide_within_100ms_leaves_nothing_shown() {
  busy_->S_show_loading(form_.page_5, "Reloading ...", 5000);
  busy_->S_hide_loading(form_.page_5);
  pump(300);  // past the delayed show
  QVERIFY(!overlay());
  QCOMPARE(overlays_on_page5(), 0);
  QVERIFY(navigation_open());
}

void TestBusyOverlay::hide_without_overlay_opens_everything() {
  gate_->close(NavigationGate::Variant::Sidebar);
  form_.listWidget->setEnabled(false);
  form_.btnSetting->setEnabled(false);
  form_.btnSetting->blockSignals(true);
  form_.page_5->setEnabled(false);

  LogCapture logs;
  busy_->S_hide_loading(form_.page_5);
  QVERIFY(navigation_open());
  QCOMPARE(logs.lines(), (QStringList{"HIDE LOADING ====>", "[SettingsPage] ✅ Loading animation stopped manually."}));
}

void TestBusyOverlay::navigation_is_refused_while_it_shows() {
  QSignalSpy clicked(form_.btnSetting, &QPushButton::clicked);
  QSignalSpy pressed(form_.btnSetting, &QPushButton::pressed);
  busy_->S_show_loading(form_.page_6, "Saving Settings…", 90000);

  QVERIFY(!form_.sidebar_enabled);
  QVERIFY(!form_.listWidget->isEnabled());
  for (int i = 0; i < form_.listWidget->count(); ++i)
    QVERIFY(!(form_.listWidget->item(i)->flags() & Qt::ItemIsEnabled));
  QVERIFY(!form_.btnSetting->isEnabled());
  QVERIFY(form_.btnSetting->signalsBlocked());
  QVERIFY(!form_.page_6->isEnabled());
  // Even a programmatic press does not get a signal out of the button.
  form_.btnSetting->setEnabled(true);
  QTest::mouseClick(form_.btnSetting, Qt::LeftButton);
  form_.btnSetting->setEnabled(false);
  QCOMPARE(clicked.count(), 0);
  QCOMPARE(pressed.count(), 0);
  QCOMPARE(form_.btnSetting->focusPolicy(), Qt::NoFocus);

  busy_->S_hide_loading(form_.page_6);
  QVERIFY(form_.sidebar_enabled && form_.btnSetting->isEnabled() && form_.page_6->isEnabled());
  QCOMPARE(form_.btnSetting->focusPolicy(), Qt::NoFocus);  // never given back
}

void TestBusyOverlay::a_deleted_page_is_logged_and_the_rest_goes_on() {
  auto* page = new QWidget(form_.page_5);
  LogCapture logs;
  busy_->S_show_loading(nullptr, "Reloading ...", 5000);
  QVERIFY(logs.contains("[SettingsPage] ⚠️ Page invalid (possibly deleted)."));
  QVERIFY(logs.contains("[SettingsPage] 🔄 Loading started: 'Reloading ...'"));
  pump(250);  // the delayed show must not open the page-less overlay as a window
  for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!(qobject_cast<LoadingWindow*>(w) && w->isVisible()));

  busy_->S_show_loading(page, "Reloading ...", 150);
  delete page;  // takes its overlay with it
  QTRY_VERIFY_WITH_TIMEOUT(logs.contains("[SettingsPage] ⚠️ Page already deleted or not active."), 5000);
  QVERIFY(logs.contains("[SettingsPage] ⏱ Auto-hidden after timeout."));
  QVERIFY(navigation_open());
}

namespace {
QImage window_pixels(QWidget* window) {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
}  // namespace

// The spinner paints the page under it from a picture of its own; that picture
// must be of the page as it looks while waiting (disabled, greyed), with the
// current countdown text, and what the user sees the same as when Qt paints the
// page through the transparent overlay.
void TestBusyOverlay::the_disabled_page_shows_through_unchanged() {
  form_.stackedWidget->setCurrentWidget(form_.page_6);
  QVERIFY(QTest::qWaitForWindowExposed(window_));
  busy_->tick_ms = 40;
  busy_->S_show_loading(form_.page_6, "Saving Settings…", 90000);
  DotSpinner* spinner = overlay()->spinner;
  QTRY_VERIFY_WITH_TIMEOUT(spinner->has_backdrop() && overlay()->text_backdrop().valid(), 2000);
  // The countdown rewrites only the overlay's text: a tick that finds a picture
  // leaves it (seen just before the tick is delivered and right after it).
  struct BeforeTick : QObject {
    QObject* timer = nullptr;
    DotSpinner* spinner = nullptr;
    const Backdrop* text = nullptr;
    bool had = false;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (o == timer && e->type() == QEvent::Timer) had = spinner->has_backdrop() && text->valid();
      return false;
    }
  } before_tick;
  before_tick.timer = &busy_->countdown().countdown_timer();
  before_tick.spinner = spinner;
  before_tick.text = &overlay()->text_backdrop();
  qApp->installEventFilter(&before_tick);  // runs before the spinner's own filter
  int ticks_with_picture = 0, pictures_lost = 0;
  QObject::connect(&busy_->countdown().countdown_timer(), &QTimer::timeout, spinner, [&] {
    if (!before_tick.had) return;
    ++ticks_with_picture;
    if (!spinner->has_backdrop() || !overlay()->text_backdrop().valid()) ++pictures_lost;
  });
  QTRY_VERIFY_WITH_TIMEOUT(ticks_with_picture >= 2, 3000);
  busy_->countdown().countdown_timer().stop();
  qApp->removeEventFilter(&before_tick);
  QCOMPARE(pictures_lost, 0);
  QTRY_VERIFY_WITH_TIMEOUT(spinner->has_backdrop() && overlay()->text_backdrop().valid(), 2000);
  spinner->stop();
  // Nor does the new layout the text change asks for: the text is painted anew
  // on its picture.
  busy_->countdown().tick();
  window_pixels(window_);
  QVERIFY(spinner->has_backdrop() && overlay()->text_backdrop().valid());
  spinner->update_spinner();
  const QImage with_picture = window_pixels(window_);
  QVERIFY(spinner->has_backdrop());
  QVERIFY(overlay()->text_backdrop().valid());
  // Any event drops the picture; Qt then paints the page under the dots itself.
  QCoreApplication::postEvent(window_, new QEvent(QEvent::User));
  QCoreApplication::sendPostedEvents();
  QVERIFY(!spinner->has_backdrop() && !overlay()->text_backdrop().valid());
  window_->update();
  QCOMPARE(window_pixels(window_), with_picture);
  // Still nothing below it takes a press.
  QWidget* hit = window_->childAt(spinner->mapTo(window_, QPoint(100, 100)));
  QCOMPARE(hit, spinner);
  busy_->S_hide_loading(form_.page_6);
}

QTEST_MAIN(TestBusyOverlay)
#include "test_busy_overlay.moc"
