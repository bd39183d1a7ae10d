#include "fixtures/ReportFolder.h"
#include "platform/dbf/LocalSql.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// A large hospital's month: 20,000 stays with three treatment records each.
QString bigFolder() {
  static QTemporaryDir dir;
  static const bool written = [] {
    QList<fixtures::Stay> stays;
    stays.reserve(20000);
    for (int i = 0; i < 20000; ++i) {
      fixtures::Stay s;
      s.family = QStringLiteral("ФАМИЛИЯ%1").arg(i % 5000);
      s.inStac = QDate(2014, 3, 1).addDays(i % 20);
      s.outStac = s.inStac.addDays(1 + i % 9);
      s.polObl = i % 10 ? QStringLiteral("1137") : QStringLiteral("4501");
      s.treatments = {{.oplat = 1}, {.oplat = 1, .profile = 2}, {.oplat = i % 7 ? 1 : 6, .profile = 3}};
      s.operations = {{}};
      stays.append(s);
    }
    fixtures::writeReport(dir.path(), stays);
    return true;
  }();
  Q_UNUSED(written);
  return dir.path();
}

// Loading both tables into local SQL by the first statement that names them.
void BM_LoadReportIntoLocalSql(benchmark::State& state) {
  const QString folder = bigFolder();
  for (auto _ : state) {
    dbf::LocalSql sql(folder);
    const dbf::RowSet r = sql.select("select count(*) from stacion.dbf s join mtl.dbf m on m.id=s.id");
    benchmark::DoNotOptimize(r.size());
  }
}
BENCHMARK(BM_LoadReportIntoLocalSql)->Unit(benchmark::kMillisecond);

// The selection of the stays of a pass, with every column.
void BM_SelectStaysOfThePeriod(benchmark::State& state) {
  dbf::LocalSql sql(bigFolder());
  const dbf::Params p{{"tip_stac", 1}, {"ps", QDate(2014, 3, 1)}, {"pp", QDate(2014, 3, 31)}, {"oplat", 1}};
  const QString text =
      "Select s.* from stacion.dbf s Where (s.tip_stac=:tip_stac) and (s.family is not null) and "
      "(((s.out_stac>=:ps) and (s.out_stac<=:pp) and (s.res_lecen<>6)) or ((s.dz>=:ps) and (s.dz<=:pp) and "
      "(s.res_lecen=6))) and (s.pol_obl = '1137') and (s.id in (select m.id from mtl.dbf m where m.oplat=:oplat "
      "group by m.id))";
  sql.select(text, p);
  for (auto _ : state) benchmark::DoNotOptimize(sql.select(text, p).size());
}
BENCHMARK(BM_SelectStaysOfThePeriod)->Unit(benchmark::kMillisecond);

// The per-stay reads of the load loop: records and operations of one stay.
void BM_RecordsOfOneStay(benchmark::State& state) {
  dbf::LocalSql sql(bigFolder());
  sql.select("select * from mtl.dbf where id=1");
  sql.select("select * from Operat.dbf where id=1");
  int id = 0;
  for (auto _ : state) {
    id = id % 20000 + 1;
    benchmark::DoNotOptimize(sql.select("select * from mtl.dbf\nwhere id=:id", {{"id", id}}).size());
    benchmark::DoNotOptimize(sql.select("select * from Operat.dbf\nwhere id=:id", {{"id", id}}).size());
  }
}
BENCHMARK(BM_RecordsOfOneStay)->Unit(benchmark::kMicrosecond);

// Reading the stays straight from the file.
void BM_ReadStacionTable(benchmark::State& state) {
  const QString path = bigFolder() + QStringLiteral("/stacion.dbf");
  for (auto _ : state) benchmark::DoNotOptimize(dbf::Table::open(path).rows().size());
}
BENCHMARK(BM_ReadStacionTable)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The fix-up that rewrites every treatment record, on a copy of the folder.
void BM_UpdateEveryRecord(benchmark::State& state) {
  QTemporaryDir copy;
  for (const char* f : {"stacion.dbf", "mtl.dbf"})
    QFile::copy(bigFolder() + u'/' + QLatin1String(f), copy.filePath(QLatin1String(f)));
  dbf::LocalSql sql(copy.path());
  int kind = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sql.exec("update mtl.dbf m set m.oplat=:k, m.vid_pom=5", {{"k", 7 + kind++ % 2}}));
}
BENCHMARK(BM_UpdateEveryRecord)->Unit(benchmark::kMillisecond);

}  // namespace
