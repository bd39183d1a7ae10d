#include "data/ScriptRunner.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace scripts {

QStringList splitStatements(const QString& script) {
  QStringList out;
  QString term = QStringLiteral(";");
  QString cur;
  const int n = script.size();
  int i = 0;
  auto flush = [&]() {
    const QString s = cur.trimmed();
    cur.clear();
    if (s.isEmpty()) return;
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = setTerm.match(s);
    if (m.hasMatch()) {
      term = m.captured(1);
      return;
    }
    out << s;
  };
  while (i < n) {
    const QChar c = script[i];
    if (c == '-' && i + 1 < n && script[i + 1] == '-') {
      while (i < n && script[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      const int end = script.indexOf(QStringLiteral("*/"), i + 2);
      i = end < 0 ? n : end + 2;
      cur += ' ';
      continue;
    }
    if (c == '\'' || c == '"') {
      int j = i + 1;
      while (j < n) {
        if (script[j] == c) {
          if (j + 1 < n && script[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      cur += script.mid(i, j - i + 1);
      i = j + 1;
      continue;
    }
    if (script.mid(i, term.size()) == term) {
      flush();
      i += term.size();
      continue;
    }
    // "SET TERM x ;" ends with the old terminator, handled above; a SET TERM written with the
    // new one (e.g. "SET TERM ; ^") likewise ends at the current terminator.
    cur += c;
    ++i;
  }
  flush();
  return out;
}

namespace {

bool isDefinition(const QString& s) {
  static const QRegularExpression re(
      QStringLiteral("^(CREATE|ALTER|DROP|RECREATE|DECLARE|GRANT|REVOKE|COMMENT|SET\\s+GENERATOR|SET\\s+STATISTICS)\\b"),
      QRegularExpression::CaseInsensitiveOption);
  return re.match(s).hasMatch();
}

}  // namespace

bool runScript(QSqlDatabase& db, const QString& script, QString* error, int* statements) {
  int count = 0;
  bool inTx = false;
  auto commit = [&]() {
    if (inTx) {
      db.commit();
      inTx = false;
    }
  };
  for (const QString& s : splitStatements(script)) {
    const QString head = s.section(QRegularExpression(QStringLiteral("\\s+")), 0, 1).toUpper();
    if (head == "COMMIT" || head.startsWith("COMMIT ") || head == "COMMIT WORK") {
      commit();
      continue;
    }
    if (head.startsWith("SET SQL") || head.startsWith("SET NAMES")) continue;
    const bool ddl = isDefinition(s);
    if (ddl) commit();
    if (!ddl && !inTx) inTx = db.transaction();
    QSqlQuery q(db);
    if (!q.exec(s)) {
      if (inTx) db.rollback();
      if (error) *error = q.lastError().text() + QStringLiteral("\n") + s.left(400);
      return false;
    }
    ++count;
  }
  commit();
  if (statements) *statements = count;
  return true;
}

bool runScriptFile(QSqlDatabase& db, const QString& path, QString* error, int* statements) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("не удалось открыть %1").arg(path);
    return false;
  }
  QString err;
  if (!runScript(db, QString::fromUtf8(f.readAll()), &err, statements)) {
    if (error) *error = path + ": " + err;
    return false;
  }
  return true;
}

QStringList scriptFiles(const QString& folder, QString* error) {
  const QDir dir(folder);
  if (!dir.exists()) {
    if (error) *error = QStringLiteral("Папка сценариев %1 не найдена.").arg(QDir::toNativeSeparators(folder));
    return {};
  }
  const QStringList files = dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
  if (files.isEmpty() && error)
    *error = QStringLiteral("В папке %1 нет сценариев (*.sql).").arg(QDir::toNativeSeparators(folder));
  return files;
}

bool runScriptFolder(QSqlDatabase& db, const QString& folder, QString* error, FolderRun* done) {
  const QStringList files = scriptFiles(folder, error);
  if (files.isEmpty()) return false;
  FolderRun run;
  for (const auto& f : files) {
    int statements = 0;
    if (!runScriptFile(db, QDir(folder).filePath(f), error, &statements)) return false;
    ++run.files;
    run.statements += statements;
  }
  if (done) *done = run;
  return true;
}

}  // namespace scripts
