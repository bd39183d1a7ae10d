// The folders under src/ form layers: a file includes from its own folder or from a lower one,
// and no two files depend on each other through their includes.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <functional>
#include <map>
#include <set>

namespace {

// Folders of src/ from the bottom up; folders of one layer do not include each other.
const std::map<QString, int>& Layers() {
  static const std::map<QString, int> kLayers = {
      {QStringLiteral("platform"), 0},  {QStringLiteral("common"), 1},   {QStringLiteral("data"), 2},
      {QStringLiteral("run"), 3},       {QStringLiteral("checks"), 4},   {QStringLiteral("pricing"), 4},
      {QStringLiteral("documents"), 4}, {QStringLiteral("packages"), 5}, {QStringLiteral("reception"), 6},
      {QStringLiteral("budget"), 7},    {QStringLiteral("joint"), 7},    {QStringLiteral("app"), 8},
      {QStringLiteral("tools"), 8},  // the programs beside the main one
  };
  return kLayers;
}

struct Include {
  int line = 0;
  QString target;  // as written, relative to src/
};

struct Source {
  QString path;  // relative to src/
  std::vector<Include> includes;
};

QString SrcDir() { return QStringLiteral(VORNAK_SOURCE_DIR "/src"); }

// Every header and source file under src/ with its quoted includes.
std::vector<Source> ReadSources() {
  static const QRegularExpression kInclude(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
  std::vector<Source> sources;
  QDirIterator it(SrcDir(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << "cannot read " << file.toStdString();
      continue;
    }
    Source s{QDir(SrcDir()).relativeFilePath(file), {}};
    int line = 0;
    while (!f.atEnd()) {
      ++line;
      const auto m = kInclude.match(QString::fromUtf8(f.readLine()));
      if (m.hasMatch()) s.includes.push_back({line, m.captured(1)});
    }
    sources.push_back(std::move(s));
  }
  return sources;
}

QString FolderOf(const QString& path) { return path.section(QLatin1Char('/'), 0, 0); }

// A header and the source of the same name are one unit.
QString UnitOf(const QString& path) { return path.left(path.lastIndexOf(QLatin1Char('.'))); }

QString Join(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

}  // namespace

TEST(SourceLayout, IncludesOnlyPointDown) {
  const std::vector<Source> sources = ReadSources();
  ASSERT_GT(sources.size(), 100u) << "no sources under " << SrcDir().toStdString();
  const auto& layers = Layers();
  QStringList offending;
  for (const Source& s : sources) {
    const QString from = FolderOf(s.path);
    const auto own = layers.find(from);
    if (own == layers.end()) {
      offending << QStringLiteral("src/%1: folder %2 has no place in the layers").arg(s.path, from);
      continue;
    }
    for (const Include& inc : s.includes) {
      const QString to = FolderOf(inc.target);
      if (to == from) continue;
      const auto other = layers.find(to);
      if (other == layers.end())
        offending << QStringLiteral("src/%1:%2: #include \"%3\" (no such folder in the layers)")
                         .arg(s.path)
                         .arg(inc.line)
                         .arg(inc.target);
      else if (other->second >= own->second)
        offending << QStringLiteral("src/%1:%2: #include \"%3\" (%4 may not include %5)")
                         .arg(s.path)
                         .arg(inc.line)
                         .arg(inc.target, from, to);
    }
  }
  EXPECT_TRUE(offending.isEmpty()) << Join(offending).toStdString();
}

TEST(SourceLayout, NoTwoFilesIncludeEachOther) {
  const std::vector<Source> sources = ReadSources();
  ASSERT_GT(sources.size(), 100u);
  QSet<QString> present;
  for (const Source& s : sources) present.insert(s.path);

  // Units (a header with its source) that include each other.
  std::map<QString, std::set<QString>> uses;
  std::map<std::pair<QString, QString>, QString> where;
  for (const Source& s : sources)
    for (const Include& inc : s.includes) {
      if (!present.contains(inc.target) || UnitOf(inc.target) == UnitOf(s.path)) continue;
      uses[UnitOf(s.path)].insert(UnitOf(inc.target));
      where.emplace(std::pair{UnitOf(s.path), UnitOf(inc.target)},
                    QStringLiteral("src/%1:%2: #include \"%3\"").arg(s.path).arg(inc.line).arg(inc.target));
    }
  const auto includes = [&](const QString& a, const QString& b) {
    const auto it = uses.find(a);
    return it != uses.end() && it->second.count(b) > 0;
  };
  QStringList mutual;
  for (const auto& [a, targets] : uses)
    for (const QString& b : targets)
      if (a < b && includes(b, a))
        mutual << where[{a, b}] + QStringLiteral(" and ") + where[{b, a}];
  EXPECT_TRUE(mutual.isEmpty()) << Join(mutual).toStdString();

  // Header cycles of any length.
  std::map<QString, std::vector<QString>> headerIncludes;
  for (const Source& s : sources)
    if (s.path.endsWith(QLatin1String(".h")))
      for (const Include& inc : s.includes)
        if (present.contains(inc.target)) headerIncludes[s.path].push_back(inc.target);
  QHash<QString, int> state;  // 1 on the path, 2 done
  QStringList path, cycles;
  std::function<void(const QString&)> visit = [&](const QString& h) {
    state[h] = 1;
    path << h;
    for (const QString& next : headerIncludes.count(h) ? headerIncludes.at(h) : std::vector<QString>{}) {
      if (state.value(next) == 1)
        cycles << (path.mid(path.indexOf(next)) << next).join(QStringLiteral(" -> "));
      else if (state.value(next) == 0)
        visit(next);
    }
    path.removeLast();
    state[h] = 2;
  };
  for (const auto& [h, targets] : headerIncludes)
    if (state.value(h) == 0) visit(h);
  EXPECT_TRUE(cycles.isEmpty()) << Join(cycles).toStdString();
}

namespace {

// The lines of every file under src/, by path relative to src/.
std::vector<std::pair<QString, QStringList>> ReadLines() {
  std::vector<std::pair<QString, QStringList>> files;
  QDirIterator it(SrcDir(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    QFile f(file);
    if (f.open(QIODevice::ReadOnly))
      files.emplace_back(QDir(SrcDir()).relativeFilePath(file), QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')));
  }
  return files;
}

// A declaration at namespace scope: a class or struct and the namespace it is declared in.
struct Declared {
  int line = 0;
  QString name;  // qualified: "ns::Name", or "Name" in the global namespace
  QString namespaceName;  // as opened, "" in the global namespace
  bool definition = false;
};

// The classes and structs a file declares or defines at namespace scope. A block at namespace scope
// (a class, a function) opens on a line ending in "{" and closes on a line that starts with "}";
// any other line that starts with "}" closes a namespace. Those of an unnamed namespace are the
// file's own and left out.
std::vector<Declared> NamespaceScopeDeclarations(const QStringList& lines) {
  static const QRegularExpression kOpen(QStringLiteral(R"re(^namespace\s*([\w:]*)\s*\{(.*)$)re"));
  static const QRegularExpression kForward(QStringLiteral(R"re((?:^|[{;])\s*(?:class|struct)\s+(\w+)\s*;)re"));
  static const QRegularExpression kDefinition(
      QStringLiteral(R"re(^(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\b(?!\s*;))re"));
  std::vector<Declared> declared;
  QStringList open;  // the namespaces opened and not closed yet; "(unnamed)" for an unnamed one
  bool inBlock = false;  // inside a block opened at namespace scope (a function, a class)
  const auto add = [&](int line, const QString& name, bool definition) {
    if (open.contains(QStringLiteral("(unnamed)"))) return;
    const QString ns = open.join(QStringLiteral("::"));
    declared.push_back({line, ns.isEmpty() ? name : ns + QStringLiteral("::") + name, ns, definition});
  };
  for (int i = 0; i < lines.size(); ++i) {
    const QString code = lines[i].section(QStringLiteral("//"), 0, 0);
    if (code.startsWith(u'#')) continue;
    if (inBlock) {
      if (code.startsWith(u'}')) inBlock = false;
      continue;
    }
    if (const auto o = kOpen.match(code); o.hasMatch()) {
      const QString name = o.captured(1).isEmpty() ? QStringLiteral("(unnamed)") : o.captured(1);
      const QString rest = o.captured(2);
      if (rest.contains(u'}')) {  // namespace a { class B; }
        open << name;
        for (auto it = kForward.globalMatch(rest); it.hasNext();) add(i + 1, it.next().captured(1), false);
        open.removeLast();
      } else {
        open << name;
      }
      continue;
    }
    if (code.startsWith(u'}')) {
      if (!open.isEmpty()) open.removeLast();
      continue;
    }
    if (const auto f = kForward.match(code); f.hasMatch() && f.capturedStart() == 0) {
      add(i + 1, f.captured(1), false);
      continue;
    }
    if (const auto d = kDefinition.match(code); d.hasMatch()) add(i + 1, d.captured(1), true);
    if (code.trimmed().endsWith(u'{')) inBlock = true;
  }
  return declared;
}

}  // namespace

// A lower layer names no type of an upper one, not even through a forward declaration: a class or
// struct declared, in any namespace, that an upper layer's folder defines, or declared inside the
// namespace of an upper layer's folder.
TEST(SourceLayout, NoForwardDeclarationOfAnUpperLayersType) {
  const auto& layers = Layers();
  const auto files = ReadLines();
  std::vector<std::pair<QString, std::vector<Declared>>> declarations;
  QHash<QString, QSet<QString>> definedIn;  // qualified name: the folders that define it
  for (const auto& [path, lines] : files) {
    declarations.emplace_back(path, NamespaceScopeDeclarations(lines));
    for (const Declared& d : declarations.back().second)
      if (d.definition) definedIn[d.name].insert(FolderOf(path));
  }
  QStringList offending;
  for (const auto& [path, declared] : declarations) {
    const auto own = layers.find(FolderOf(path));
    if (own == layers.end()) continue;
    const auto upper = [&](const QString& folder) {
      const auto it = layers.find(folder);
      return it != layers.end() && it->second > own->second;
    };
    for (const Declared& d : declared) {
      if (d.definition) continue;
      QStringList above;
      for (const QString& folder : definedIn.value(d.name))
        if (upper(folder)) above << folder;
      if (upper(d.namespaceName.section(QStringLiteral("::"), 0, 0))) above << d.namespaceName;
      above.removeDuplicates();
      if (!above.isEmpty())
        offending << QStringLiteral("src/%1:%2: %3 (%4)").arg(path).arg(d.line).arg(d.name, above.join(QStringLiteral(", ")));
    }
  }
  EXPECT_TRUE(offending.isEmpty()) << Join(offending).toStdString();
}

// The program starts no thread: a run does its work in turn on its own thread.
TEST(SourceLayout, NoThreadIsStarted) {
  static const QRegularExpression kThread(
      QStringLiteral(R"re(std::(thread|jthread|async)\b|\bQThread|\bQtConcurrent\b|\bpthread_create\b)re"));
  QStringList offending;
  for (const auto& [path, lines] : ReadLines()) {
    for (int i = 0; i < lines.size(); ++i) {
      const QString code = lines[i].section(QStringLiteral("//"), 0, 0);
      if (kThread.match(code).hasMatch())
        offending << QStringLiteral("src/%1:%2: %3").arg(path).arg(i + 1).arg(lines[i].trimmed());
    }
  }
  EXPECT_TRUE(offending.isEmpty()) << Join(offending).toStdString();
}
