/*
 * Lists the regular files of one folder whose names have a given form, and removes those that go
 * first until count and size bounds hold. Both jobs open the folder and run scan(), which filters
 * with matches(), sorts, and also rewrites the shared list of this run's names, so even a listing
 * needs the lock. A writer must report each file through written_by_this_run(), or it is ranked by
 * the time in its name like a file of an earlier run.
 */
#include "common/dated_files.h"

#include "common/log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diag {

struct DatedFiles::Shared {
  std::mutex mu;
  // Guarded by mu. A position here is what Found::order holds during a scan.
  std::vector<QString> ours;  // names written by this run, in the order written
};

namespace {

struct Found {
  QString name;
  QString stamp;
  int clash;
  qint64 order;  // among this run's files; -1 for the others
  // Device and inode identify the file that was scanned, so prune() can tell whether the name
  // still leads to it.
  dev_t dev;
  ino_t ino;
  qint64 bytes;
};

QString errno_text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

// The group inside ^ and $ makes both anchors apply to every alternative that name_pattern may
// contain.
DatedFiles::DatedFiles(QString folder, const QString& name_pattern, int max_clash, QString log_tag)
    : folder_(std::move(folder)),
      pattern_(QStringLiteral("^(?:%1)$").arg(name_pattern)),
      max_clash_(max_clash),
      log_tag_(std::move(log_tag)),
      shared_(std::make_shared<Shared>()) {}

bool DatedFiles::matches(const QString& name) const {
  const QRegularExpressionMatch m = pattern_.match(name);
  if (!m.hasMatch()) return false;
  static const QString STAMP_FORMAT = QStringLiteral("yyyyMMdd-HHmmss");
  const QString stamp = m.captured(QStringLiteral("stamp"));
  // The pattern may accept digits that are no date: 20260230-120000 has the right length but fails
  // here, as February has no 30th.
  if (stamp.size() != STAMP_FORMAT.size() || !QDateTime::fromString(stamp, STAMP_FORMAT).isValid()) return false;
  const QString n = m.captured(QStringLiteral("n"));
  if (n.isEmpty()) return true;
  bool ok = false;
  const int clash = n.toInt(&ok);
  // With max_clash_ 99, "2" and "99" pass, while "1", "02" and "100" do not. A name without a
  // suffix already stands for the first file.
  return ok && !n.startsWith(QLatin1Char('0')) && clash >= 2 && clash <= max_clash_;
}

void DatedFiles::written_by_this_run(const QString& path) const {
  const QString name = QFileInfo(path).fileName();
  std::lock_guard<std::mutex> lock(shared_->mu);
  shared_->ours.push_back(name);
}

// The mutex is not recursive, so the lock is taken here and files_locked() relies on it being
// held.
std::vector<DatedFiles::Entry> DatedFiles::files(const QString& except) const {
  std::lock_guard<std::mutex> lock(shared_->mu);
  return files_locked(except);
}

namespace {

// The folder's regular files of the form, in the order they are to go.
std::vector<Found> scan(int dir_fd, const std::function<bool(const QString&)>& matches,
                        const QRegularExpression& pattern, std::vector<QString>& ours, const QString& except_name) {
  std::vector<Found> found;
  // closedir() also closes the descriptor the stream was opened on, so the stream gets a duplicate
  // and dir_fd stays usable for the caller.
  DIR* dir = ::fdopendir(::dup(dir_fd));
  if (!dir) return found;
  std::vector<bool> seen(ours.size(), false);
  while (const dirent* e = ::readdir(dir)) {
    const QString name = QFile::decodeName(e->d_name);
    // The excepted name is skipped before it can be marked as seen, which is why the clean-up
    // below tests for it separately.
    if (name == except_name || !matches(name)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const QRegularExpressionMatch m = pattern.match(name);
    const QString n = m.captured(QStringLiteral("n"));
    qint64 order = -1;
    const auto it = std::find(ours.begin(), ours.end(), name);
    if (it != ours.end()) {
      order = it - ours.begin();
      seen[static_cast<size_t>(order)] = true;
    }
    // A missing suffix counts as 1 and so sorts before "-2"; as numbers, 2 also comes before 10.
    found.push_back({name, m.captured(QStringLiteral("stamp")), n.isEmpty() ? 1 : n.toInt(), order, st.st_dev,
                     st.st_ino, static_cast<qint64>(st.st_size)});
  }
  ::closedir(dir);
  // Names of this run that are gone (removed by hand) are forgotten, so the memory
  // stays as small as the folder. The file still being written is kept in mind.
  std::vector<QString> kept;
  // Maps old positions to new ones: if the second of three names is gone, this holds 0, -1, 1, and
  // a file with order 2 gets order 1.
  std::vector<qint64> renumber(ours.size(), -1);
  for (size_t i = 0; i < ours.size(); ++i) {
    if (seen[i] || ours[i] == except_name) {
      renumber[i] = static_cast<qint64>(kept.size());
      kept.push_back(ours[i]);
    }
  }
  ours.swap(kept);
  for (Found& f : found)
    if (f.order >= 0) f.order = renumber[static_cast<size_t>(f.order)];
  // Stamps have a fixed width with the largest unit first, so comparing them as text compares the
  // times. The name as last key keeps the result independent of the order readdir() gives.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const bool a_ours = a.order >= 0, b_ours = b.order >= 0;
    if (a_ours != b_ours) return b_ours;
    if (a_ours) return a.order < b.order;
    if (a.stamp != b.stamp) return a.stamp < b.stamp;
    if (a.clash != b.clash) return a.clash < b.clash;
    return a.name < b.name;
  });
  return found;
}

}  // namespace

