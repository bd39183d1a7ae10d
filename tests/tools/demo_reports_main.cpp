// Prepares the demo month below a demo folder (scripts/demo-data):
//   vornak_demo_reports <demo folder> <fund db> <acts db> <year> <month> <program file>
// writes the desks' vornak.ini files and the sibling program's folder, the month's report folders
// below <demo folder>/reports/, and has the fund accept and sign the district hospital's report
// (once) so that the desk for other territories finds something to upload.
#include "common/AppState.h"
#include "common/Config.h"
#include "data/DataModule.h"
#include "data/Firebird.h"
#include "fixtures/DemoReports.h"
#include "packages/RegistryPackages.h"
#include "reception/RunStart.h"
#include "run/RunContext.h"
#include "support/ScriptedOperator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <cstdio>
#include <exception>

namespace {

constexpr int kUploadLpu = 3;  // the district hospital of the folder DemoUploadFolder()

int reportsOf(QSqlDatabase& db, const QDate& first) {
  QSqlQuery q(db);
  q.prepare(QStringLiteral("select count(*) from reports where lpu = :lpu and date_beg = :dbeg"));
  q.bindValue(QStringLiteral(":lpu"), kUploadLpu);
  q.bindValue(QStringLiteral(":dbeg"), first);
  return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

// Accepts the district hospital's report as the fund's desk does and signs it as the fund's
// economists do (SEE1, SEE2).
bool acceptAndSign(const QString& fundDb, const QString& folder, const QDate& first, const VersionTexts& v) {
  QSqlDatabase db = firebird::addConnection(QStringLiteral("demo_fund"), fundDb,
                                            {QStringLiteral("SYSDBA"), Config::defaultPassword()});
  QString error;
  if (!firebird::open(db, &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return false;
  }
  if (reportsOf(db, first) != 0) return true;  // accepted before
  AppState app;
  app.VersionText = QStringLiteral(VORNAK_VERSION_TEXT);
  app.ReportVersionLine = v.ReportVersionLine;
  app.ShortVersionLine = v.ShortVersionLine;
  app.WhoDetail = 1;
  TDM dm;
  ScriptedOperator op;
  RegistryPackages packages;
  RunContext ctx(app, dm, op, db);
  ctx.packages = &packages;
  RunInputs& in = ctx.in;
  in.LpuId = kUploadLpu;
  QSqlQuery q(db);
  q.prepare(QStringLiteral("select fname, attach from lpu where id = :id"));
  q.bindValue(QStringLiteral(":id"), kUploadLpu);
  if (q.exec() && q.next()) {
    in.LpuFname = q.value(0).toString();
    in.LpuAttach = q.value(1).toInt();
  }
  in.MonthIndex = first.month() - 1;
  in.YearText = QString::number(first.year());
  in.PaymentKindIndex = 0;
  in.ReportMode = 0;
  in.HospitalType = 1;
  in.ReportFolder = folder;
  in.ReceptionDate = QDate::currentDate();
  in.StartTime = QDateTime::currentDateTime();
  in.FundDbName = fundDb;
  in.WhoDetail = 1;
  bbVornakClick(ctx);
  for (const auto& m : op.messages) std::fprintf(stderr, "%s\n", qPrintable(m.text));
  if (reportsOf(db, first) <= 0) {
    std::fprintf(stderr, "the report of %s was not accepted\n", qPrintable(folder));
    return false;
  }
  QSqlQuery sign(db);
  sign.prepare(QStringLiteral("update reports set see1 = 1, see2 = 1 where lpu = :lpu and date_beg = :dbeg"));
  sign.bindValue(QStringLiteral(":lpu"), kUploadLpu);
  sign.bindValue(QStringLiteral(":dbeg"), first);
  if (!sign.exec()) {
    std::fprintf(stderr, "%s\n", qPrintable(sign.lastError().text()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 7) {
    std::fprintf(stderr,
                 "usage: vornak_demo_reports <demo folder> <fund db> <acts db> <year> <month> <program file>\n");
    return 2;
  }
  try {
    const QString demo = QDir(args[1]).absolutePath();
    const int year = args[4].toInt();
    const int month = args[5].toInt();
    const QDate first(year, month, 1);
    const VersionTexts v =
        MakeVersionTexts(QStringLiteral(VORNAK_VERSION_TEXT), QFileInfo(args[6]).lastModified().date());
    fixtures::writeDemoDesks(demo, args[2], args[3]);
    const QString monthFolder =
        QStringLiteral("%1/reports/%2/%3_%2").arg(demo).arg(year).arg(month, 2, 10, QLatin1Char('0'));
    fixtures::writeDemoMonth(monthFolder, year, month, v.ReportVersionLine);
    if (!acceptAndSign(args[2], monthFolder + QLatin1Char('/') + fixtures::DemoUploadFolder(), first, v)) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
