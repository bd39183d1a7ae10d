/*
 * Sets up PackageLoadTest on top of RunHarness. seed() writes reference rows to the fund database,
 * start() builds a run context for a report month with one sender and opens its transaction, and
 * the other members attach recipients and slots, run a load and read results back. start() must
 * come first, since addRecipient, addSlot, load and query all work on ctx() and on
 * st.Senders.front().
 */
#include "packages/PackageLoaderFixture.h"

#include "common/ReportPeriod.h"
#include "packages/PackageLoader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSqlError>

PackageLoadTest::PackageLoadTest() = default;

void PackageLoadTest::seed() {
  // The two ishod_fed rows for idiz 101 split at 2017-01-01, so a lookup by discharge date picks
  // old_id 1 or 11.
  fund.exec(QStringLiteral(
      "insert into smo (o_cod, o_terr, smocod, terr_okato) values ('2778', '1137', 45001, '37000');\n"
      "insert into smo (o_cod, o_terr, smocod, terr_okato) values ('2779', '1137', 45002, '37000');\n"
      "insert into smo (o_cod, o_terr, smocod, terr_okato) values ('1775', '45', 77011, '');\n"
      "insert into ishod_fed (idiz, old_id, datebeg, dateend) values (101, 1, null, '2016-12-31');\n"
      "insert into ishod_fed (idiz, old_id, datebeg, dateend) values (101, 11, '2017-01-01', null);\n"
      "insert into result_fed (idrmp, old_result, datebeg, dateend) values (101, 3, '2010-01-01', null);\n"
      "insert into lst_koiki (tip, name, oms, new_bed) values (5, 'Терапевтические', 7, 5);\n"
      "insert into profil_bed (bed_id, old_bed) values (5, 5);\n"));
}

RunContext& PackageLoadTest::start(int month, int year) {
  // month is 1-based while MonthIndex is 0-based: March gives 2.
  in.MonthIndex = month - 1;
  in.YearText = QString::number(year);
  RunContext& ctx = newRun(folder.path());
  RunState& st = ctx.st;
  st.CurOplat = curOplat;
  st.CurLpuId = 1;
  const ReportPeriod p = CalcReportPeriod(month, year, st.CurOplat, 1);
  st.PeriodBeg = p.PeriodBeg;
  st.PeriodEnd = p.PeriodEnd;
  st.OutputBaseDir = folder.path() + QLatin1Char('/');
  ctx.act.create(folder.filePath(QStringLiteral("act.txt")));
  st.ActFilePath = ctx.act.path();
  st.XmlPackagesFound = true;
  rSender sender;
  sender.Code = QStringLiteral("M450001");
  sender.Kind = kPartyInstitution;
  sender.Number = 450001;
  sender.LpuId = 1;
  sender.Name = QStringLiteral("Больница 1");
  st.Senders = {sender};
  // temp must exist before a merge copies directory files into it.
  QDir().mkpath(folder.filePath(QStringLiteral("temp")));
  EXPECT_TRUE(ctx.tx.begin());
  return ctx;
}

// The returned reference points into Adresats, so a later addRecipient can reallocate the vector
// and leave it dangling.
rAdresat& PackageLoadTest::addRecipient(const PackageFiles& files, quint8 kind, int insurerIndex) {
  rAdresat r;
  r.Code = files.recipientCode();
  r.Kind = kind;
  r.InsurerIndex = insurerIndex;
  rFile f;
  f.ArchiveName = files.archiveName();
  f.Nschet = QStringLiteral("12");
  f.Code = 7;
  f.Dschet = QDateTime(QDate(2017, 4, 5), QTime(0, 0));
  f.PersFileName = files.persStem();
  f.CaseFileName = files.stem();
  r.Files.push_back(f);
  ctx().st.Senders.front().Adresats.push_back(r);
  return ctx().st.Senders.front().Adresats.back();
}

void PackageLoadTest::addSlot(int list, int tip) {
  AddReportSlot(ctx().st.ReportLists, ctx().st.ReportCounts, list, tip);
}

int PackageLoadTest::load(int kind) { return packages::LoadXmlRegistry(ctx(), kind); }

// Values bind by position; a failed prepare or exec is a non-fatal failure that shows the SQL, and
// the query comes back positioned before its first row.
QSqlQuery PackageLoadTest::query(const QString& sql, const QVariantList& binds) {
  QSqlQuery q(ctx().db);
  EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString() << sql.toStdString();
  for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
  EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString() << sql.toStdString();
  return q;
}

QVariant PackageLoadTest::scalar(const QString& sql, const QVariantList& binds) {
  QSqlQuery q = query(sql, binds);
  // With no row the result is an invalid QVariant, which count() turns into 0.
  return q.next() ? q.value(0) : QVariant();
}

int PackageLoadTest::count(const QString& sql, const QVariantList& binds) { return scalar(sql, binds).toInt(); }
