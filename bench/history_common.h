#pragma once
// The history both Reports panel benchmarks open: HISTORY_ENTRIES lines over the
// two files of a history folder (the current one and the rotated one, 5000 each),
// every entry with three codes, written before any timing.
#include "records/dtc/dtc_history.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace bench {

inline constexpr int HISTORY_ENTRIES = 10000;

inline void write_history(const QString& dir) {
  QDir().mkpath(dir);
  const QDateTime t0(QDate(2026, 12, 30), QTime(5, 12, 44), Qt::UTC);
  for (int file = 0; file < 2; ++file) {
    QByteArray text;
    for (int i = 0; i < HISTORY_ENTRIES / 2; ++i) {
      const int n = file == 0 ? HISTORY_ENTRIES / 2 + i : i;
      const diag::VehicleIdentity who{QStringLiteral("MA3FXEB1S%1").arg(n, 8, 10, QLatin1Char('0')),
                                      QStringLiteral("EMS"), QStringLiteral("Maruti")};
      text += diag::history_line(diag::make_history_entry(n % 2 ? diag::DtcEvent::Clear : diag::DtcEvent::Read, who,
                                                          {"P0300", "P0301"}, {"P0420"}, {}, t0.addSecs(60 * n)));
      text += '\n';
    }
    QFile f(dir + (file == 0 ? "/dtc-history.jsonl" : "/dtc-history.1.jsonl"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
  }
}

}  // namespace bench
