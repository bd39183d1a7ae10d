/*
 * Applies a folder of upgrade scripts to a database file by file, passing over files whose digest
 * DB_UPGRADES already lists and statements that create objects the system tables already hold. It
 * then records the applied files and runs the routines from the folder above. It also judges
 * whether a fund database is current, not upgraded or empty, and words that state for the operator
 * with the vornak_dbinit command. Checks go through exists(), which binds text values by position
 * and reports whether any row came back. It also refreshes index statistics for chosen tables.
 */
#include "data/SchemaUpgrade.h"

#include "data/FundRoutines.h"
#include "data/ScriptRunner.h"
#include "data/Statements.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QVariant>
#include <optional>
#include <utility>

namespace scripts {

namespace {

// A name as written in a script: a quoted one as it stands, a plain one in upper case.
QString objectName(const QString& written) {
  // E.g. "My""T" written with its quotes gives My"T; a plain name is upper-cased because the
  // system tables hold unquoted names that way.
  if (written.startsWith(QLatin1Char('"'))) return written.mid(1, written.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
  return written.toUpper();
}

// false only when preparing or running fails, and then *found is left as it was.
bool exists(QSqlDatabase& db, const QString& sql, const QStringList& values, QString* error, bool* found) {
  Statement q(db);
  if (!q.tryPrepare(sql, error)) return false;
  for (int i = 0; i < values.size(); ++i) q.bind(i, values.at(i));
  if (!q.tryExec(error)) return false;
  *found = q.next();
  return true;
}

// Whether the statement creates an object the database holds already.
bool alreadyThere(QSqlDatabase& db, const QString& statement, QString* error, bool* there) {
  *there = false;
  // A name is either quoted, with doubled quotes inside, or a letter followed by letters, digits,
  // _ or $.
  static const QString name = QStringLiteral("(\"(?:[^\"]|\"\")+\"|[A-Za-z][A-Za-z0-9_$]*)");
  static const QRegularExpression index(
      QStringLiteral("^CREATE\\s+(?:UNIQUE\\s+)?(?:(?:ASC|ASCENDING|DESC|DESCENDING)\\s+)?INDEX\\s+") + name,
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression object(
      QStringLiteral("^CREATE\\s+(TABLE|PROCEDURE|TRIGGER|VIEW|GENERATOR|SEQUENCE|EXCEPTION|DOMAIN)\\s+") + name,
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression constraint(
      QStringLiteral("^ALTER\\s+TABLE\\s+") + name + QStringLiteral("\\s+ADD\\s+CONSTRAINT\\s+") + name,
      QRegularExpression::CaseInsensitiveOption);
  // The lookahead keeps table-constraint clauses from being read as a column name.
  static const QRegularExpression column(QStringLiteral("^ALTER\\s+TABLE\\s+") + name +
                                             QStringLiteral("\\s+ADD\\s+(?!CONSTRAINT\\b|PRIMARY\\b|UNIQUE\\b|"
                                                            "FOREIGN\\b|CHECK\\b)") + name,
                                         QRegularExpression::CaseInsensitiveOption);
  // Each pattern is anchored at the start, so text before the keyword makes the statement
  // unrecognised.
  if (const auto m = index.match(statement); m.hasMatch())
    return exists(db, QStringLiteral("select 1 from rdb$indices where rdb$index_name = ?"), {objectName(m.captured(1))},
                  error, there);
  if (const auto m = object.match(statement); m.hasMatch()) {
    const QString kind = m.captured(1).toUpper();
    // GENERATOR and SEQUENCE both fall through to rdb$generators.
    const QString sql =
        kind == QLatin1String("TABLE") || kind == QLatin1String("VIEW")
            ? QStringLiteral("select 1 from rdb$relations where rdb$relation_name = ?")
        : kind == QLatin1String("PROCEDURE") ? QStringLiteral("select 1 from rdb$procedures where rdb$procedure_name = ?")
        : kind == QLatin1String("TRIGGER")   ? QStringLiteral("select 1 from rdb$triggers where rdb$trigger_name = ?")
        : kind == QLatin1String("EXCEPTION") ? QStringLiteral("select 1 from rdb$exceptions where rdb$exception_name = ?")
        : kind == QLatin1String("DOMAIN")    ? QStringLiteral("select 1 from rdb$fields where rdb$field_name = ?")
                                             : QStringLiteral("select 1 from rdb$generators where rdb$generator_name = ?");
    return exists(db, sql, {objectName(m.captured(2))}, error, there);
  }
  if (const auto m = constraint.match(statement); m.hasMatch())
    return exists(db, QStringLiteral("select 1 from rdb$relation_constraints where rdb$constraint_name = ?"),
                  {objectName(m.captured(2))}, error, there);
  if (const auto m = column.match(statement); m.hasMatch())
    return exists(db,
                  QStringLiteral("select 1 from rdb$relation_fields where rdb$relation_name = ? and rdb$field_name = ?"),
                  {objectName(m.captured(1)), objectName(m.captured(2))}, error, there);
  // A statement of any other form is not looked up: *there stays false and the statement is run.
  return true;
}

}  // namespace

namespace {

// Copied because exists() takes a non-const connection.
bool hasUpgradeList(const QSqlDatabase& db, QString* error, bool* has) {
  QSqlDatabase d = db;
  return exists(d, QStringLiteral("select 1 from rdb$relations where rdb$relation_name = 'DB_UPGRADES'"), {}, error,
                has);
}

// The digest DB_UPGRADES lists for the file: nullopt when it lists none, an empty text when the
// file was built in when the database was made.
bool listedDigest(QSqlDatabase& db, const QString& name, QString* error, std::optional<QString>* digest) {
  // Reset first, so a file without a row stays nullopt; the digest is trimmed of the padding a
  // CHAR column carries.
  digest->reset();
  Statement q(db);
  if (!q.tryPrepare(QStringLiteral("select digest from db_upgrades where name = ?"), error)) return false;
  q.bind(0, name);
  if (!q.tryExec(error)) return false;
  if (q.next()) *digest = q.value(0).isNull() ? QString() : q.value(0).toString().trimmed();
  return true;
}

}  // namespace

bool runUpgradeFolder(QSqlDatabase& db, const QString& folder, QString* error, UpgradeRun* done) {
  UpgradeRun run;
  const QDir dir(folder);
  // An empty list ends the run here, without this function writing *error.
  const QStringList files = scriptFiles(folder, error);
  if (files.isEmpty()) return false;
  bool listed = false;
  QString err;
  // Failures go into err first, since error may be null.
  if (!hasUpgradeList(db, &err, &listed)) {
    if (error) *error = err;
    return false;
  }
  // Files applied while the database has no DB_UPGRADES yet are listed once it has.
  QList<std::pair<QString, QString>> unlisted;
  for (const QString& f : files) {
    const QString path = dir.filePath(f);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      if (error) *error = QStringLiteral("не удалось открыть %1").arg(path);
      return false;
    }
    const QByteArray text = file.readAll();
    // The digest is taken over the raw bytes, as lowercase hex.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
    const QStringList statements = splitStatements(QString::fromUtf8(text));
    // files counts every file read, passed ones too.
    ++run.files;
    if (listed) {
      std::optional<QString> known;
      if (!listedDigest(db, f, &err, &known)) {
        if (error) *error = path + QStringLiteral(": ") + err;
        return false;
      }
      // A listed digest that differs lets the file run again, with each statement checked on its
      // own.
      if (known && (known->isEmpty() || *known == digest)) {
        ++run.filesPassed;
        run.skipped += int(statements.size());
        continue;
      }
    }
    for (const QString& s : statements) {
      bool there = false;
      if (!alreadyThere(db, s, &err, &there)) {
        if (error) *error = path + QStringLiteral(": ") + err;
        return false;
      }
      if (there) {
        ++run.skipped;
        continue;
      }
      // One statement at a time: a procedure body holds semicolons of its own.
      if (!runScript(db, QStringLiteral("SET TERM ^ ;\n") + s + QStringLiteral("\n^"), &err)) {
        if (error) *error = path + QStringLiteral(": ") + err;
        return false;
      }
      ++run.applied;
    }
    // A file is queued only after all its statements succeeded.
    unlisted.emplace_back(f, digest);
    // Checked again after each file, since a script may create DB_UPGRADES; from then on the
    // queue, earlier files included, is recorded at once.
    if (!listed && !hasUpgradeList(db, &err, &listed)) {
      if (error) *error = err;
      return false;
    }
    if (listed) {
      if (!listDigests(db, "DB_UPGRADES", unlisted, &err)) {
        if (error) *error = path + QStringLiteral(": DB_UPGRADES: ") + err;
        return false;
      }
      run.recorded += int(unlisted.size());
      unlisted.clear();
    }
  }
  // The routines come after the tables and columns they read.
  RoutineRun routines;
  // Routines are looked for in the folder above the upgrade folder; their failure text passes
  // straight to *error.
  if (!runRoutines(db, QDir::cleanPath(dir.filePath(QStringLiteral(".."))), error, &routines)) return false;
  run.routines = routines.run;
  run.routinesPassed = routines.passed;
  // *done is written only when the whole run succeeds.
  if (done) *done = run;
  return true;
}

// Tried in this order: the installed share layout, the layout beside bin, then the current
// directory.
QStringList fundUpgradeFolderCandidates(const QString& programDir) {
  const QDir bin(programDir);
  return {QDir::cleanPath(bin.filePath(QStringLiteral("../share/vornak/db/fund/upgrade"))),
          QDir::cleanPath(bin.filePath(QStringLiteral("../db/fund/upgrade"))),
          QDir::current().absoluteFilePath(QStringLiteral("db/fund/upgrade"))};
}

QString findFundUpgradeFolder(const QString& programDir) {
  for (const QString& folder : fundUpgradeFolderCandidates(programDir))
    if (QFileInfo(folder).isDir()) return folder;
  return {};
}

// Without DB_UPGRADES, a REPORTS table means NotUpgraded and its absence Empty. With it, the last
// upgrade must be listed and each built-in routine's digest must match db_routines. Any query
// failure gives Unknown with *error.
SchemaState fundSchemaState(const QSqlDatabase& db, QString* error) {
  bool listed = false;
  if (!hasUpgradeList(db, error, &listed)) return SchemaState::Unknown;
  QSqlDatabase d = db;
  if (!listed) {
    bool reports = false;
    if (!exists(d, QStringLiteral("select 1 from rdb$relations where rdb$relation_name = 'REPORTS'"), {}, error,
                &reports))
      return SchemaState::Unknown;
    return reports ? SchemaState::NotUpgraded : SchemaState::Empty;
  }
  bool has = false;
  if (!exists(d, QStringLiteral("select 1 from db_upgrades where name = ?"), {QString::fromLatin1(kLastFundUpgrade)},
              error, &has))
    return SchemaState::Unknown;
  if (!has) return SchemaState::NotUpgraded;
  // Every function, procedure and trigger made from the text this program was built with.
  Statement q(d);
  if (!q.tryPrepare(QStringLiteral("select trim(name), trim(digest) from db_routines"), error) || !q.tryExec(error))
    return SchemaState::Unknown;
  QHash<QString, QString> made;
  while (q.next()) made.insert(q.value(0).toString(), q.value(1).toString());
  for (const FundRoutine& r : kFundRoutines)
    if (made.value(QString::fromLatin1(r.name)) != QLatin1String(r.digest)) return SchemaState::NotUpgraded;
  return SchemaState::Current;
}

namespace {

// vornak_dbinit as the operator is to type it: by its path when it lies beside the program (an
// installed program's folder is not on PATH).
QString dbinitProgram() {
  // applicationDirPath needs an application object; without one the plain name is given.
  if (QCoreApplication::instance()) {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vornak_dbinit"));
    if (QFileInfo(beside).isExecutable()) return beside;
  }
  return QStringLiteral("vornak_dbinit");
}

}  // namespace

QString describeNotUpgraded(const QString& databaseName) {
  return QStringLiteral(
             "База данных фонда %1 создана или обновлена предыдущей версией программы: в ней нет таблиц и "
             "процедур, нужных этой версии.\n"
             "Обновите базу данных командой (программа на всех рабочих местах при этом закрыта):\n\n"
             "    %2 --ini vornak.ini --upgrade %1\n\n"
             "и запустите программу снова.")
      .arg(databaseName, dbinitProgram());
}

QString describeEmpty(const QString& databaseName) {
  return QStringLiteral(
             "В базе данных фонда %1 нет таблиц программы: она создана без сценариев фонда (папка db/fund).\n"
             "Создайте базу данных заново командой %2, назвав папку сценариев фонда (у установленной "
             "программы share/vornak/db/fund рядом с её папкой bin) и папку справочников фонда, или укажите в "
             "ключе IBDBase файла vornak.ini рабочую базу данных фонда.")
      .arg(databaseName, dbinitProgram());
}

QString fundSchemaProblem(const QSqlDatabase& db) {
  QString error;
  switch (fundSchemaState(db, &error)) {
    case SchemaState::Current: return {};
    case SchemaState::NotUpgraded: return describeNotUpgraded(db.databaseName());
    case SchemaState::Empty: return describeEmpty(db.databaseName());
    // Unknown falls through to the message that carries the server's text.
    case SchemaState::Unknown: break;
  }
  return QStringLiteral("Не удалось проверить, обновлена ли база данных фонда %1.\n\nСообщение сервера баз данных: %2")
      .arg(db.databaseName(), error);
}

bool refreshIndexStatistics(QSqlDatabase& db, const QStringList& tables, QString* error) {
  Statement names(db);
  if (!names.tryPrepare(QStringLiteral("select trim(rdb$index_name) from rdb$indices where rdb$relation_name = ? "
                                       "and coalesce(rdb$index_inactive, 0) = 0 order by rdb$index_name"),
                        error))
    return false;
  QStringList indexes;
  for (const QString& t : tables) {
    // Table names are upper-cased to match names stored unquoted, and the one prepared query is
    // rebound for each table.
    names.bind(0, t.toUpper());
    if (!names.tryExec(error)) return false;
    while (names.next()) indexes << names.value(0).toString();
  }
  // An index whose statistics another connection is refreshing at the same time is passed over:
  // each statement fails alone, the others still run.
  bool all = true;
  for (QString index : indexes) {
    // Inner quotes are doubled and the name is quoted, so its stored case is kept.
    index.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    Statement q(db);
    QString failure;
    if (!q.tryPrepare(QStringLiteral("SET STATISTICS INDEX \"") + index + QLatin1Char('"'), &failure) ||
        !q.tryExec(&failure)) {
      // Only the first failure's text is kept in *error.
      if (error && all) *error = failure;
      all = false;
    }
  }
  return all;
}

}  // namespace scripts
