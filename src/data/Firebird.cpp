#include "data/Firebird.h"

#include <ibase.h>

#include <QFile>
#include <QSqlError>

namespace firebird {
namespace {

QString statusText(const ISC_STATUS* status) {
  QString out;
  char buf[512];
  const ISC_STATUS* p = status;
  while (fb_interpret(buf, sizeof buf, &p)) {
    if (!out.isEmpty()) out += "; ";
    out += QString::fromLocal8Bit(buf);
  }
  return out;
}

QByteArray quoted(const QString& s) {
  QByteArray b = s.toUtf8();
  b.replace('\'', "''");
  return "'" + b + "'";
}

}  // namespace

bool createDatabase(const QString& path, const Credentials& cred, QString* error) {
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  const QByteArray sql = "CREATE DATABASE " + quoted(path) + " USER " + quoted(cred.user) + " PASSWORD " +
                         quoted(cred.password) + " PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1251";
  if (isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), 3, nullptr)) {
    if (error) *error = statusText(status);
    return false;
  }
  isc_detach_database(status, &db);

  // Reattach once to switch forced writes off: the embedded files are scratch or demo data.
  const QByteArray file = path.toUtf8();
  const QByteArray user = cred.user.toUtf8(), pass = cred.password.toUtf8();
  QByteArray dpb;
  dpb.append(char(isc_dpb_version1));
  dpb.append(char(isc_dpb_user_name)).append(char(user.size())).append(user);
  dpb.append(char(isc_dpb_password)).append(char(pass.size())).append(pass);
  dpb.append(char(isc_dpb_force_write)).append(char(1)).append(char(0));
  db = 0;
  if (isc_attach_database(status, 0, file.constData(), &db, static_cast<short>(dpb.size()), dpb.constData())) {
    if (error) *error = statusText(status);
    return false;
  }
  isc_detach_database(status, &db);
  return true;
}

QSqlDatabase addConnection(const QString& connectionName, const QString& databaseName, const Credentials& cred) {
  if (QSqlDatabase::contains(connectionName)) QSqlDatabase::removeDatabase(connectionName);
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName);
  db.setDatabaseName(databaseName);
  db.setUserName(cred.user);
  db.setPassword(cred.password);
  db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
  return db;
}

bool open(QSqlDatabase& db, QString* error) {
  if (db.isOpen()) return true;
  if (db.databaseName().trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("не задано имя базы данных");
    return false;
  }
  if (db.open()) return true;
  if (error) {
    QString text = db.lastError().text();
    if (!db.password().isEmpty()) text.replace(db.password(), QStringLiteral("***"));
    *error = text;
  }
  return false;
}

}  // namespace firebird
