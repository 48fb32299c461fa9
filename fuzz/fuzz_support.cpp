#include "fuzz_support.h"

#include "app/shell.h"
#include "common/log.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace diag::fuzz {
namespace {

uint8_t g_choice = 0;
size_t g_answered = 0;

// Answers every visible message box. The timer has no interval, so it runs on
// each pass of any event loop, the modal loop of QMessageBox::exec included:
// a box that a handler opens is answered as soon as that loop starts.
void answer_boxes() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || !box->isVisible()) continue;
    const QList<QAbstractButton*> buttons = box->buttons();
    if (buttons.isEmpty()) {
      box->done(0);
    } else {
      buttons.at(g_choice % buttons.size())->click();
    }
    g_choice = static_cast<uint8_t>(g_choice + 1);
    ++g_answered;
  }
}

}  // namespace

void init_app(int* argc, char*** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
  // Lives for the whole process; libFuzzer ends it with exit().
  auto* app = new QApplication(*argc, *argv);
  if (qEnvironmentVariable("DIAG_FUZZ_LOG") != QLatin1String("1")) {
    set_log_sink([](const QString&) {});
    // Qt's own warnings (the offscreen platform's size hints, ...) too.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  }
  auto* watcher = new QTimer(app);
  watcher->setInterval(0);
  QObject::connect(watcher, &QTimer::timeout, app, &answer_boxes);
  watcher->start();
}

bool CountingPublisher::publish(const std::string&, const std::string&, int, bool) {
  ++count;
  return true;
}

Window::Window() : widget(std::make_unique<QWidget>()) { setup_window(widget.get(), form); }
Window::~Window() = default;

void set_box_answers(uint8_t choice) { g_choice = choice; }
size_t boxes_answered() { return g_answered; }

void pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

const DevicePaths& temp_paths() {
  // In memory where possible: the writers fsync every file, which on a disk costs
  // more than the rest of an input.
  static const QString base =
      QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  static QTemporaryDir dir(base + QStringLiteral("/diag-fuzz-XXXXXX"));
  static const DevicePaths paths = [] {
    DevicePaths p = DevicePaths::under(dir.path());
    QDir().mkpath(QFileInfo(p.config_json).path());
    QDir().mkpath(p.icons_dir);
    return p;
  }();
  return paths;
}

void write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  if (f.write(bytes) != bytes.size()) std::abort();
}

void remove_file(const QString& path) { QFile::remove(path); }

Input::Input(const uint8_t* data, size_t size) {
  if (size == 0) return;
  flags = data[0];
  rest = QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
}

}  // namespace diag::fuzz

namespace diag::fuzz {

void install_sample_files() {
  const DevicePaths& p = temp_paths();
  const QString dir = QStringLiteral(DIAG_SAMPLE_CONFIG_DIR);
  auto copy = [](const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) std::abort();
    write_file(to, in.readAll());
  };
  copy(dir + QStringLiteral("/config.json"), p.config_json);
  copy(dir + QStringLiteral("/ecu_info.json"), p.ecu_info_json);
  copy(dir + QStringLiteral("/version.json"), p.version_json);
  write_file(p.log_json, QByteArrayLiteral("{\"usr\": \"fuzz\", \"pss\": \"fuzz\"}"));
}

}  // namespace diag::fuzz
