/*
 * Turns what a technician types into matching table entries, first by the start of the code, then
 * by the words of the description. The constructor case-folds the table once and expands
 * TECHNICIAN_WORDS into phrases. find() folds the typed text the same way, has terms_of() cut it
 * into terms and lists the descriptions in which holds() finds each term.
 */
#include "records/dtc/code_lookup.h"

#include "pages/DTC_map.h"

#include <algorithm>

namespace diag {

const std::vector<TechnicianWord> TECHNICIAN_WORDS = {
    {"oxygen|oxygen sensor|o2 sensor", "O2|HO2S"},
    {"catalyst|cat", "Catalyst"},
    {"misfire", "Misfire"},
    {"coolant", "ECT|Coolant"},
    {"throttle", "TPS|Throttle"},
    {"mass air flow|maf", "MAF|Mass Air Flow|Mass or Volume Air Flow"},
    {"egr", "EGR|Exhaust Gas Recirculation"},
    {"evap", "EVAP|Evaporative"},
    {"knock", "Knock"},
    {"crankshaft|crank", "CKP|Crankshaft"},
    {"camshaft|cam", "CMP|Camshaft"},
    {"fuel trim", "Fuel Trim|System Too Lean|System Too Rich"},
    {"injector", "Injector"},
    {"transmission", "Transmission|TCM"},
};

namespace {

// Nobody types more than this on the on-screen keyboard; beyond it the text is ignored.
constexpr qsizetype MAX_TYPED_CHARS = 100;

// The size is passed along because a string_view need not end in a null character.
QString from_view(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

CodeMatch match_of(const DtcEntry& e) { return {from_view(e.code), from_view(e.description)}; }

QStringList folded_list(const char* bar_separated) {
  QStringList out;
  for (const QString& s : QString::fromUtf8(bar_separated).split(QLatin1Char('|'), Qt::SkipEmptyParts))
    out << s.simplified().toCaseFolded();
  return out;
}

}  // namespace

CodeLookup::CodeLookup() {
  rows_.reserve(DTC_INFO_MAP.size());
  // Each row keeps a pointer to its entry, so the table must outlive the lookup and stay in place.
  for (const DtcEntry& e : DTC_INFO_MAP)
    rows_.push_back({&e, from_view(e.code).toCaseFolded(), from_view(e.description).toCaseFolded()});
  for (const TechnicianWord& w : TECHNICIAN_WORDS) {
    const QStringList typed = folded_list(w.typed);
    QStringList alternatives = folded_list(w.table_words);
    // The typed forms count as table words too, without duplicates: "catalyst|cat" ends up with
    // the alternatives "catalyst" and "cat".
    for (const QString& t : typed)
      if (!alternatives.contains(t)) alternatives << t;
    for (const QString& t : typed) phrases_.push_back({t.split(QLatin1Char(' ')), alternatives});
  }
  // Longest phrases first, so that "oxygen sensor" wins over "oxygen".
  std::stable_sort(phrases_.begin(), phrases_.end(),
                   [](const Phrase& a, const Phrase& b) { return a.words.size() > b.words.size(); });
}

std::vector<CodeLookup::Term> CodeLookup::terms_of(const QString& folded) const {
  const QStringList words = folded.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  std::vector<Term> terms;
  // "o2 sensor heater" gives two terms: the phrase "o2 sensor" takes two words, then "heater"
  // stands for itself.
  for (qsizetype i = 0; i < words.size();) {
    const Phrase* found = nullptr;
    for (const Phrase& p : phrases_) {
      if (i + p.words.size() > words.size()) continue;
      if (std::equal(p.words.begin(), p.words.end(), words.begin() + i)) {
        found = &p;
        break;
      }
    }
    if (found) {
      terms.push_back({found->alternatives, true});
      i += found->words.size();
    } else {
      terms.push_back({{words[i]}, false});
      ++i;
    }
  }
  return terms;
}

bool CodeLookup::holds(const QString& description, const Term& term) {
  for (const QString& alt : term.alternatives) {
    if (!term.word_start) {
      if (description.contains(alt)) return true;
      continue;
    }
    // A phrase's alternative must begin a word but may end inside one: "cat" is found in
    // "catalyst", not in "indicator". A later occurrence can still match.
    for (qsizetype at = description.indexOf(alt); at >= 0; at = description.indexOf(alt, at + 1)) {
      if (at == 0 || !description.at(at - 1).isLetterOrNumber()) return true;
    }
  }
  return false;
}

std::vector<CodeMatch> CodeLookup::find(QStringView typed, int limit) const {
  std::vector<CodeMatch> out;
  const QString text = typed.left(MAX_TYPED_CHARS).toString().simplified().toCaseFolded();
  // Blank text has to stop here: it yields no terms, and all_of over none is true for every row.
  if (text.isEmpty() || limit <= 0) return out;

  std::vector<bool> taken(rows_.size(), false);
  for (size_t i = 0; i < rows_.size() && static_cast<int>(out.size()) < limit; ++i) {
    if (rows_[i].code_folded.startsWith(text)) {
      out.push_back(match_of(*rows_[i].entry));
      taken[i] = true;
    }
  }

  const std::vector<Term> terms = terms_of(text);
  // Both passes share the limit: with a limit of 5 and 3 code matches, at most 2 descriptions
  // follow.
  for (size_t i = 0; i < rows_.size() && static_cast<int>(out.size()) < limit; ++i) {
    if (taken[i]) continue;
    const QString& d = rows_[i].description_folded;
    if (std::all_of(terms.begin(), terms.end(), [&](const Term& t) { return holds(d, t); }))
      out.push_back(match_of(*rows_[i].entry));
  }
  return out;
}

}  // namespace diag
