#pragma once
// Hands every DTC history line to the broker as it stands, on RECORDS_TOPIC with
// QoS 1 and no retain flag. No peer of the device subscribes to it: the local
// broker's bridge carries it to a workshop or fleet broker (see docs/fleet.md).
//
// The MQTT client would keep every QoS 1 message published while the broker is
// down, without a bound and without a way to drop one. So the forwarder keeps
// its own queue of the lines not handed over yet (at most MAX_WAITING lines and
// MAX_WAITING_BYTES, the oldest dropped with a log line) and hands a line to the
// client only while the connection is up, at most MAX_IN_FLIGHT unacknowledged
// at a time; each publish acknowledgement makes room for the next. Once handed
// over, a line is the client's: it sends it again after a reconnection.
//
// A publisher that reports no connection and no acknowledgements (tests) gets
// each line at once.
#include <QByteArray>
#include <QObject>

#include <cstddef>
#include <deque>
#include <set>

namespace diag {

class MQTTBridge;
class Publisher;

inline constexpr const char* RECORDS_TOPIC = "dt/ui/records";

class RecordForwarder : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t MAX_WAITING = 1000;
  static constexpr qsizetype MAX_WAITING_BYTES = qsizetype(16) << 20;
  static constexpr std::size_t MAX_IN_FLIGHT = 20;

  explicit RecordForwarder(Publisher& publisher, QObject* parent = nullptr);

  // Takes one line: handed to the client now, or kept until the connection is up
  // and there is room. False (and a log line) when the client refused it for good.
  bool forward(const QByteArray& line);

  // Lines kept, not handed to the client yet; lines handed over and not yet
  // acknowledged.
  std::size_t waiting() const { return waiting_.size(); }
  std::size_t in_flight() const { return in_flight_.size(); }

 private:
  bool hand_over(const QByteArray& line);
  void pump();
  void on_link(bool up);
  void on_acknowledged(int mid);
  void bound_waiting();

  Publisher& publisher_;
  MQTTBridge* events_ = nullptr;
  bool link_up_ = false;
  std::deque<QByteArray> waiting_;
  qsizetype waiting_bytes_ = 0;
  std::set<int> in_flight_;
};

}  // namespace diag
