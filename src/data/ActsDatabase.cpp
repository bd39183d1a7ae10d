/*
 * Implements the acts database over a named QtSql connection: it opens and closes the connection,
 * stores sanctions through sp_set_sank and reads the sank table. Each call goes through run, which
 * refuses a closed connection. On other drivers run reuses a statement kept in qry1_, qry2_ or
 * qry3_; on Firebird it prepares a fresh statement inside a transaction of its own. Connect
 * (before reopening) and Disconnect drop the kept statements. ParseActsConnectionString turns the
 * configured text into connection settings.
 */
#include "data/ActsDatabase.h"

#include "common/RunError.h"
#include "data/Statements.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

namespace {

const QString kNotConnected = QStringLiteral("Нет соединения с базой актов");

bool isFirebird(const QString& driverName) { return driverName.compare(QStringLiteral("QIBASE"), Qt::CaseInsensitive) == 0; }

// Money with two decimals as the procedure's decimal(15,2) receives it.
double twoDecimals(Money m) { return static_cast<double>(RoundToKopecks(m).kopecks()) / 100.0; }

const QString kActsError = QStringLiteral("Ошибка базы актов");

// A statement of the acts database, its decimals read exactly.
std::unique_ptr<Statement> actsStatement(const QSqlDatabase& d, const QString& sql) {
  auto q = std::make_unique<Statement>(d, Refusal::Captioned(kActsError));
  // High precision makes the driver return decimals as text, which moneyField parses exactly.
  q->query().setNumericalPrecisionPolicy(QSql::HighPrecision);
  q->prepare(sql);
  return q;
}

// A missing column reads as 0 here, and as an empty text or empty amount in the two helpers below;
// no error is raised for it.
int intField(const QSqlRecord& r, const char* name) {
  const int i = r.indexOf(QString::fromLatin1(name));
  return i < 0 ? 0 : r.value(i).toInt();
}

QString textField(const QSqlRecord& r, const char* name) {
  const int i = r.indexOf(QString::fromLatin1(name));
  return i < 0 ? QString() : r.value(i).toString();
}

Money moneyField(const QSqlRecord& r, const char* name) {
  const int i = r.indexOf(QString::fromLatin1(name));
  if (i < 0 || r.value(i).isNull()) return Money();
  const QVariant v = r.value(i);
  // The text form is tried first; only text that Money::parse rejects falls back to a double.
  if (const auto m = Money::parse(v.toString())) return *m;
  return Money::fromDouble(v.toDouble());
}

}  // namespace

SqlActsDatabase::SqlActsDatabase(QString connectionName) : name_(std::move(connectionName)) {}

SqlActsDatabase::~SqlActsDatabase() {
  qry1_.reset();
  qry2_.reset();
  qry3_.reset();
}

QSqlDatabase SqlActsDatabase::db() const { return QSqlDatabase::database(name_, false); }

bool SqlActsDatabase::Connect() {
  QSqlDatabase d = db();
  if (!d.isValid()) return false;
  // An already open connection is kept as it is, with its prepared statements.
  if (d.isOpen()) return true;
  // Statements prepared on an earlier connection are dropped before a new open.
  qry1_.reset();
  qry2_.reset();
  qry3_.reset();
  // An unset database name is refused without trying to open.
  if (d.databaseName().trimmed().isEmpty()) return false;
  if (d.open()) return true;
  // After a failed open the connection is closed, so IsConnected reads false.
  d.close();
  return false;
}

void SqlActsDatabase::Disconnect() {
  // The statements are released before the connection is closed.
  qry1_.reset();
  qry2_.reset();
  qry3_.reset();
  QSqlDatabase d = db();
  if (d.isValid() && d.isOpen()) d.close();
}

bool SqlActsDatabase::IsConnected() const {
  const QSqlDatabase d = db();
  return d.isValid() && d.isOpen();
}

QString SqlActsDatabase::SetSankStatement(const QString& driverName) {
  static const char* const kNames[] = {"USL_OK", "ID_REPORT", "DATE_REPORT", "IDCASE", "MCOD",
                                       "SMO", "S_SUM", "SUMV", "S_PENALTY", "S_TIP",
                                       "S_OSN", "S_COM", "S_IST", "ID_AKT", "PARAM_GROUP"};
  QStringList args;
  // Firebird takes positional placeholders in kNames order, as in "EXECUTE PROCEDURE
  // SP_SET_SANK(:usl_ok, :id_report, ...)". Other drivers get one "@NAME = :name" line per
  // argument after "EXEC sp_set_sank".
  if (isFirebird(driverName)) {
    for (const char* n : kNames) args << QLatin1Char(':') + QString::fromLatin1(n).toLower();
    return QStringLiteral("EXECUTE PROCEDURE SP_SET_SANK(") + args.join(QStringLiteral(", ")) + QLatin1Char(')');
  }
  for (const char* n : kNames) {
    const QString name = QString::fromLatin1(n);
    args << QLatin1Char('@') + name + QStringLiteral(" = :") + name.toLower();
  }
  return QStringLiteral("EXEC sp_set_sank\r\n") + args.join(QStringLiteral(",\r\n"));
}

template <class Body>
void SqlActsDatabase::run(std::unique_ptr<Statement>& slot, const QString& sql, Body&& body) {
  QSqlDatabase d = db();
  // A missing or closed connection is refused before any statement is prepared.
  if (!d.isValid() || !d.isOpen()) throw RunError(kNotConnected);
  if (!isFirebird(d.driverName())) {
    // Autocommit: the statement is prepared once and kept.
    if (!slot) slot = actsStatement(d, sql);
    body(*slot);
    slot->finish();
    return;
  }
  // Firebird binds a statement to its transaction: one transaction per call, committed at once.
  if (!d.transaction()) throw RunError(kActsError + QStringLiteral(": ") + d.lastError().text());
  try {
    const std::unique_ptr<Statement> q = actsStatement(d, sql);
    body(*q);
    q->finish();
  } catch (...) {
    // Any exception from preparing, binding or executing rolls the transaction back and is passed
    // on.
    d.rollback();
    throw;
  }
  // A failed commit raises even though the body has already run.
  if (!d.commit()) throw RunError(kActsError + QStringLiteral(": ") + d.lastError().text());
}

