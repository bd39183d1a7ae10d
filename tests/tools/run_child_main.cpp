// One reception run in a process of its own, for the tests of runs at the same time on one
// fund database on a Firebird server, and of runs that are killed:
//   vornak_run_child <database> <report folder> accept|form [<progress text to be killed at>]
// A kill point "#n" kills the run at the n-th close of the progress window instead; a run that
// is not killed prints how often it closed the progress window.
// The user and password come in VORNAK_TEST_USER and VORNAK_TEST_PASSWORD. The run's defaults are
// the run harness's; with VORNAK_TEST_MONTH_LPU set, the run is that institution's of the demo fund
// for the month of the generated large report (fixtures/MonthStays.h); VORNAK_TEST_LOCK_TIMEOUT sets
// the seconds its transactions wait for a held row. Prints the act's path and
// every message shown; exit code 0 when the run showed no error message.
#include "common/Dates.h"
#include "data/Firebird.h"
#include "fixtures/MonthStays.h"
#include "support/RunHarness.h"

#include "reception/RunStart.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QStringList>
#include <csignal>
#include <cstdio>

namespace {

// The scripted operator that counts the closes of the progress window and is killed at one.
class ClosingOperator : public ScriptedOperator {
 public:
  void progressClose() override {
    ScriptedOperator::progressClose();
    if (++closes == killAtClose) std::raise(SIGKILL);
  }
  int closes = 0;
  int killAtClose = 0;
};

}  // namespace

int main(int argc, char** argv) {
  KeepLocalZoneFile();
  QCoreApplication qapp(argc, argv);
  const QStringList args = qapp.arguments();
  if (args.size() < 4 || args.size() > 5) {
    std::fprintf(stderr, "usage: vornak_run_child <database> <report folder> accept|form [<progress text>|#<close>]\n");
    return 2;
  }
  const firebird::Credentials cred{qEnvironmentVariable("VORNAK_TEST_USER"),
                                   qEnvironmentVariable("VORNAK_TEST_PASSWORD")};
  int failed = 0;
  {
    QSqlDatabase db = firebird::addConnection(QStringLiteral("child_fund"), args[1], cred);
    QString error;
    if (!firebird::open(db, &error)) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return 1;
    }
    AppState app;
    TDM dm;
    ClosingOperator op;
    RegistryPackages packages;
    RunInputs in;
    RunHarness::setDefaults(app, in);
    in.ReportMode = args[3] == QLatin1String("form") ? 1 : 0;
    in.ReportFolder = args[2];
    app.CurOplat = 1;
    if (const int seconds = qEnvironmentVariableIntValue("VORNAK_TEST_LOCK_TIMEOUT"); seconds > 0)
      app.config.LockTimeout = seconds;
    if (const int lpu = qEnvironmentVariableIntValue("VORNAK_TEST_MONTH_LPU"); lpu > 0) {
      QSqlQuery q(db);
      q.prepare(QStringLiteral("select fname, attach from lpu where id = ?"));
      q.addBindValue(lpu);
      if (!q.exec() || !q.next()) {
        std::fprintf(stderr, "no institution %d\n", lpu);
        return 1;
      }
      in.LpuId = lpu;
      in.LpuFname = q.value(0).toString();
      in.LpuAttach = q.value(1).toInt();
      in.MonthIndex = fixtures::kMonthStaysMonth - 1;
      in.YearText = QString::number(fixtures::kMonthStaysYear);
      in.ReceptionDate = QDate(fixtures::kMonthStaysYear, fixtures::kMonthStaysMonth, 1).addMonths(1).addDays(2);
      in.StartTime = QDateTime(in.ReceptionDate, QTime(9, 5, 7));
    }
    QString killAt = args.size() == 5 ? args[4] : QString();
    if (killAt.startsWith(QLatin1Char('#'))) {
      op.killAtClose = killAt.mid(1).toInt();
      killAt.clear();
    }
    op.onProgress = [&](const QString& text, int) {
      if (!killAt.isEmpty() && text == killAt) std::raise(SIGKILL);
    };
    {
      RunContext ctx(app, dm, op, db);
      ctx.in = in;
      ctx.packages = &packages;
      bbVornakClick(ctx);
      std::printf("act: %s\n", qPrintable(ctx.st.ActFilePath));
      std::printf("progress closes: %d\n", op.closes);
    }
    for (const auto& m : op.messages) {
      std::printf("message: %s\n", qPrintable(m.text));
      if (m.icon == MsgIcon::Error) failed = 1;
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("child_fund"));
  return failed;
}
