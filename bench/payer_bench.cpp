/*
 * Measures the insurer's documents and registry pair over one fund database filled once with a
 * large month. PayerMonth seeds the database, and month() keeps it for every run. Each iteration
 * prepares the report and writes the documents inside a transaction that it then rolls back, so
 * every iteration starts from the same rows.
 */
#include "common/AppState.h"
#include "data/DataModule.h"
#include "fixtures/CaseRows.h"
#include "fixtures/FundDb.h"
#include "packages/DbfForXml.h"
#include "packages/PayerDocuments.h"
#include "packages/RegistryPair.h"
#include "run/RunContext.h"
#include "support/ScriptedOperator.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// A fund database with one insurer's month of a large hospital: 2,000 stays of two treatment
// records, an operation and a service each, prepared for the registries.
struct PayerMonth {
  PayerMonth() {
    rows.seedReference();
    QSqlQuery q(fund.db());
    // An empty SP_CONV_DBFTOXML is created only when the count finds none; a failed count query
    // creates nothing.
    if (q.exec(QStringLiteral("select count(*) from rdb$procedures where rdb$procedure_name = 'SP_CONV_DBFTOXML'")) &&
        q.next() && q.value(0).toInt() == 0)
      fund.exec(QStringLiteral("create procedure sp_conv_dbftoxml (repn integer) as begin end"));
    // The 2,000 stays go in as one transaction, committed once.
    fund.db().transaction();
    repn = rows.addReport();
    for (int i = 0; i < 2000; ++i) {
      const int stay = rows.addStay(repn, {{"FAMILY", QStringLiteral("ФАМИЛИЯ%1").arg(i)}});
      rows.addRecord(stay, {{"OCNCOST", 1000.25 + i}, {"KD", 5}, {"KDOMS", 5}, {"DOPCOST", 10}});
      rows.addRecord(stay, {{"OCNCOST", 500}, {"KD", 4}, {"KDOMS", 4}});
      rows.addOperation(stay, {{"NOM_MTL", 1}});
      rows.addService(stay, 2);
    }
    fund.db().commit();
    templates = QStringLiteral(VORNAK_TEMPLATES_DIR);
  }

  FundDb fund{FundDb::Data::Schema, QStringLiteral("bench_payer")};
  CaseRows rows{fund.db()};
  int repn = 0;
  QString templates;
};

PayerMonth& month() {
  // Built on the first call and shared by every iteration, so seeding stays out of the timed loop.
  static PayerMonth m;
  return m;
}

void BM_InsurerDocumentsAndRegistryPair(benchmark::State& state) {
  PayerMonth& m = month();
  for (auto _ : state) {
    QTemporaryDir dir;
    AppState app;
    app.ExcelTemplateDir = m.templates;
    TDM dm;
    ScriptedOperator op;
    RunContext ctx(app, dm, op, m.fund.db());
    ctx.in.LpuId = 1;
    ctx.in.ReportMode = 1;
    ctx.in.HospitalType = 1;
    // The inputs and the period fields are set directly to March 2017 rather than computed.
    ctx.in.YearText = QStringLiteral("2017");
    ctx.in.MonthIndex = 2;
    ctx.in.ReportFolder = dir.path();
    ctx.st.OutputBaseDir = dir.path() + QStringLiteral("/");
    ctx.st.PeriodBeg = QDate(2017, 3, 1);
    ctx.st.PeriodEnd = QDate(2017, 3, 31);
    ctx.st.DayUnitText = QStringLiteral("к/дн.");
    m.fund.db().transaction();
    packages::PrepareDbfReportForXml(ctx, m.repn, 0);
    ctx.st.XmlPackagesFound = true;
    packages::WritePayerDocuments(ctx, PayerCondition::ForInsurer(2778), 0, dir.path());
    // Undoes the database changes made by preparation and writing.
    m.fund.db().rollback();
  }
}
BENCHMARK(BM_InsurerDocumentsAndRegistryPair)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
