// The folders of src/ form layers: each may include only from the folders its row
// of src/layering.txt names, and no chain of includes leads back to where it
// started, between folders or between files. The libraries' link lines follow
// the same table; this test reads the #include lines themselves, which is what a
// shared include root would otherwise let slip. The same holds for Qt: a
// <QtWidgets/...>, <QtGui/...> or <QtPdf...> include compiles wherever Qt Core
// does, so it is checked against the modules the file's library links.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {

// folder -> the folders it may include from (its own is always allowed).
using Layering = std::map<QString, std::set<QString>>;

struct Include {
  QString file;  // relative to the tree: "bus/mqtt.h"
  int line = 0;
  QString text;    // as written: "common/log.h"
  QString target;  // the file it names, relative to the tree; empty if none
};

// The folder a file lies in, relative to the tree: "bus", "records/live".
QString folder_of(const QString& file) { return file.section('/', 0, -2); }

// "folder: other other" rows; '#' starts a comment. A malformed row is a problem.
Layering read_layering(const QString& path, QStringList& problems) {
  Layering layering;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    problems << QStringLiteral("cannot read the layering table %1").arg(path);
    return layering;
  }
  static const QRegularExpression row(QStringLiteral("^([a-z_/]+):((?:\\s+[a-z_/]+)*)\\s*$"));
  int number = 0;
  while (!f.atEnd()) {
    ++number;
    const QString line = QString::fromUtf8(f.readLine()).section('#', 0, 0).trimmed();
    if (line.isEmpty()) continue;
    const QRegularExpressionMatch m = row.match(line);
    if (!m.hasMatch()) {
      problems << QStringLiteral("%1:%2: not a row of the table: %3").arg(path).arg(number).arg(line);
      continue;
    }
    auto& allowed = layering[m.captured(1)];
    for (const QString& to : m.captured(2).split(' ', Qt::SkipEmptyParts)) allowed.insert(to);
  }
  return layering;
}

// Every #include of every C++ file under `root`, each resolved to the file it names:
// a path from the root ("bus/mqtt.h"), a file beside the includer, or the uic
// output of a form of the tree ("ui_form.h" of form.ui). The <...> includes of
// headers outside the tree go to `outside`.
std::vector<Include> read_includes(const QString& root, QStringList& problems, std::vector<Include>& outside) {
  const QDir dir(root);
  QStringList files, forms;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString rel = dir.relativeFilePath(it.next());
    if (rel.endsWith(".h") || rel.endsWith(".hpp") || rel.endsWith(".cpp")) files << rel;
    if (rel.endsWith(".ui")) forms << rel;
  }
  files.sort();
  static const QRegularExpression directive(QStringLiteral("^\\s*#\\s*include\\s*([\"<])([^\">]+)[\">]"));
  std::vector<Include> out;
  for (const QString& file : files) {
    if (!file.contains('/')) {
      problems << QStringLiteral("%1 belongs to no folder").arg(file);
      continue;
    }
    QFile f(dir.filePath(file));
    if (!f.open(QIODevice::ReadOnly)) {
      problems << QStringLiteral("cannot read %1").arg(file);
      continue;
    }
    int number = 0;
    while (!f.atEnd()) {
      ++number;
      const QRegularExpressionMatch m = directive.match(QString::fromUtf8(f.readLine()));
      if (!m.hasMatch()) continue;
      const QString text = m.captured(2);
      const bool quoted = m.captured(1) == "\"";
      Include inc{file, number, text, {}};
      const QString beside = QFileInfo(file).path() + '/' + text;
      if (text.contains('/') && dir.exists(text)) {
        inc.target = QDir::cleanPath(text);
      } else if (quoted && dir.exists(beside)) {
        inc.target = QDir::cleanPath(beside);
      } else if (quoted && text.startsWith("ui_") && text.endsWith(".h")) {
        const QString form = text.mid(3, text.size() - 5) + ".ui";
        for (const QString& f2 : forms)
          if (QFileInfo(f2).fileName() == form) inc.target = f2;
      }
      if (inc.target.isEmpty()) {
        // <...> names a library outside the tree; "..." must name a file of it.
        if (quoted)
          problems
              << QStringLiteral("%1:%2 includes \"%3\", which is no file of the tree").arg(file).arg(number).arg(text);
        else
          outside.push_back(inc);
        continue;
      }
      out.push_back(inc);
    }
  }
  return out;
}

