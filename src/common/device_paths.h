#pragma once
// The device's fixed file locations. The shipped binary uses these and nothing
// else; every reader and writer takes its path from its creator, so tests run the
// same code on a temporary directory.
#include <QString>

#ifndef DIAG_DEVICE_ROOT
#define DIAG_DEVICE_ROOT "/opt/pro"
#endif

namespace diag {

inline constexpr const char* DEVICE_ROOT = DIAG_DEVICE_ROOT;
inline constexpr const char* CONFIG_PATH = DIAG_DEVICE_ROOT "/configs/config.json";
inline constexpr const char* ECU_INFO_PATH = DIAG_DEVICE_ROOT "/configs/ecu_info.json";
inline constexpr const char* VERSION_PATH = DIAG_DEVICE_ROOT "/configs/version.json";
inline constexpr const char* LOG_PATH = DIAG_DEVICE_ROOT "/configs/log.json";
inline constexpr const char* WORKSHOP_PATH = DIAG_DEVICE_ROOT "/configs/workshop.json";
inline constexpr const char* DTC_DOC_DIR = DIAG_DEVICE_ROOT "/configs/dtc";
inline constexpr const char* ICONS_DIR = DIAG_DEVICE_ROOT "/bin/ui/icons";
// The document viewer's module, installed beside the binary.
inline constexpr const char* VIEWER_MODULE_PATH = DIAG_DEVICE_ROOT "/bin/ui/libdiag_document_viewer.so";
inline constexpr const char* MEDIA_DIR = "/media";

inline constexpr const char* BROKER_HOST = "127.0.0.1";
inline constexpr int BROKER_PORT = 1883;

// Every location at once, rooted anywhere (tests use a temporary directory).
struct DevicePaths {
  QString config_json;
  QString ecu_info_json;
  QString version_json;
  QString log_json;
  QString dtc_dir;    // {dtc_dir}/{Engine_type}/{code}.pdf
  QString icons_dir;  // eye_open.png, eye_off.png
  // The document viewer's module, loaded when the first document is shown (a test
  // names the one of its build tree).
  QString viewer_module;
  // What the front-end writes besides config.json, each folder made on first use
  // and kept bounded in size.
  QString recordings_dir;  // live-YYYYMMDD-HHMMSS.csv
  QString history_dir;     // dtc-history.jsonl, dtc-history.1.jsonl
  QString reports_dir;     // report-<VIN>-YYYYMMDD-HHMMSS.pdf
  // Where removable media are mounted (a report is also copied to the first
  // writable one).
  QString media_dir;
  // The workshop's details for the head of a report (optional, only read).
  QString workshop_json;

  // Layout under a root: {root}/configs/..., {root}/bin/ui/icons, the module in
  // {root}/bin/ui.
  static DevicePaths under(const QString& root) {
    return DevicePaths{root + QStringLiteral("/configs/config.json"),
                       root + QStringLiteral("/configs/ecu_info.json"),
                       root + QStringLiteral("/configs/version.json"),
                       root + QStringLiteral("/configs/log.json"),
                       root + QStringLiteral("/configs/dtc"),
                       root + QStringLiteral("/bin/ui/icons"),
                       root + QStringLiteral("/bin/ui/libdiag_document_viewer.so"),
                       root + QStringLiteral("/recordings"),
                       root + QStringLiteral("/history"),
                       root + QStringLiteral("/reports"),
                       root + QStringLiteral("/media"),
                       root + QStringLiteral("/configs/workshop.json")};
  }
  static DevicePaths device() {
    DevicePaths paths = under(QString::fromUtf8(DEVICE_ROOT));
    paths.media_dir = QString::fromUtf8(MEDIA_DIR);
    return paths;
  }
};

}  // namespace diag
