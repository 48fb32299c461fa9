#include "records/dtc/code_lookup.h"

#include "pages/DTC_map.h"

#include <QStringList>

namespace diag {
namespace {

// Nobody types more than this on the on-screen keyboard; beyond it the text is ignored.
constexpr qsizetype MAX_TYPED_CHARS = 100;

QString from_view(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

CodeMatch match_of(const DtcEntry& e) { return {from_view(e.code), from_view(e.description)}; }

}  // namespace

CodeLookup::CodeLookup() {
  rows_.reserve(DTC_INFO_MAP.size());
  for (const DtcEntry& e : DTC_INFO_MAP)
    rows_.push_back({&e, from_view(e.code).toCaseFolded(), from_view(e.description).toCaseFolded()});
}

std::vector<CodeMatch> CodeLookup::find(QStringView typed, int limit) const {
  std::vector<CodeMatch> out;
  const QString text = typed.left(MAX_TYPED_CHARS).toString().simplified().toCaseFolded();
  if (text.isEmpty() || limit <= 0) return out;

  std::vector<bool> taken(rows_.size(), false);
  for (size_t i = 0; i < rows_.size() && static_cast<int>(out.size()) < limit; ++i) {
    if (rows_[i].code_folded.startsWith(text)) {
      out.push_back(match_of(*rows_[i].entry));
      taken[i] = true;
    }
  }

  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (size_t i = 0; i < rows_.size() && static_cast<int>(out.size()) < limit; ++i) {
    if (taken[i]) continue;
    bool all = true;
    for (const QString& w : words) {
      if (!rows_[i].description_folded.contains(w)) {
        all = false;
        break;
      }
    }
    if (all) out.push_back(match_of(*rows_[i].entry));
  }
  return out;
}

}  // namespace diag
