#pragma once
// Looking up a trouble code someone reads out, in the built-in description table:
// first the codes that start with the typed text (case-insensitive, blanks around
// it ignored), then the codes whose description holds every typed word
// (case-insensitive, any order), each code once, in table order within each group.
//
// Technicians name parts in their own words ("oxygen", "crank", "maf"); the table
// uses others ("O2", "HO2S", "CKP", "Mass or Volume Air Flow"). A typed word or
// phrase of TECHNICIAN_WORDS stands for any of its table words, each found at the
// start of a word of the description (so "ECT" does not match "Detected"); every
// other typed word is found anywhere in it, as it is typed.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace diag {

struct DtcEntry;

struct CodeMatch {
  QString code;
  QString description;
};

inline constexpr int CODE_LOOKUP_LIMIT = 50;

// One row of the technicians' words: what they type (words or phrases, "|" between
// them), and the words the table uses for the same thing.
struct TechnicianWord {
  const char* typed;
  const char* table_words;
};
extern const std::vector<TechnicianWord> TECHNICIAN_WORDS;

class CodeLookup {
 public:
  // Takes the folded texts of the whole table once, so that a key press only compares.
  CodeLookup();

  // Up to `limit` matches; none for a text that is empty or only blanks.
  std::vector<CodeMatch> find(QStringView typed, int limit = CODE_LOOKUP_LIMIT) const;

 private:
  struct Row {
    const DtcEntry* entry;
    QString code_folded;
    QString description_folded;
  };
  // One typed word, or one technician's phrase and the table words it stands for.
  struct Term {
    QStringList alternatives;  // folded
    bool word_start = false;   // found only at the start of a word
  };
  std::vector<Term> terms_of(const QString& folded) const;
  static bool holds(const QString& description, const Term& term);

  std::vector<Row> rows_;
  // The technicians' words, folded: each phrase split into its words, with the
  // alternatives it stands for.
  struct Phrase {
    QStringList words;
    QStringList alternatives;
  };
  std::vector<Phrase> phrases_;
};

}  // namespace diag
