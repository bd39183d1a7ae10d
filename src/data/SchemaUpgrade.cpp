#include "data/SchemaUpgrade.h"

#include "data/ScriptRunner.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace scripts {

namespace {

// A name as written in a script: a quoted one as it stands, a plain one in upper case.
QString objectName(const QString& written) {
  if (written.startsWith(QLatin1Char('"'))) return written.mid(1, written.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
  return written.toUpper();
}

bool exists(QSqlDatabase& db, const QString& sql, const QStringList& values, QString* error, bool* found) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(sql)) {
    if (error) *error = q.lastError().text();
    return false;
  }
  for (int i = 0; i < values.size(); ++i) q.bindValue(i, values.at(i));
  if (!q.exec()) {
    if (error) *error = q.lastError().text();
    return false;
  }
  *found = q.next();
  return true;
}

// Whether the statement creates an object the database holds already.
bool alreadyThere(QSqlDatabase& db, const QString& statement, QString* error, bool* there) {
  *there = false;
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
  static const QRegularExpression column(QStringLiteral("^ALTER\\s+TABLE\\s+") + name +
                                             QStringLiteral("\\s+ADD\\s+(?!CONSTRAINT\\b|PRIMARY\\b|UNIQUE\\b|"
                                                            "FOREIGN\\b|CHECK\\b)") + name,
                                         QRegularExpression::CaseInsensitiveOption);
  if (const auto m = index.match(statement); m.hasMatch())
    return exists(db, QStringLiteral("select 1 from rdb$indices where rdb$index_name = ?"), {objectName(m.captured(1))},
                  error, there);
  if (const auto m = object.match(statement); m.hasMatch()) {
    const QString kind = m.captured(1).toUpper();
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
  return true;
}

}  // namespace

bool runUpgradeFolder(QSqlDatabase& db, const QString& folder, QString* error, int* applied, int* skipped) {
  int done = 0, passed = 0;
  const QDir dir(folder);
  if (!dir.exists()) {
    if (error) *error = QStringLiteral("нет папки %1").arg(folder);
    return false;
  }
  for (const QString& f : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
    const QString path = dir.filePath(f);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      if (error) *error = QStringLiteral("не удалось открыть %1").arg(path);
      return false;
    }
    for (const QString& s : splitStatements(QString::fromUtf8(file.readAll()))) {
      bool there = false;
      QString err;
      if (!alreadyThere(db, s, &err, &there)) {
        if (error) *error = path + QStringLiteral(": ") + err;
        return false;
      }
      if (there) {
        ++passed;
        continue;
      }
      // One statement at a time: a procedure body holds semicolons of its own.
      if (!runScript(db, QStringLiteral("SET TERM ^ ;\n") + s + QStringLiteral("\n^"), &err)) {
        if (error) *error = path + QStringLiteral(": ") + err;
        return false;
      }
      ++done;
    }
  }
  if (applied) *applied = done;
  if (skipped) *skipped = passed;
  return true;
}

bool refreshIndexStatistics(QSqlDatabase& db, const QStringList& tables, QString* error) {
  QSqlQuery names(db);
  names.setForwardOnly(true);
  if (!names.prepare(QStringLiteral("select trim(rdb$index_name) from rdb$indices where rdb$relation_name = ? "
                                    "and coalesce(rdb$index_inactive, 0) = 0 order by rdb$index_name"))) {
    if (error) *error = names.lastError().text();
    return false;
  }
  QStringList indexes;
  for (const QString& t : tables) {
    names.bindValue(0, t.toUpper());
    if (!names.exec()) {
      if (error) *error = names.lastError().text();
      return false;
    }
    while (names.next()) indexes << names.value(0).toString();
  }
  // An index whose statistics another connection is refreshing at the same time is passed over:
  // each statement fails alone, the others still run.
  QSqlQuery q(db);
  bool all = true;
  for (QString index : indexes) {
    index.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    if (!q.exec(QStringLiteral("SET STATISTICS INDEX \"") + index + QLatin1Char('"'))) {
      if (error && all) *error = q.lastError().text();
      all = false;
    }
  }
  return all;
}

}  // namespace scripts
