#pragma once
// Hands every DTC history line to the broker as it stands, on RECORDS_TOPIC with
// QoS 1 and no retain flag. No peer of the device subscribes to it: the local
// broker's bridge carries it to a workshop or fleet broker (see docs/fleet.md),
// and QoS 1 keeps it queued while the connection is down.
#include <QByteArray>
#include <QObject>

namespace diag {

class Publisher;

inline constexpr const char* RECORDS_TOPIC = "dt/ui/records";

class RecordForwarder : public QObject {
  Q_OBJECT
 public:
  explicit RecordForwarder(Publisher& publisher, QObject* parent = nullptr);

  // Publishes one line; false (and a log line) when the client refused it.
  bool forward(const QByteArray& line);

 private:
  Publisher& publisher_;
};

}  // namespace diag
