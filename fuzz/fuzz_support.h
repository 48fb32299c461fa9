#pragma once
// Shared pieces of the fuzz targets: one QApplication for the process (offscreen
// platform), a hidden window with the real form, a publisher that only counts, a
// watcher that answers every message box so that no modal loop can block a run,
// and a temporary device tree for the file readers.
#include "bus/publisher.h"
#include "common/device_paths.h"
#include "ui/form.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace diag::fuzz {

// Creates the QApplication (QT_QPA_PLATFORM=offscreen unless set), silences the
// log (DIAG_FUZZ_LOG=1 keeps it) and starts the message-box watcher. Call once
// from LLVMFuzzerInitialize.
void init_app(int* argc, char*** argv);

// Discards everything; counts the calls.
class CountingPublisher : public Publisher {
 public:
  bool publish(const std::string& topic, const std::string& payload, int qos = 0, bool retain = false) override;
  size_t count = 0;
};

// The window with the form built on it, never shown (widgets still lay out).
struct Window {
  Window();
  ~Window();
  std::unique_ptr<QWidget> widget;
  Form form;
};

// How the watcher answers the next message boxes. Each box found is answered
// with the button chosen by `choice` (rotated by one after every box), so that
// one input can take both branches of consecutive questions.
void set_box_answers(uint8_t choice);
// Boxes answered so far (all targets).
size_t boxes_answered();

// Runs pending events, zero timers and deferred deletions, so that widgets a
// handler dropped with deleteLater are gone before the next input.
void pump();

// A temporary device root ({root}/configs/...), removed at exit.
const DevicePaths& temp_paths();
// Writes bytes to a file (creating its folder); an empty QByteArray writes an
// empty file.
void write_file(const QString& path, const QByteArray& bytes);
void remove_file(const QString& path);

// Input helpers: the first byte as option bits, the rest as bytes.
struct Input {
  Input(const uint8_t* data, size_t size);
  uint8_t flags = 0;
  QByteArray rest;
  std::string rest_text() const { return rest.toStdString(); }
};

}  // namespace diag::fuzz

namespace diag::fuzz {
// Copies the sample config.json, ecu_info.json and version.json into temp_paths()
// and writes a log.json; the targets that fuzz one file start from these.
void install_sample_files();
}  // namespace diag::fuzz
