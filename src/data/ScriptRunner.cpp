/*
 * Splits isql-style Firebird scripts into statements and runs them on a QSqlDatabase connection.
 * Definitions are committed one by one, and data statements are grouped into transactions.
 * splitStatements feeds runScript, which runScriptFile and runRoutines call. runScriptFolder runs
 * each *.sql file of a folder in name order and then the folder's routines. routineScripts reads
 * the functions/, procedures/ and triggers/ files and orders them so each comes after the routines
 * it names; runRoutines remakes only those whose MD5 differs from DB_ROUTINES, and those naming a
 * remade one, recording digests through listDigests.
 */
#include "data/ScriptRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>
#include <vector>

namespace scripts {

// Scans one character at a time, keeping quoted text whole and dropping comments, and cuts at the
// current terminator. A piece that is "SET TERM x" changes the terminator instead of being output:
// "SET TERM ^ ;" is cut at ";" and sets "^", so a later "... END^" is cut at "^".
QStringList splitStatements(const QString& script) {
  QStringList out;
  QString term = QStringLiteral(";");
  QString cur;
  const int n = script.size();
  int i = 0;
  // Empty pieces, as between ";;", are dropped.
  auto flush = [&]() {
    const QString s = cur.trimmed();
    cur.clear();
    if (s.isEmpty()) return;
    // The whole piece must be SET TERM plus one token, so "SET TERM ^" captures "^".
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
    // The newline that ends the comment is not skipped; the next pass adds it to cur.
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
    // A doubled quote stays inside the literal, so 'it''s' is one literal, and a terminator inside
    // quotes does not cut. An unclosed quote takes the rest of the script.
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
    // The terminator may be several characters long; it is matched only outside quotes and
    // comments.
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
  // Text after the last terminator still becomes a statement.
  flush();
  return out;
}

namespace {

// Statements taken as definitions by their first words; runScript commits pending data statements
// before running one.
bool isDefinition(const QString& s) {
  static const QRegularExpression re(
      QStringLiteral("^(CREATE|ALTER|DROP|RECREATE|DECLARE|GRANT|REVOKE|COMMENT|SET\\s+GENERATOR|SET\\s+STATISTICS)\\b"),
      QRegularExpression::CaseInsensitiveOption);
  return re.match(s).hasMatch();
}

}  // namespace

// Counts only the statements it executes; COMMIT, SET SQL and SET NAMES are consumed without
// counting. On failure, only the open data transaction is rolled back: earlier definitions and
// earlier commits stay. The error holds the driver's text and the first 400 characters of the
// statement.
bool runScript(QSqlDatabase& db, const QString& script, QString* error, int* statements) {
  int count = 0;
  bool inTx = false;
  // Commits only a transaction this function opened itself.
  auto commit = [&]() {
    if (inTx) {
      db.commit();
      inTx = false;
    }
  };
  for (const QString& s : splitStatements(script)) {
    // The first two words, upper-cased: "commit work" gives "COMMIT WORK".
    const QString head = s.section(QRegularExpression(QStringLiteral("\\s+")), 0, 1).toUpper();
    if (head == "COMMIT" || head.startsWith("COMMIT ") || head == "COMMIT WORK") {
      commit();
      continue;
    }
    if (head.startsWith("SET SQL") || head.startsWith("SET NAMES")) continue;
    const bool ddl = isDefinition(s);
    // Data statements before a definition are kept even if that definition then fails.
    if (ddl) commit();
    // When transaction() fails, inTx stays false, and the next data statement tries again.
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

// Reads the whole file as UTF-8; a script's error is prefixed with the file's path.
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

// Names are sorted as text, so numbered files run in number order only when the numbers have the
// same count of digits.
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

// Functions come first, then procedures, then triggers, each group in name order, and missing
// subfolders are skipped. An unreadable file fails, leaving *routines empty.
bool routineScripts(const QString& folder, QList<RoutineScript>* routines, QString* error) {
  routines->clear();
  QList<RoutineScript> found;
  for (const QLatin1String kind : {QLatin1String("functions"), QLatin1String("procedures"), QLatin1String("triggers")}) {
    const QDir dir(QDir(folder).filePath(kind));
    if (!dir.exists()) continue;
    for (const QString& f : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
      QFile file(dir.filePath(f));
      if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("не удалось открыть %1").arg(file.fileName());
        return false;
      }
      const QByteArray bytes = file.readAll();
      RoutineScript r;
      r.name = kind + QLatin1Char('/') + f;
      // The file name without ".sql", upper-cased: "chk_rows.sql" gives "CHK_ROWS".
      r.object = f.left(f.size() - 4).toUpper();
      r.text = QString::fromUtf8(bytes);
      r.digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
      found << r;
    }
  }
  // What a routine names, its comments left out.
  for (RoutineScript& r : found) {
    // Statements come back without their comments, so a name mentioned only in a comment is not
    // counted as a use.
    const QString code = splitStatements(r.text).join(QLatin1Char('\n'));
    for (const RoutineScript& other : found) {
      if (other.object == r.object) continue;
      // A whole-word match, ignoring case: CHK_ROWS is not found inside CHK_ROWS_ALL, because "_"
      // is a word character.
      const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(other.object) + QStringLiteral("\\b"),
                                    QRegularExpression::CaseInsensitiveOption);
      if (word.match(code).hasMatch()) r.uses << other.object;
    }
  }
  // When two kinds hold a file for the same object, the later file's index is kept.
  QHash<QString, qsizetype> at;
  for (qsizetype i = 0; i < found.size(); ++i) at.insert(found[i].object, i);
  std::vector<bool> placed(size_t(found.size()), false);
  // Depth-first: each routine's used routines are appended before it. placed is set before the
  // recursion, so a cycle ends: if A names B and B names A, B is appended first.
  const std::function<void(qsizetype)> place = [&](qsizetype i) {
    if (placed[size_t(i)]) return;
    placed[size_t(i)] = true;
    for (const QString& used : found[i].uses) place(at.value(used));
    routines->append(found[i]);
  };
  for (qsizetype i = 0; i < found.size(); ++i) place(i);
  return true;
}

namespace {

// Fails only when the query itself fails; *has tells whether a row came back.
bool hasTable(QSqlDatabase& db, const QString& table, bool* has, QString* error) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = ?"))) {
    if (error) *error = q.lastError().text();
    return false;
  }
  q.addBindValue(table);
  if (!q.exec()) {
    if (error) *error = q.lastError().text();
    return false;
  }
  *has = q.next();
  return true;
}

}  // namespace

