#pragma once
// The files that a feature writes into a folder of its own under names that carry
// the time of writing (live-20261230-051244.csv, report-VIN-20261230-051244-2.pdf),
// and the removal of the oldest of them when the folder is over its bounds.
//
// Only regular files whose whole name has the feature's exact form count; a link
// is never followed, counted or removed, and a name that merely looks similar
// (report-customer-signed.pdf) is left alone. Age is the time in the name, then
// the "-n" a clash added, never the file's modification time: a file copied in
// keeps its name, and a clock set back or forth changes nothing on disk.
//
// A clock can still jump while the program runs, so that a file written minutes
// ago carries an older time than files from earlier runs. The files this run
// wrote are therefore taken only once no file of an earlier run is left, and
// among themselves in the order they were written. Copies of a DatedFiles share
// that memory and one lock, so a folder pruned from two threads stays consistent.
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace diag {

class DatedFiles {
 public:
  // `name_pattern` matches a whole file name; its named groups "stamp" (the time
  // as yyyyMMdd-HHmmss) and "n" (the clash suffix, may be absent) give the age.
  // A suffix counts from 2 to `max_clash`; a stamp must be a real time.
  DatedFiles(QString folder, const QString& name_pattern, int max_clash, QString log_tag);

  const QString& folder() const { return folder_; }
  // True for a name of the exact form (the folder is not looked at).
  bool matches(const QString& name) const;

  // `path` was written by this run (remembered for every copy).
  void written_by_this_run(const QString& path) const;

  struct Entry {
    QString path;
    qint64 bytes;
  };
  // The folder's files of the form except `except`, the first to go first.
  std::vector<Entry> files(const QString& except = QString()) const;
  // Removes from the front of files(except) until at most `keep_files` remain and
  // their bytes plus `extra` are within `max_bytes`. Returns the bytes that remain.
  qint64 prune(int keep_files, qint64 max_bytes, qint64 extra, const QString& except = QString()) const;

 private:
  struct Shared;
  std::vector<Entry> files_locked(const QString& except) const;

  QString folder_;
  QRegularExpression pattern_;
  int max_clash_;
  QString log_tag_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace diag
