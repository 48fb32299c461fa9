#pragma once
// One decoded incoming payload as it travels from the network thread to the GUI
// thread: a parsed JSON value, a text that is not JSON, or bytes that are not UTF-8.
#include "common/json_text.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <variant>

namespace diag {

struct BusMessage {
  std::variant<Json, QString, QByteArray> value;

  bool is_json() const { return std::holds_alternative<Json>(value); }
  bool is_text() const { return std::holds_alternative<QString>(value); }
  bool is_bytes() const { return std::holds_alternative<QByteArray>(value); }
  const Json& json() const { return std::get<Json>(value); }
  const QString& text() const { return std::get<QString>(value); }
  const QByteArray& bytes() const { return std::get<QByteArray>(value); }

  static BusMessage from_json(Json v) { return BusMessage{std::move(v)}; }
  static BusMessage from_text(QString t) { return BusMessage{std::move(t)}; }
  static BusMessage from_bytes(QByteArray b) { return BusMessage{std::move(b)}; }
};

}  // namespace diag

Q_DECLARE_METATYPE(diag::BusMessage)
