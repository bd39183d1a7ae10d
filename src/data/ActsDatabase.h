#pragma once

#include "common/Money.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <vector>

class Statement;

// The values of one sp_set_sank call: one sanction.
struct SankParams {
  int UslOk = 0;
  int IdReport = 0;
  QDate DateReport;
  int IdCase = 0;
  int Mcod = 0;
  int Smo = 0;
  Money SSum;          // sent with two decimals
  double Sumv = 0;
  Money SPenalty;      // sent with two decimals
  int STip = 1;
  int SOsn = 0;        // 16-bit
  QString SCom;        // at most 250 characters are sent
  int SIst = 1;        // one byte
  int IdAkt = -1;
  int ParamGroup = 0;
};

// One row of the table sank as its readers use it.
struct SankRow {
  QString SCode;
  int IdCase = 0;
  QDate DateReport;
  int IdReport = 0;
  int UslOk = 0;
  int STip = 0;
  Money SSum;
  int SOsn = 0;
  QString SCom;
  int SIst = 0;
};

// The acts database as the program uses it: the sanction procedure and two readers of sank.
// Every failure of a call raises RunError with the driver's text; the connection string is
// never part of a text.
class ActsDatabase {
 public:
  virtual ~ActsDatabase() = default;

  // Opens the connection; false when it fails (nothing is shown or logged).
  virtual bool Connect() = 0;
  virtual void Disconnect() = 0;
  virtual bool IsConnected() const = 0;

  // sp_set_sank: stores one sanction.
  virtual void SetSank(const SankParams& p) = 0;
  // The sanctions of one case for a report date and report: care kinds 1, 11, 12, 22, 23, 24
  // and S_TIP 1 (qry2).
  virtual std::vector<SankRow> CaseSanctions(int idCase, const QDate& reportDate, int repn) = 0;
  // The distinct S_IST of a report date and up to four reports; the slots beyond the numbers
  // given are null (qry3).
  virtual std::vector<int> SanctionSources(const QDate& reportDate, const std::vector<int>& repns) = 0;
};

// The acts database over a QtSql connection. QIBASE (Firebird) calls the procedure with
// EXECUTE PROCEDURE; every other driver in SQL Server's EXEC form with named arguments. Every
// call is committed when it returns.
class SqlActsDatabase : public ActsDatabase {
 public:
  explicit SqlActsDatabase(QString connectionName);
  ~SqlActsDatabase() override;

  bool Connect() override;
  void Disconnect() override;
  bool IsConnected() const override;

  void SetSank(const SankParams& p) override;
  std::vector<SankRow> CaseSanctions(int idCase, const QDate& reportDate, int repn) override;
  std::vector<int> SanctionSources(const QDate& reportDate, const std::vector<int>& repns) override;

  // The call's statement for a driver name.
  static QString SetSankStatement(const QString& driverName);

 private:
  QSqlDatabase db() const;
  // Runs body on the statement: kept prepared where the driver commits by itself, prepared
  // afresh inside a transaction of its own on Firebird.
  template <class Body>
  void run(std::unique_ptr<Statement>& slot, const QString& sql, Body&& body);

  QString name_;
  std::unique_ptr<Statement> qry1_, qry2_, qry3_;
};

// Connection settings of the acts database: for QODBC the text is the ODBC connection string
// (or a data source name) as it stands; for other drivers either a database name or
// "key=value" pairs separated by ";" with the keys Database, User, Password, Host, Port and
// Options (letter case ignored).
struct ActsConnectionSettings {
  QString databaseName;
  QString user;
  QString password;
  QString host;
  int port = -1;
  QString options;
};
ActsConnectionSettings ParseActsConnectionString(const QString& driver, const QString& text);
