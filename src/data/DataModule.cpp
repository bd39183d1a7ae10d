/*
 * Holds two named QtSql connections: CS_base, a Firebird connection for patient identification
 * that is added unopened at construction, and con1 for the acts database, whose driver and
 * settings ConfigureActs sets. Acts work goes through an ActsDatabase object over con1, which is
 * built on demand or installed by SetActs. The CS database needs its name and credentials set
 * before ConnectCSBase, which applies them at each connect. The destructor closes both connections
 * and releases the acts object before removing them.
 */
#include "data/DataModule.h"

#include "common/Operator.h"
#include "data/ActsDatabase.h"
#include "data/Firebird.h"
#include "platform/account/Account.h"

TDM::TDM() {
  csPassword_ = Config::defaultPassword();
  // The connection is added without a database name; SetCsDatabaseName supplies it.
  firebird::addConnection(QString::fromLatin1(kCsConnection), QString(), {csUser_, csPassword_});
}

TDM::~TDM() {
  DisconnectAll();
  acts_.reset();
  for (const char* name : {kCsConnection, kActsConnection}) {
    if (QSqlDatabase::contains(QString::fromLatin1(name))) QSqlDatabase::removeDatabase(QString::fromLatin1(name));
  }
}

void TDM::DataModuleCreate(const QStringList& arguments, const QString& fundDomain) {
  TakeArguments(account::IsFundDomainAccount(fundDomain), arguments);
}

void TDM::TakeArguments(bool fundDomainUser, const QStringList& arguments) {
  startup.FundDomainUser = fundDomainUser;
  if (!fundDomainUser) return;
  // With a single argument only StartUserName is cleared; StartParam2 keeps its earlier value.
  if (arguments.size() < 2) {
    startup.StartUserName.clear();
  } else {
    startup.StartUserName = arguments.at(0);
    startup.StartParam2 = arguments.at(1);
  }
}

void TDM::SetCsDatabaseName(const QString& name) {
  QSqlDatabase db = QSqlDatabase::database(QString::fromLatin1(kCsConnection), false);
  db.close();
  db.setDatabaseName(name);
}

void TDM::SetCsCredentials(const QString& user, const QString& password) {
  csUser_ = user;
  csPassword_ = password;
}

QSqlDatabase TDM::CS_base() const { return QSqlDatabase::database(QString::fromLatin1(kCsConnection), false); }

// Closes first, so each call opens anew with the current credentials; the error text is dropped.
bool TDM::ConnectCSBase() {
  QSqlDatabase db = CS_base();
  db.close();
  db.setUserName(csUser_);
  db.setPassword(csPassword_);
  db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
  QString error;
  return firebird::open(db, &error);
}

void TDM::ConfigureActs(const QString& driver, const QString& connectionString) {
  const QString name = QString::fromLatin1(kActsConnection);
  // The old acts object goes before the connection it was built over is removed.
  acts_.reset();
  if (QSqlDatabase::contains(name)) {
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
  }
  // A blank driver means QODBC.
  const QString drv = driver.trimmed().isEmpty() ? QStringLiteral("QODBC") : driver.trimmed();
  const ActsConnectionSettings s = ParseActsConnectionString(drv, connectionString);
  QSqlDatabase db = QSqlDatabase::addDatabase(drv, name);
  db.setDatabaseName(s.databaseName);
  if (!s.host.isEmpty()) db.setHostName(s.host);
  if (s.port > 0) db.setPort(s.port);
  QString user = s.user;
  QString options = s.options;
  // The comparison ignores case. For QIBASE a missing user becomes SYSDBA, and missing options
  // become the UTF8 client character set.
  if (drv.compare(QStringLiteral("QIBASE"), Qt::CaseInsensitive) == 0) {
    if (user.isEmpty()) user = QStringLiteral("SYSDBA");
    if (options.isEmpty()) options = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8");
  }
  if (!user.isEmpty()) db.setUserName(user);
  if (!s.password.isEmpty()) db.setPassword(s.password);
  if (!options.isEmpty()) db.setConnectOptions(options);
  acts_ = std::make_unique<SqlActsDatabase>(name);
}

ActsDatabase& TDM::Acts() {
  // Built over con1 when neither ConfigureActs nor SetActs supplied one.
  if (!acts_) acts_ = std::make_unique<SqlActsDatabase>(QString::fromLatin1(kActsConnection));
  return *acts_;
}

void TDM::SetActs(std::unique_ptr<ActsDatabase> acts) { acts_ = std::move(acts); }

// Unlike ConfigureActs, this leaves the connection registered and only blanks it.
void TDM::ForgetActsConnection() {
  if (acts_) acts_->Disconnect();
  const QString name = QString::fromLatin1(kActsConnection);
  if (QSqlDatabase::contains(name)) {
    QSqlDatabase db = QSqlDatabase::database(name, false);
    db.close();
    db.setDatabaseName(QString());
    db.setUserName(QString());
    db.setPassword(QString());
    db.setHostName(QString());
  }
}

QSqlDatabase TDM::con1() const { return QSqlDatabase::database(QString::fromLatin1(kActsConnection), false); }

// Only closes; both connections stay registered with their settings.
void TDM::DisconnectAll() {
  if (acts_) acts_->Disconnect();
  for (const char* n : {kCsConnection, kActsConnection}) {
    const QString name = QString::fromLatin1(n);
    if (QSqlDatabase::contains(name)) {
      QSqlDatabase db = QSqlDatabase::database(name, false);
      if (db.isOpen()) db.close();
    }
  }
}

// A disabled acts database counts as success without a connect.
bool ConnectActsForRun(TDM& dm, Operator& op) {
  if (!dm.ActsDbEnabled) return true;
  ActsDatabase& acts = dm.Acts();
  if (acts.Connect()) return true;
  acts.Disconnect();
  dm.ActsDbEnabled = false;
  dm.ForgetActsConnection();
  op.message(QStringLiteral("Необходимо подключение к базе актов!Проверьте настройки подключения и перезапустите программу"),
             QStringLiteral("Ошибка подключения"), MsgIcon::Warning);
  return false;
}