// A cycle of the graph as "a -> b -> ... -> a", one per strongly connected part
// that has one, found by depth-first search in name order.
QStringList cycles(const std::map<QString, std::set<QString>>& graph) {
  QStringList found;
  std::map<QString, int> state;  // 0 new, 1 on the path, 2 done
  QStringList path;
  std::function<void(const QString&)> visit = [&](const QString& node) {
    state[node] = 1;
    path << node;
    const auto edges = graph.find(node);
    if (edges != graph.end()) {
      for (const QString& next : edges->second) {
        if (state[next] == 1) {
          found << (path.mid(path.indexOf(next)) << next).join(" -> ");
        } else if (state[next] == 0) {
          visit(next);
        }
      }
    }
    path.removeLast();
    state[node] = 2;
  };
  for (const auto& [node, edges] : graph)
    if (state[node] == 0) visit(node);
  return found;
}

// The Qt modules each file's library reaches through its link line, as the build
// writes them: "records/live/live_series.cpp diag_live_core: Core Platform".
struct LinkModules {
  std::map<QString, std::pair<QString, std::set<QString>>> by_file;  // file -> library, modules
  std::map<QString, std::set<QString>> by_folder;                    // union of the folder's libraries
};

LinkModules read_link_modules(const QString& path, QStringList& problems) {
  LinkModules out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    problems << QStringLiteral("cannot read the link modules %1").arg(path);
    return out;
  }
  static const QRegularExpression row(QStringLiteral("^(\\S+) (\\S+):((?: [A-Za-z]+)*)$"));
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    const QRegularExpressionMatch m = row.match(line);
    if (line.isEmpty()) continue;
    if (!m.hasMatch()) {
      problems << QStringLiteral("%1: not a row of the link modules: %2").arg(path, line);
      continue;
    }
    const QStringList names = m.captured(3).split(' ', Qt::SkipEmptyParts);
    const std::set<QString> modules(names.begin(), names.end());
    out.by_file[m.captured(1)] = {m.captured(2), modules};
    out.by_folder[folder_of(m.captured(1))].insert(modules.begin(), modules.end());
  }
  return out;
}

// The Qt module a <...> include comes from: <QtWidgets/QWidget> and the module
// headers such as <QtWidgets>; nothing for a class header such as <QWidget>, which
// a library without that module cannot even find.
QString qt_module_of(const QString& text) {
  static const QRegularExpression path(QStringLiteral("^Qt([A-Z][A-Za-z]*)/"));
  static const QStringList module_headers{"QtCore",       "QtGui",     "QtWidgets", "QtPdf",
                                          "QtPdfWidgets", "QtNetwork", "QtTest"};
  if (const QRegularExpressionMatch m = path.match(text); m.hasMatch()) return m.captured(1);
  if (module_headers.contains(text)) return text.mid(2);
  return {};
}

// A <QtX/...> include in a file whose library does not link QtX (a file of no
// library is held to its folder's libraries together).
void check_modules(const std::vector<Include>& outside, const LinkModules& links, QStringList& problems) {
  for (const Include& inc : outside) {
    const QString module = qt_module_of(inc.text);
    if (module.isEmpty()) continue;
    const auto file = links.by_file.find(inc.file);
    QString who;
    std::set<QString> modules;
    if (file != links.by_file.end()) {
      who = file->second.first;
      modules = file->second.second;
    } else {
      who = QStringLiteral("folder %1").arg(folder_of(inc.file));
      const auto folder = links.by_folder.find(folder_of(inc.file));
      if (folder != links.by_folder.end()) modules = folder->second;
    }
    if (!modules.count(module))
      problems << QStringLiteral("%1:%2 includes <%3>, but %4 links no Qt %5")
                      .arg(inc.file)
                      .arg(inc.line)
                      .arg(inc.text, who, module);
  }
}

