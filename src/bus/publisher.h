#pragma once
// What every component that sends a command gets: a topic, the payload text, QoS
// and the retain flag. The MQTT client implements it; tests record with it.
#include <optional>
#include <string>

namespace diag {

class MQTTBridge;

class Publisher {
 public:
  virtual ~Publisher() = default;
  // Returns false when the client refused the message (for instance while the
  // connection is down for QoS 0); callers log, they do not retry.
  virtual bool publish(const std::string& topic, const std::string& payload, int qos = 0, bool retain = false) = 0;

  // For a sender that follows its QoS 1 messages to the broker's acknowledgement:
  // publishes with QoS 1, not retained, and returns the client's message id, which
  // delivery_events() reports through publish_acknowledged once the broker has it;
  // no value when the client refused the message (it will never be sent).
  virtual std::optional<int> publish_tracked(const std::string& topic, const std::string& payload) {
    if (!publish(topic, payload, 1, false)) return std::nullopt;
    return 0;
  }
  // Where the connection's changes and the acknowledgements arrive; none when this
  // publisher reports neither (a sender then publishes at once and trusts it).
  virtual MQTTBridge* delivery_events() { return nullptr; }
};

}  // namespace diag
