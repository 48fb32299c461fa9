/*
 * Passes DTC history lines to the publisher at a pace the broker confirms. With an MQTTBridge, a
 * new line joins the back of a queue, the queue is trimmed, and pump() moves lines from its front
 * to the client. A new line, a link change and an acknowledgement each run pump(), so the queue
 * needs no timer. Without a bridge, lines bypass the queue.
 */
#include "records/dtc/record_forwarder.h"

#include "bus/mqtt.h"
#include "bus/publisher.h"
#include "common/log.h"

namespace diag {

RecordForwarder::RecordForwarder(Publisher& publisher, QObject* parent)
    : QObject(parent), publisher_(publisher), events_(publisher.delivery_events()) {
  if (!events_) return;
  connect(events_, &MQTTBridge::link_changed, this, &RecordForwarder::on_link);
  connect(events_, &MQTTBridge::publish_acknowledged, this, &RecordForwarder::on_acknowledged);
  // link_changed only tells of later changes, so the present state is read here; otherwise a link
  // already up would leave lines waiting.
  link_up_ = events_->link_up();
}

bool RecordForwarder::forward(const QByteArray& line) {
  if (!events_) return hand_over(line);
  waiting_.push_back(line);
  waiting_bytes_ += line.size();
  if (!link_up_) {
    log_line(QStringLiteral("[Records] ⏳ Broker not connected: record kept until it is (%1 bytes, %2 waiting)")
                 .arg(line.size())
                 .arg(waiting_.size()));
  }
  // Trimming comes before pumping, so the limits hold for the new line even while the link is up.
  bound_waiting();
  pump();
  return true;
}

bool RecordForwarder::hand_over(const QByteArray& line) {
  if (!events_) {
    if (publisher_.publish(RECORDS_TOPIC, line.toStdString(), 1, false)) return true;
  } else if (const std::optional<int> mid = publisher_.publish_tracked(RECORDS_TOPIC, line.toStdString())) {
    in_flight_.insert(*mid);
    return true;
  }
  log_line(QStringLiteral("[Records] ⚠️ Record not handed to the broker (%1 bytes)").arg(line.size()));
  return false;
}

void RecordForwarder::pump() {
  while (link_up_ && !waiting_.empty() && in_flight_.size() < MAX_IN_FLIGHT) {
    const QByteArray line = waiting_.front();
    waiting_.pop_front();
    waiting_bytes_ -= line.size();
    hand_over(line);
  }
}

void RecordForwarder::on_link(bool up) {
  if (up && !link_up_ && !waiting_.empty())
    log_line(QStringLiteral("[Records] Broker connected: handing over %1 kept records").arg(waiting_.size()));
  // in_flight_ is kept when the link drops: those lines are still with the client and keep their
  // places until acknowledged.
  link_up_ = up;
  pump();
}

void RecordForwarder::on_acknowledged(int mid) {
  if (in_flight_.erase(mid) == 0) return;  // another sender's message
  pump();
}

void RecordForwarder::bound_waiting() {
  while (!waiting_.empty() && (waiting_.size() > MAX_WAITING || waiting_bytes_ > MAX_WAITING_BYTES)) {
    // The size is copied first, as pop_front() destroys the line.
    const qsizetype size = waiting_.front().size();
    waiting_.pop_front();
    waiting_bytes_ -= size;
    log_line(
        QStringLiteral("[Records] ⚠️ Oldest record waiting for the broker dropped (%1 bytes): more than %2 records "
                       "or %3 MiB waiting")
            .arg(size)
            .arg(MAX_WAITING)
            .arg(MAX_WAITING_BYTES >> 20));
  }
}

}  // namespace diag