// Empty rows return true without opening a transaction. All rows commit together or none do, and
// "matching (name)" rewrites the digest and time of a name already listed.
bool listDigests(QSqlDatabase& db, const char* table, const QList<std::pair<QString, QString>>& rows, QString* error) {
  if (rows.isEmpty()) return true;
  if (!db.transaction()) {
    if (error) *error = db.lastError().text();
    return false;
  }
  QString failure;
  {
    QSqlQuery q(db);
    bool ok = q.prepare(QStringLiteral("update or insert into %1 (name, digest, applied) "
                                       "values (?, ?, current_timestamp) matching (name)")
                            .arg(QLatin1String(table)));
    for (qsizetype i = 0; ok && i < rows.size(); ++i) {
      q.bindValue(0, rows[i].first);
      q.bindValue(1, rows[i].second);
      ok = q.exec();
    }
    if (!ok) failure = q.lastError().text();
  }
  // A failed row or a failed commit both roll back; only a commit failure reports the connection's
  // error.
  if (failure.isEmpty() && db.commit()) return true;
  if (error) *error = failure.isEmpty() ? db.lastError().text() : failure;
  db.rollback();
  return false;
}

bool runRoutines(QSqlDatabase& db, const QString& folder, QString* error, RoutineRun* done) {
  QList<RoutineScript> routines;
  if (!routineScripts(folder, &routines, error)) return false;
  RoutineRun run;
  bool listed = false;
  // DB_ROUTINES is looked up only when there are routines.
  if (!routines.isEmpty() && !hasTable(db, QStringLiteral("DB_ROUTINES"), &listed, error)) return false;
  QHash<QString, QString> known;
  if (listed) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // trim lets the stored values compare equal to the names and hex digests built here.
    if (!q.exec(QStringLiteral("select trim(name), trim(digest) from db_routines"))) {
      if (error) *error = q.lastError().text();
      return false;
    }
    while (q.next()) known.insert(q.value(0).toString(), q.value(1).toString());
  }
  QSet<QString> made;
  for (const RoutineScript& r : routines) {
    // An unlisted name yields an empty string, which never equals a hex digest.
    bool again = known.value(r.name) != r.digest;
    // Routines come in dependency order, so the routines this one names are decided first. If
    // function F changes and procedure P names F, P is remade with its digest unchanged, and so is
    // a trigger naming P.
    for (const QString& used : r.uses) again = again || made.contains(used);
    if (!again) {
      ++run.passed;
      continue;
    }
    const QString path = QDir(folder).filePath(r.name);
    QString err;
    if (!runScript(db, r.text, &err)) {
      if (error) *error = path + QStringLiteral(": ") + err;
      return false;
    }
    made.insert(r.object);
    ++run.run;
    // Each routine is listed right after it is made, so after a later failure the earlier ones are
    // passed over on the next run.
    if (listed && !listDigests(db, "DB_ROUTINES", {{r.name, r.digest}}, &err)) {
      if (error) *error = path + QStringLiteral(": DB_ROUTINES: ") + err;
      return false;
    }
  }
  if (done) *done = run;
  return true;
}

// Files are not checked against DB_UPGRADES: every file runs each time. The run stops at the first
// failing file, and what earlier files committed remains.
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
  RoutineRun routines;
  if (!runRoutines(db, folder, error, &routines)) return false;
  // Each routine made counts as one statement.
  run.statements += routines.run;
  if (done) *done = run;
  return true;
}

}  // namespace scripts