// Every problem of the tree at `root` against the table at `layering_path` and the
// link lines at `modules_path`.
QStringList check_tree(const QString& root, const QString& layering_path, const QString& modules_path,
                       int* include_count = nullptr) {
  QStringList problems;
  const Layering layering = read_layering(layering_path, problems);
  std::vector<Include> outside;
  const std::vector<Include> includes = read_includes(root, problems, outside);
  if (include_count) *include_count = int(includes.size());
  check_modules(outside, read_link_modules(modules_path, problems), problems);

  std::map<QString, std::set<QString>> folders, files;
  std::set<QString> unknown;
  for (const Include& inc : includes) {
    const QString from = folder_of(inc.file), to = folder_of(inc.target);
    files[inc.file].insert(inc.target);
    if (from == to) continue;
    folders[from].insert(to);
    const auto row = layering.find(from);
    if (row == layering.end()) {
      if (unknown.insert(from).second)
        problems << QStringLiteral("folder %1 has no row in the layering table").arg(from);
      continue;
    }
    if (!row->second.count(to)) {
      QStringList allowed(row->second.begin(), row->second.end());
      problems << QStringLiteral("%1:%2 includes \"%3\": %4 may include only from %5")
                      .arg(inc.file)
                      .arg(inc.line)
                      .arg(inc.text, from, allowed.isEmpty() ? QStringLiteral("itself") : allowed.join(", "));
    }
  }
  for (const QString& c : cycles(folders)) problems << QStringLiteral("folders include each other: %1").arg(c);
  for (const QString& c : cycles(files)) problems << QStringLiteral("files include each other: %1").arg(c);
  return problems;
}

}  // namespace

class TestLayering : public QObject {
  Q_OBJECT

 private slots:
  void the_tree_follows_its_layering();
  void a_tree_that_breaks_it_is_told_where();
};

void TestLayering::the_tree_follows_its_layering() {
  int includes = 0;
  const QStringList problems = check_tree(QStringLiteral(DIAG_SOURCE_DIR), QStringLiteral(DIAG_LAYERING_FILE),
                                          QStringLiteral(DIAG_LINK_MODULES_FILE), &includes);
  QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
  // A scan of the wrong place would find nothing to complain about.
  QVERIFY2(includes > 100, qPrintable(QStringLiteral("only %1 includes found").arg(includes)));
}

// tests/data/layering: a small tree with one of each fault (top/t.cpp's
// <QtWidgets/QWidget> is allowed: its library links Widgets).
void TestLayering::a_tree_that_breaks_it_is_told_where() {
  const QString dir = QStringLiteral(TEST_DATA_DIR "/layering");
  const QStringList problems = check_tree(dir + "/src", dir + "/layering.txt", dir + "/link_modules.txt");
  const QStringList expected{
      "loose.h belongs to no folder",
      "mid/m.cpp:3 includes \"gone.h\", which is no file of the tree",
      "low/a.h:3 includes <QtWidgets/QWidget>, but diag_low links no Qt Widgets",
      "mid/m.cpp:5 includes <QtGui>, but folder mid links no Qt Gui",
      "folder extra has no row in the layering table",
      "low/a.h:2 includes \"mid/m.h\": low may include only from itself",
      "top/t.cpp:1 includes \"extra/e.h\": top may include only from low, mid",
      "folders include each other: low -> mid -> low",
      "files include each other: low/b.h -> low/c.h -> low/b.h",
  };
  QCOMPARE(problems, expected);
}

QTEST_GUILESS_MAIN(TestLayering)
#include "test_layering.moc"
