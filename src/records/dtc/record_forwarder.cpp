#include "records/dtc/record_forwarder.h"

#include "bus/publisher.h"
#include "common/log.h"

namespace diag {

RecordForwarder::RecordForwarder(Publisher& publisher, QObject* parent) : QObject(parent), publisher_(publisher) {}

bool RecordForwarder::forward(const QByteArray& line) {
  if (publisher_.publish(RECORDS_TOPIC, line.toStdString(), 1, false)) return true;
  // The client keeps a QoS 1 message it could not send yet and delivers it after
  // reconnecting; a refusal is only worth a line in the log.
  log_line(QStringLiteral("[Records] ⚠️ Record not handed to the broker (%1 bytes)").arg(line.size()));
  return false;
}

}  // namespace diag
