// A month received by both routes into one fund database of the demo's data: an institution's
// dBase report, accepted and signed, then another institution's registry package of the month.
#include "data/ScriptRunner.h"
#include "fixtures/MonthStays.h"
#include "fixtures/PackageFiles.h"
#include "platform/workbook/Workbook.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

QString isoTime(const QDate& d) { return d.toString(Qt::ISODate) + QStringLiteral(" 10:00:00"); }

// The harness's next run: an institution of the demo fund in the month of fixtures/MonthStays.h.
void chooseInstitution(RunHarness& h, int lpu) {
  QSqlQuery q(h.fund.db());
  q.prepare(QStringLiteral("select fname, attach from lpu where id = ?"));
  q.addBindValue(lpu);
  ASSERT_TRUE(q.exec() && q.next());
  h.in.LpuId = lpu;
  h.in.LpuFname = q.value(0).toString();
  h.in.LpuAttach = q.value(1).toInt();
  h.in.MonthIndex = fixtures::kMonthStaysMonth - 1;
  h.in.YearText = QString::number(fixtures::kMonthStaysYear);
}

// The institution's register, invoice and bed-day profiles of a dBase report.
void writeWorkbooks(const QString& dir, const QString& versionLine) {
  auto reg = workbook::Workbook::create();
  reg->active().setText(2, 2, QStringLiteral("Реестр пролеченных больных"));
  reg->active().setText(7, 2, versionLine);
  reg->saveAs(dir + QStringLiteral("/sreestr1.xlsx"));
  auto inv = workbook::Workbook::create();
  inv->active().setText(17, 1, QStringLiteral("ВСЕГО"));
  inv->saveAs(dir + QStringLiteral("/sfakt1.xlsx"));
  workbook::Workbook::create()->saveAs(dir + QStringLiteral("/profils1.xlsx"));
}

}  // namespace

// A patient without a patronymic is stored with an empty one from the dBase report and a null one
// from the package: the package's stay of the same dates is the signed report's repeat, and the
// package's stay overlapping both is none.
TEST(SameMonthRoutes, APatientWithoutPatronymicIsFoundAcrossTheRoutes) {
  RunHarness h;
  h.fund.exec(QStringLiteral("delete from lpu_mcod; delete from lpu;"));
  {
    QSqlDatabase db = h.fund.db();
    QString error;
    ASSERT_TRUE(scripts::runScriptFolder(db, FundDb::sourceDir() + QStringLiteral("/db/fund/demo"), &error))
        << error.toStdString();
  }

  // The regional hospital's report, accepted and signed.
  QList<fixtures::Stay> stays = fixtures::MonthStays(1, 1);
  const fixtures::Stay& a = stays[0];
  stays[0].father = QString();
  QTemporaryDir dbase;
  fixtures::writeReport(dbase.path(), stays);
  writeWorkbooks(dbase.path(), h.app.ReportVersionLine);
  chooseInstitution(h, 1);
  h.click(dbase.path());
  ASSERT_TRUE(h.actText().contains(QStringLiteral("Ошибки, по которым прием реестра пролеченных больных по местному "
                                                  "населению не возможен не обнаружены.")))
      << h.actText().toStdString();
  h.fund.exec(QStringLiteral("update reports set see1=1, see2=1"));

  // The town hospital's package: the same stay, and one overlapping it.
  const QDate first(fixtures::kMonthStaysYear, fixtures::kMonthStaysMonth, 1);
  PackageFiles pkg(QStringLiteral("S45001"), first.toString(QStringLiteral("yyMM")) + QLatin1Char('1'),
                   QStringLiteral("370002"),
                   {{"YEAR", QString::number(first.year())}, {"MONTH", QString::number(first.month())},
                    {"DSCHET", first.addMonths(1).addDays(4).toString(Qt::ISODate)}, {"SUMMAV", "28620.40"}});
  pkg.header({{"VORNAK_VER", h.app.ReportVersionLine}});
  const struct {
    int id;
    QDate in, out;
  } cases[] = {{7001, a.inStac, a.outStac}, {7002, a.inStac.addDays(1), a.outStac.addDays(3)}};
  for (const auto& c : cases) {
    const QString id = QString::number(c.id), pac = QStringLiteral("P") + id, nhistory = QStringLiteral("Г") + id;
    const Fields dates = {{"DATE_1", isoTime(c.in)}, {"DATE_2", isoTime(c.out)}};
    pkg.addPerson(pac, {{"FAM", a.family}, {"IM", a.name}, {"OT", kOmit}, {"W", QString::number(a.pol)},
                        {"DR", a.dr.toString(Qt::ISODate)}});
    const xml::Element zap = pkg.addZap(
        pac, {{"NPOLIS", QStringLiteral("370000000000%1").arg(c.id)}, {"SMO", "37002"}, {"MCOD", "370002"}});
    pkg.addStayCard(
        zap, Fields{{"IDCASE", id}, {"NHISTORY", nhistory}, {"CODE_MES1", "3011001"}, {"SUMV", "14310.20"}} + dates);
    pkg.addRecord(zap, 1,
                  Fields{{"IDCASE", id}, {"NHISTORY", nhistory}, {"PROFIL_BED", "73"}, {"CODE_MES1", "3011001"},
                         {"SUMV", "14310.20"}, {"SUMV_ONE", "0.00"}} +
                      dates);
  }
  QTemporaryDir packageFolder;
  pkg.writeZip(packageFolder.path());
  chooseInstitution(h, 2);
  h.click(packageFolder.path());

  const QStringList act = h.actLines();
  const QString mek = QStringLiteral("Обнаружены ошибки по местному населению, на которые были наложены санкции МЭК:");
  ASSERT_TRUE(act.contains(mek)) << act.join('\n').toStdString();
  QStringList listed;
  for (qsizetype i = act.indexOf(mek) + 4; i < act.size() && act[i].startsWith(QLatin1Char('|')); ++i)
    listed << act[i];
  ASSERT_EQ(listed.size(), 1) << act.join('\n').toStdString();
  EXPECT_TRUE(listed[0].contains(QStringLiteral("|          Г7001|            СИДОРОВА|")) &&
              listed[0].contains(QStringLiteral("|Запись оплачена ранее в ОМС (КС) ")))
      << listed[0].toStdString();
}
