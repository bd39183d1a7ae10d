#include "data/DataModule.h"

#include "data/Firebird.h"
#include "platform/account/Account.h"

TDM::TDM() {
  csPassword_ = Config::defaultPassword();
  firebird::addConnection(QString::fromLatin1(kCsConnection), QString(), {csUser_, csPassword_});
}

TDM::~TDM() {
  DisconnectAll();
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
  if (QSqlDatabase::contains(name)) {
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(driver.isEmpty() ? QStringLiteral("QODBC") : driver, name);
  db.setDatabaseName(connectionString);
}

QSqlDatabase TDM::con1() const { return QSqlDatabase::database(QString::fromLatin1(kActsConnection), false); }

void TDM::DisconnectAll() {
  for (const char* n : {kCsConnection, kActsConnection}) {
    const QString name = QString::fromLatin1(n);
    if (QSqlDatabase::contains(name)) {
      QSqlDatabase db = QSqlDatabase::database(name, false);
      if (db.isOpen()) db.close();
    }
  }
}