void SqlActsDatabase::SetSank(const SankParams& p) {
  run(qry1_, SetSankStatement(db().driverName()), [&](Statement& q) {
    q.bind(QStringLiteral(":usl_ok"), p.UslOk);
    q.bind(QStringLiteral(":id_report"), p.IdReport);
    q.bind(QStringLiteral(":date_report"), p.DateReport);
    q.bind(QStringLiteral(":idcase"), p.IdCase);
    q.bind(QStringLiteral(":mcod"), p.Mcod);
    q.bind(QStringLiteral(":smo"), p.Smo);
    q.bind(QStringLiteral(":s_sum"), twoDecimals(p.SSum));
    q.bind(QStringLiteral(":sumv"), p.Sumv);
    q.bind(QStringLiteral(":s_penalty"), twoDecimals(p.SPenalty));
    q.bind(QStringLiteral(":s_tip"), p.STip);
    q.bind(QStringLiteral(":s_osn"), p.SOsn);
    // S_COM is cut to its first 250 characters; the two amounts go with two decimals and the other
    // values as given.
    q.bind(QStringLiteral(":s_com"), p.SCom.left(250));
    q.bind(QStringLiteral(":s_ist"), p.SIst);
    q.bind(QStringLiteral(":id_akt"), p.IdAkt);
    q.bind(QStringLiteral(":param_group"), p.ParamGroup);
    q.exec();
  });
}

std::vector<SankRow> SqlActsDatabase::CaseSanctions(int idCase, const QDate& reportDate, int repn) {
  std::vector<SankRow> rows;
  run(qry2_, QStringLiteral(
      "select * from sank s \r\n"
      "where s.IDCASE=:idcase and s.DATE_REPORT=:dend and s.ID_REPORT=:repn\r\n"
      "and s.usl_ok in (1,11,12,22,23,24) and s.s_tip=1"), [&](Statement& q) {
    q.bind(QStringLiteral(":idcase"), idCase);
    q.bind(QStringLiteral(":dend"), reportDate);
    q.bind(QStringLiteral(":repn"), repn);
    q.exec();
    while (q.next()) {
      const QSqlRecord r = q.record();
      SankRow row;
      row.SCode = textField(r, "S_CODE");
      row.IdCase = intField(r, "IDCASE");
      // DATE_REPORT is read by name directly, so a missing column gives an invalid date.
      row.DateReport = r.value(QStringLiteral("DATE_REPORT")).toDate();
      row.IdReport = intField(r, "ID_REPORT");
      row.UslOk = intField(r, "USL_OK");
      row.STip = intField(r, "S_TIP");
      row.SSum = moneyField(r, "S_SUM");
      row.SOsn = intField(r, "S_OSN");
      row.SCom = textField(r, "S_COM");
      row.SIst = intField(r, "S_IST");
      rows.push_back(std::move(row));
    }
  });
  return rows;
}

std::vector<int> SqlActsDatabase::SanctionSources(const QDate& reportDate, const std::vector<int>& repns) {
  std::vector<int> out;
  run(qry3_, QStringLiteral(
      "select DISTINCT s.S_IST from sank s\r\n"
      "where s.DATE_REPORT=:drep and s.ID_REPORT in (:repn1, :repn2, :repn3, :repn4)"), [&](Statement& q) {
    q.bind(QStringLiteral(":drep"), reportDate);
    // Exactly four placeholders are bound. With repns {3, 5}, :repn3 and :repn4 get a typed null,
    // which matches no row in IN; numbers past the fourth are not sent.
    for (int i = 0; i < 4; ++i) {
      const QString name = QStringLiteral(":repn%1").arg(i + 1);
      if (i < static_cast<int>(repns.size())) q.bind(name, repns[static_cast<size_t>(i)]);
      else q.bind(name, QVariant(QMetaType::fromType<int>()));
    }
    q.exec();
    while (q.next()) out.push_back(q.value(0).toInt());
  });
  return out;
}

ActsConnectionSettings ParseActsConnectionString(const QString& driver, const QString& text) {
  ActsConnectionSettings s;
  // QODBC text, and any text without "=", is taken whole as the database name, trimmed.
  if (driver.compare(QStringLiteral("QODBC"), Qt::CaseInsensitive) == 0 || !text.contains(QLatin1Char('='))) {
    s.databaseName = text.trimmed();
    return s;
  }
  // "Database=acts.fdb; Port=3050" gives databaseName "acts.fdb" and port 3050; the other fields
  // stay empty, and port stays -1 when absent.
  for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const int eq = part.indexOf(QLatin1Char('='));
    // Parts without "=" and unknown keys are skipped, a repeated key keeps its last value, and a
    // non-numeric port reads as 0.
    if (eq < 0) continue;
    const QString key = part.left(eq).trimmed().toLower();
    const QString value = part.mid(eq + 1).trimmed();
    if (key == QStringLiteral("database")) s.databaseName = value;
    else if (key == QStringLiteral("user")) s.user = value;
    else if (key == QStringLiteral("password")) s.password = value;
    else if (key == QStringLiteral("host")) s.host = value;
    else if (key == QStringLiteral("port")) s.port = value.toInt();
    else if (key == QStringLiteral("options")) s.options = value;
  }
  return s;
}
