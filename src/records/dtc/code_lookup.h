#pragma once
// Looking up a trouble code someone reads out, in the built-in description table:
// first the codes that start with the typed text (case-insensitive, blanks around
// it ignored), then the codes whose description holds every typed word
// (case-insensitive, any order), each code once, in table order within each group.
#include <QString>
#include <QStringView>

#include <vector>

namespace diag {

struct DtcEntry;

struct CodeMatch {
  QString code;
  QString description;
};

inline constexpr int CODE_LOOKUP_LIMIT = 50;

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
  std::vector<Row> rows_;
};

}  // namespace diag
