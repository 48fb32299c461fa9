#pragma once
// What every component that sends a command gets: a topic, the payload text, QoS
// and the retain flag. The MQTT client implements it; tests record with it.
#include <string>

namespace diag {

class Publisher {
 public:
  virtual ~Publisher() = default;
  // Returns false when the client refused the message (for instance while the
  // connection is down for QoS 0); callers log, they do not retry.
  virtual bool publish(const std::string& topic, const std::string& payload, int qos = 0, bool retain = false) = 0;
};

}  // namespace diag
