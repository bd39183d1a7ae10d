/*
 * Benchmarks loading a generated month's report folder into a newly created embedded fund
 * database. loadFolder writes one folder per stay count and keeps it for the rest of the process.
 * Each iteration sets up a fresh database with one institution and reads the report's tables once,
 * all untimed. It then times the registration row, the case load, the hand-over and the commit,
 * and publishes the number of loaded treatment records as a counter.
 */
#include "common/AppState.h"
#include "data/DataModule.h"
#include "fixtures/FundDb.h"
#include "fixtures/ReportFolder.h"
#include "reception/LoadDbfCases.h"
#include "reception/Registration.h"
#include "run/RunContext.h"
#include "support/ScriptedOperator.h"

#include <benchmark/benchmark.h>

#include <QSqlQuery>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

// A hospital's month (a large one: 20,000 local stays) with three treatment records each (60,000), an
// operation and a service per stay, a representative for every tenth.
QString loadFolder(int count) {
  // The map is keyed by stay count, so the 2,000 and 20,000 arguments each get their own folder;
  // because it is static, every folder and its files stay alive until the process ends.
  static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
  std::unique_ptr<QTemporaryDir>& dir = dirs[count];
  if (!dir) {
    dir = std::make_unique<QTemporaryDir>();
    QList<fixtures::Stay> stays;
    stays.reserve(count);
    for (int i = 0; i < count; ++i) {
      fixtures::Stay s;
      s.family = QStringLiteral("ФАМИЛИЯ%1").arg(i % 5000);
      s.nomib = QString::number(100000 + i);
      s.inStac = QDate(2014, 3, 1).addDays(i % 20);
      s.outStac = s.inStac.addDays(3 + i % 7);
      const QDate mid = s.inStac.addDays(1), mid2 = s.inStac.addDays(2);
      // A stay's three records are contiguous: the first ends at mid, the second runs from mid to
      // mid2, and the third starts at mid2.
      s.treatments = {{.oplat = 1, .end = mid, .set = {{"ACCOMP1", "I10"}, {"MES_ACC1", "5011001"}}},
                      {.oplat = 1, .profile = 2, .start = mid, .end = mid2},
                      {.oplat = 1, .profile = 3, .start = mid2}};
      s.operations = {{{"DATA_OPER", mid}}};
      s.services = {{}};
      if (i % 10 == 0) s.parents = {{}};
      stays.append(s);
    }
    fixtures::writeReport(dir->path(), stays);
  }
  return dir->path();
}

// The load of a month into a fresh embedded fund database: registration row, 20,000 stays with
// their records, diagnoses, operations, representatives and services, the newborn numbering and
// the hand-over (commit, PROFIL_BED, MTLCNT, conversion, operations to records).
void BM_LoadDbfCases(benchmark::State& state) {
  const QString folder = loadFolder(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto fund = std::make_unique<FundDb>(FundDb::Data::Schema, QStringLiteral("bench_fund"));
    fund->exec(QStringLiteral("insert into lpu (id, name, fname) values (1, 'Б1', 'Больница 1');\n"
                              "insert into lpu_mcod (lpu_id, mcod) values (1, '450001');\n"
                              "insert into lst_koiki (tip, oms, new_bed) values (1, 11, 101);\n"));
    AppState app;
    TDM dm;
    ScriptedOperator op;
    {
      RunContext ctx(app, dm, op, fund->db());
      ctx.in.LpuId = 1;
      ctx.in.YearText = QStringLiteral("2014");
      ctx.in.MonthIndex = 2;
      ctx.in.HospitalType = 1;
      ctx.in.ReportMode = 1;
      ctx.in.ReportFolder = folder;
      ctx.st.PeriodBeg = QDate(2014, 3, 1);
      ctx.st.PeriodEnd = QDate(2014, 3, 31);
      ctx.st.DataPresent = true;
      // Each report table is read once here, before timing resumes, so the cost of the first
      // statement on each table stays outside the measured part.
      ctx.reportSql().select(QStringLiteral("select count(*) from stacion.dbf s join mtl.dbf m on m.id=s.id"));
      for (const char* t : {"Operat.dbf", "parents.dbf", "mtlusl.dbf"})
        ctx.reportSql().select(QStringLiteral("select count(*) from ") + QLatin1String(t));
      ctx.db.transaction();
      state.ResumeTiming();

      reception::RegisterReportRow(ctx, true);
      LoadDbfCases(ctx, 0);
      HandOverPass(ctx, 0);
      ctx.db.commit();

      state.PauseTiming();
      QSqlQuery q(QStringLiteral("select count(*) from mtl"), ctx.db);
      q.next();
      state.counters["records"] = q.value(0).toDouble();
    }
    // The fund is destroyed while timing is paused, after the inner scope has already ended the
    // RunContext that used its connection.
    fund.reset();
    state.ResumeTiming();
  }
}
// Each size is timed on a single run, and each run uses its own newly built database.
BENCHMARK(BM_LoadDbfCases)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
