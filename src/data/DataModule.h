#pragma once

#include "common/Config.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

class ActsDatabase;
class Operator;

// Start-up values decided once per start.
struct StartupValues {
  bool FundDomainUser = false;
  QString StartUserName;
  QString StartParam2;
};

// The data module: the patient-identification and acts database connections and the values
// the runs share with the settings dialog. Fund-database datasets use the main window's
// connection, never one of their own.
class TDM {
 public:
  static constexpr const char* kCsConnection = "CS_base";
  static constexpr const char* kActsConnection = "con1";

  TDM();
  ~TDM();

  // Decides the domain membership and keeps the first two command-line arguments (after the
  // program name) when the account is of the fund's domain and at least two are given.
  void DataModuleCreate(const QStringList& arguments, const QString& fundDomain);
  // The same with the membership already known.
  void TakeArguments(bool fundDomainUser, const QStringList& arguments);

  // Patient-identification database.
  void SetCsDatabaseName(const QString& name);
  void SetCsCredentials(const QString& user, const QString& password);
  QSqlDatabase CS_base() const;
  // Reconnects; false on any failure, nothing shown.
  bool ConnectCSBase();

  // Acts database: driver and connection string; the connection string is never shown.
  void ConfigureActs(const QString& driver, const QString& connectionString);
  QSqlDatabase con1() const;
  // The acts database over con1 (or the one a test installed). Open and close con1 through it
  // (Connect, Disconnect), so that it drops its prepared statements with the connection.
  ActsDatabase& Acts();
  void SetActs(std::unique_ptr<ActsDatabase> acts);
  // Closes con1 and forgets its connection settings; it stays off until configured again.
  void ForgetActsConnection();
  void DisconnectAll();

  // The engine's input request is answered with selection 3, never shown.
  static int InputReqCallBack(int* selection) {
    if (selection) *selection = 3;
    return 3;
  }

  StartupValues startup;
  bool ActsDbEnabled = false;
  QString KelmarBasePath;
  bool KelmarPathChanged = false;

 private:
  QString csUser_ = QStringLiteral("SYSDBA");
  QString csPassword_;
  std::unique_ptr<ActsDatabase> acts_;
};

// Connects the acts database at the start of a run when it is enabled. When that fails the
// database is switched off until the program starts again: the connection is closed, its
// settings forgotten, ActsDbEnabled cleared and the operator told; false is returned and the
// run does not start.
bool ConnectActsForRun(TDM& dm, Operator& op);
