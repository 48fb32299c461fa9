#pragma once
// The simulated ECU's identity and the one writer of ecu_info.json that every
// simulator feature shares, so that the file always has the same shape.
#include "common/json_text.h"
#include "settings/config_files.h"

#include <QDir>
#include <QString>

namespace diag::sim {

// The identity the simulated ECU reports (ECU_INFO of ecu_info.json).
inline Json sim_ecu_identity() {
  Json info = Json::object();
  info["CVN"] = "A1B2C3D4";
  info["VID"] = "SIMVIN0000000001";
  info["CID"] = "SIMCAL-0042";
  info["ECUNM"] = "SIM-ECU";
  info["PROTO"] = "ISO 15765-4 CAN (11 bit, 500 kbaud)";
  info["BR"] = 500000;
  return info;
}

// Rewrites {config_dir}/ecu_info.json atomically with `identity` as ECU_INFO.
// LIVE_PIDS (and any other member) is kept as the file had it; a missing or
// unreadable file starts from an empty LIVE_PIDS.
inline bool write_ecu_info(const QString& config_dir, const Json& identity, QString* error = nullptr) {
  const QString path = QDir(config_dir).filePath(QStringLiteral("ecu_info.json"));
  Json file = read_json_object(path).value_or(Json::object());
  if (!file.contains("LIVE_PIDS")) file["LIVE_PIDS"] = Json::object();
  file["ECU_INFO"] = identity;
  return write_file_atomic(path, to_file(file, 4), error);
}

}  // namespace diag::sim