// The caller holds shared_->mu. A folder that cannot be opened gives an empty list and leaves the
// remembered names as they are.
std::vector<DatedFiles::Entry> DatedFiles::files_locked(const QString& except) const {
  std::vector<Entry> out;
  const int dir_fd = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return out;
  const auto found = scan(
      dir_fd, [this](const QString& n) { return matches(n); }, pattern_, shared_->ours,
      except.isEmpty() ? QString() : QFileInfo(except).fileName());
  ::close(dir_fd);
  out.reserve(found.size());
  for (const Found& f : found) out.push_back({folder_ + QLatin1Char('/') + f.name, f.bytes});
  return out;
}

// Holds the lock from scan to last removal. With keep_files 3, max_bytes 100, extra 20 and files
// of 40, 30 and 30 bytes, the count fits but 100 + 20 does not; the first file goes, 60 + 20 fits,
// and 60 is returned.
qint64 DatedFiles::prune(int keep_files, qint64 max_bytes, qint64 extra, const QString& except) const {
  std::lock_guard<std::mutex> lock(shared_->mu);
  const int dir_fd = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  const auto found = scan(
      dir_fd, [this](const QString& n) { return matches(n); }, pattern_, shared_->ours,
      except.isEmpty() ? QString() : QFileInfo(except).fileName());
  // The excepted file is not in this sum; its bytes count only if the caller includes them in
  // extra.
  qint64 total = 0;
  for (const Found& f : found) total += f.bytes;
  for (size_t i = 0; i < found.size(); ++i) {
    const bool too_many = static_cast<qint64>(found.size() - i) > keep_files;
    const bool too_big = total + extra > max_bytes;
    if (!too_many && !too_big) break;
    const Found& f = found[i];
    const QByteArray name = QFile::encodeName(f.name);
    const QString path = folder_ + QLatin1Char('/') + f.name;
    // Still the regular file that was looked at: a link put in its place stays.
    struct stat st {};
    if (::fstatat(dir_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_dev != f.dev || st.st_ino != f.ino) {
      log_line(QStringLiteral("%1 %2 changed meanwhile: left alone").arg(log_tag_, path));
      // The total is not lowered, so the size bound may still take the next file.
      continue;
    }
    if (::unlinkat(dir_fd, name.constData(), 0) == 0) {
      // Only a removal that succeeded lowers the total; after a failure the loop goes on with the
      // next file.
      total -= f.bytes;
      auto& ours = shared_->ours;
      ours.erase(std::remove(ours.begin(), ours.end(), f.name), ours.end());
      log_line(QStringLiteral("%1 Removed the old file %2").arg(log_tag_, path));
    } else {
      log_line(QStringLiteral("%1 Could not remove %2: %3").arg(log_tag_, path, errno_text(errno)));
    }
  }
  ::close(dir_fd);
  return total;
}

}  // namespace diag
