// The pricing pass and the comparison of the declared sums. One file: the cases share one fixture,
// a September 2017 pass on a fresh fund database (PassBench), the group-rules cases included.

#include "common/Calendar.h"
#include "common/RunError.h"
#include "fixtures/CaseRows.h"
#include "fixtures/InstitutionBooks.h"
#include "fixtures/ReportFolder.h"
#include "fixtures/TariffRows.h"
#include "platform/codepage/Codepage.h"
#include "pricing/Pricing.h"
#include "run/ActWriter.h"
#include "reception/LoadDbfCases.h"
#include "reception/PricingPass.h"
#include "reception/Registration.h"
#include "reception/SumComparison.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace reception;

namespace {

const QString kRule92(92, QLatin1Char('-'));
const QString kRule86(86, QLatin1Char('-'));
const QString kVersionWarning =
    QStringLiteral("Необходимо установить последнюю версию программы по формированию отчетов (Vornak v.7.8.18 от 01.02.2017).");
const QString kReasonDiag = QStringLiteral("МКБ по осн.заболеванию не подходит для данного вида ВМП");

QString tableRow(std::initializer_list<std::pair<QString, int>> cells) {
  QString s = QStringLiteral("|");
  for (const auto& [text, width] : cells) s += ActWriter::padLeft(text, width) + QLatin1Char('|');
  return s;
}

QStringList comparisonHead(const QString& people) {
  return {QStringLiteral("В связи с этим проведено сравнение реестров пролеченных больных по %1 населению, "
                         "предоставленного ЛПУ и")
              .arg(people),
          "сформированного в ТФ ОМС.",
          "Получены следующие результаты:",
          kRule92,
          tableRow({{"Ист.бол.", 10}, {"Фамилия И.О.", 30}, {"Сумма в ЛПУ", 15}, {"Сумма в ОМС", 15},
                    {"Разница в суммах", 16}}),
          kRule92};
}

QStringList comparisonTotal(const QString& total) {
  return {kRule92, tableRow({{"ИТОГО", 73}, {total, 16}}), kRule92};
}

QStringList zeroCostHead(const QString& people) {
  return {"",
          QStringLiteral("Внимание: некоторые записи по %1 населению").arg(people),
          "          были рассчитаны с нулевой стоимостью койко дня",
          kRule86,
          tableRow({{"Ист.бол.", 10}, {"Фамилия И.О.", 22}, {"Возможная ошибка", 50}}),
          kRule86};
}

void expectLines(const QStringList& actual, const QStringList& expected) {
  for (int i = 0; i < std::max(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual.value(i, "<none>").toStdString(), expected.value(i, "<none>").toStdString()) << "line " << i + 1;
}

// A pricing pass and comparison of September 2017 on a fresh fund database: ВМП methods with
// fixed tariffs, the institution's plan for the level of care, an act in a temporary folder.
class PassBench {
 public:
  PassBench() {
    EXPECT_TRUE(h.fund.ok());
    EXPECT_TRUE(dir.isValid());
    h.app.VersionText = QStringLiteral("7.8.18");
    h.app.ReportVersionLine = QStringLiteral("Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017");
    tariffs.koika(5, 5);
    for (int m = 1; m <= 12; ++m) tariffs.plan(1, 6, 1, 5, m, 10, 0);
    tariffs.vmp({.id = 10, .vmpMes = "14001", .metKod = 12, .diags = ",I25.1,", .cost = 1234.56, .grp = 5,
                 .from = QDate(2017, 1, 1)})
        .vmp({.id = 11, .vmpMes = "14002", .metKod = 13, .diags = ",I25.1,", .cost = 1000.00, .grp = 5,
              .from = QDate(2017, 1, 1)});
  }

  int report(const CaseRows::Values& more = {}) {
    CaseRows::Values v{{"OPLAT", 6}, {"DATE_BEG", QDate(2017, 9, 1)}, {"DATE_END", QDate(2017, 9, 30)}};
    for (auto it = more.begin(); it != more.end(); ++it) v.insert(it.key(), it.value());
    return rows.addReport(v);
  }

  int stay(int repn, const QString& family, const QString& name, const QString& father, const QString& nomib,
           const QDate& in, const QDate& out, const CaseRows::Values& more = {}) {
    CaseRows::Values v{{"FAMILY", family}, {"NAME", name}, {"FATHER", father}, {"NOMIB", nomib},
                       {"IN_STAC", in},    {"OUT_STAC", out}, {"DZ", out}};
    for (auto it = more.begin(); it != more.end(); ++it) v.insert(it.key(), it.value());
    return rows.addStay(repn, v);
  }

  // A ВМП record: method 10 (1234.56) or 11 (1000.00); a diagnosis outside the method prices 0.
  int vmpRecord(int idIll, int method, double costSf, const QString& diag = QStringLiteral("I25.1")) {
    return rows.addRecord(idIll, {{"KOD_MES", method == 10 ? "14001" : "14002"},
                                  {"VMP_MET", method == 10 ? 12 : 13},
                                  {"STAC_DIAG", diag},
                                  {"COST_SF", costSf}});
  }

  // The run: September 2017, ВМП, the given populations' report numbers; the act is open and
  // the run's transaction started.
  RunContext& start(bool accepting, const std::vector<int>& local, const std::vector<int>& inog = {}) {
    RunContext& ctx = h.newRun(dir.path());
    ctx.in.YearText = QStringLiteral("2017");
    ctx.in.MonthIndex = 8;
    ctx.in.ReportMode = accepting ? 0 : 1;
    RunState& st = ctx.st;
    st.CurOplat = 6;
    st.CurLpuId = 1;
    st.PeriodBeg = QDate(2017, 9, 1);
    st.PeriodEnd = QDate(2017, 9, 30);
    for (int repn : local) st.ReportLists[0].push_back({repn, 1});
    for (int repn : inog) st.ReportLists[1].push_back({repn, 1});
    st.ReportCounts = {int(local.size()), int(inog.size())};
    st.CurRepn = st.LocalRepn = local.empty() ? 0 : local.front();
    st.DataPresent = true;
    st.ProducerVersionText = h.app.ReportVersionLine;
    ctx.act.create(dir.filePath(QStringLiteral("act.txt")));
    EXPECT_TRUE(ctx.tx.begin());
    return ctx;
  }

  QStringList actLines() {
    h.ctx().act.close();
    bool ok = false;
    QString text = codepage::readCp1251File(dir.filePath(QStringLiteral("act.txt")), &ok);
    EXPECT_TRUE(ok);
    if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
    return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
  }

  QVariant value(const QString& sql, int key) {
    QSqlQuery q(h.fund.db());
    q.prepare(sql);
    q.addBindValue(key);
    if (!q.exec() || !q.next()) {
      ADD_FAILURE() << "no row " << key << " " << q.lastError().text().toStdString();
      return {};
    }
    return q.value(0);
  }
  QVariant mtl(const QString& column, int id) {
    return value(QStringLiteral("select %1 from mtl where id=?").arg(column), id);
  }
  QVariant reportValue(const QString& column, int repn) {
    return value(QStringLiteral("select %1 from reports where repn=?").arg(column), repn);
  }

  RunHarness h;
  TariffRows tariffs{h.fund.db()};
  CaseRows rows{h.fund.db()};
  QTemporaryDir dir;
};

class PricingPassTest : public ::testing::Test, public PassBench {};

}  // namespace

TEST(PricingPassRounding, HalfUpToKopecks) {
  const struct {
    qint64 raw;
    qint64 kopecks;
  } cases[] = {
      {1000'0000, 1000'00}, {10050, 101},   {10049, 100},     {50, 1},       {49, 0},
      {0, 0},               {-50, 0},       {-51, -1},        {-2654400, -26544},
      {-2654450, -26544},   {-2654451, -26545}, {2654450, 26545},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RoundHalfUpToKopecks(Money::fromRaw(c.raw)), Money::fromKopecks(c.kopecks)) << c.raw;
}

TEST_F(PricingPassTest, AcceptedDbaseReport) {
  // The report as an institution sends it: dBase tables without COST_SF, and an invoice of 2734.56.
  auto vmp = [](const char* diag) {
    return fixtures::Treatment{.oplat = 6, .profile = 5, .kodMes = "14001", .stacDiag = diag, .set = {{"VMP_MET", 12}}};
  };
  auto stayOf = [](int id, const char* family, const char* name, const char* father, int from, int to) {
    return fixtures::Stay{.id = id, .family = family, .name = name, .father = father, .nomib = QString::number(100 + id),
                          .inStac = QDate(2017, 9, from), .outStac = QDate(2017, 9, to)};
  };
  fixtures::Stay petrov = stayOf(1, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", 1, 8);
  petrov.treatments = {vmp("I25.1")};
  fixtures::Stay sidorova = stayOf(2, "СИДОРОВА", "АННА", "ПЕТРОВНА", 10, 15);
  // A diagnosis outside the method prices 0; a record without a standard is not in the cursor,
  // its cost stays missing and it is listed without a reason.
  sidorova.treatments = {vmp("J18.9"), fixtures::Treatment{.oplat = 6, .profile = 5, .kodMes = ""}};
  fixtures::Stay yakovlev = stayOf(3, "ЯКОВЛЕВ", "ЯКОВ", "ЯКОВЛЕВИЧ", 20, 25);
  yakovlev.treatments = {vmp("I25.1")};
  fixtures::writeReport(dir.path(), {petrov, sidorova, yakovlev});
  fixtures::writeInstitutionBooks(dir.path(), 1, 2734.56, 17);

  RunContext& ctx = start(true, {});
  ASSERT_TRUE(RegisterLocalReport(ctx));
  LoadDbfCases(ctx, kLocalPopulation);
  const int repn = ctx.st.LocalRepn;
  ASSERT_GT(repn, 0);
  auto records = [&](const char* nomib) {
    QList<int> ids;
    QSqlQuery q(ctx.db);
    q.prepare("select m.id from mtl m join stacion s on s.id_ill = m.id_ill where s.nomib = ? order by m.nom_mtl");
    q.addBindValue(QString::fromLatin1(nomib));
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    while (q.next()) ids << q.value(0).toInt();
    return ids;
  };
  const QList<int> r1 = records("101"), r2 = records("102"), r3 = records("103");
  ASSERT_EQ(r1.size(), 1);
  ASSERT_EQ(r2.size(), 2);
  ASSERT_EQ(r3.size(), 1);
  EXPECT_TRUE(mtl("cost_sf", r1[0]).isNull());
  // A stay whose sanction sum is 0: bed-days only, never listed as zero-priced.
  QSqlQuery mek(ctx.db);
  ASSERT_TRUE(mek.exec("update stacion set sum_mek = 0 where nomib = '103'"));

  RunPricingPass(ctx, kLocalPopulation);
  CompareWithInstitutionSums(ctx, kLocalPopulation);

  EXPECT_DOUBLE_EQ(mtl("ocncost", r1[0]).toDouble(), 1234.56);
  EXPECT_EQ(mtl("kd", r1[0]).toInt(), 7);
  EXPECT_DOUBLE_EQ(mtl("ocncost", r2[0]).toDouble(), 0);
  EXPECT_TRUE(mtl("ocncost", r2[1]).isNull());
  EXPECT_TRUE(mtl("ocncost", r3[0]).isNull());
  EXPECT_EQ(mtl("kdoms", r3[0]).toInt(), 5);

  const RunState& st = ctx.st;
  EXPECT_EQ(st.SavedLocalRepn, repn);
  EXPECT_EQ(st.PricedCostTotal, Money::fromKopecks(123456));
  // The institution's amount is its invoice, as registered in SUM_SF.
  EXPECT_DOUBLE_EQ(reportValue("sum_sf", repn).toDouble(), 2734.56);
  EXPECT_EQ(st.LpuAmountLocal, Money::fromKopecks(273456));
  EXPECT_EQ(st.InvoiceNetLocal, Money::fromKopecks(273456));
  EXPECT_EQ(st.ComputedAmountLocal, Money::fromKopecks(123456));
  EXPECT_EQ(st.ComputedBedDaysLocal, 12);
  EXPECT_FALSE(st.ComparisonTableOpen);
  ASSERT_EQ(st.ZeroPriceRows.size(), 1u);
  EXPECT_EQ(st.ZeroPriceRows[0].MtlId, r2[0]);
  // The report's computed total; its total without the one-channel cost waits for the
  // out-of-region pass.
  EXPECT_DOUBLE_EQ(reportValue("sum_dbf", repn).toDouble(), 1234.56);
  EXPECT_TRUE(reportValue("summ", repn).isNull());
  EXPECT_TRUE(h.op.progressTexts.contains("Расчет стоимости лечения (мест.)..."));
  EXPECT_EQ(h.op.lastPercent, 100);
  EXPECT_TRUE(h.op.messages.empty());

  // A report of dBase tables: the comparison has its head, no rows and a zero total.
  QStringList expected{"Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: 1500"};
  expected << comparisonHead("местному") << comparisonTotal("0") << zeroCostHead("местному")
           << tableRow({{"102 ", 10}, {"СИДОРОВА А.П ", 22}, {kReasonDiag, 50}})
           << tableRow({{"102 ", 10}, {"СИДОРОВА А.П ", 22}, {"", 50}}) << kRule86;
  expectLines(actLines(), expected);
}

// A call whose write fails: in the local pass (guarded) nothing of that call stays written, the
// calls before it keep theirs, and the act and the message name the record and the engine's
// error; in the out-of-region pass the error ends the run and the call's writes before the
// failing one stay, as they did when each write ran at once.
TEST_F(PricingPassTest, FailingCallIsUndoneWholeWhenGuarded) {
  {
    QSqlQuery ddl(h.fund.db());
    ASSERT_TRUE(ddl.exec("create exception no_totals 'stay totals refused'")) << ddl.lastError().text().toStdString();
    ASSERT_TRUE(ddl.exec("create trigger stacion_refuse for stacion before update as begin "
                         "if (new.nomib = '102' and new.kdmtl is distinct from old.kdmtl) then exception no_totals; end"))
        << ddl.lastError().text().toStdString();
  }
  for (const int population : {kLocalPopulation, kInogPopulation}) {
    SCOPED_TRACE(population);
    const int repn = report();
    const int s1 = stay(repn, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", "101", QDate(2017, 9, 1), QDate(2017, 9, 8));
    const int r1 = vmpRecord(s1, 10, 1500);
    const int s2 = stay(repn, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", "102", QDate(2017, 9, 2), QDate(2017, 9, 9));
    const int r2 = vmpRecord(s2, 11, 1000);
    const int s3 = stay(repn, "ОРЛОВ", "ОЛЕГ", "ОЛЕГОВИЧ", "103", QDate(2017, 9, 3), QDate(2017, 9, 10));
    const int r3 = vmpRecord(s3, 11, 1000);
    const bool local = population == kLocalPopulation;
    RunContext& ctx = local ? start(true, {repn}) : start(true, {}, {repn});

    if (local) {
      RunPricingPass(ctx, population);
      EXPECT_TRUE(ctx.st.PricingFailed);
      EXPECT_TRUE(mtl("ocncost", r2).isNull());
      // The error is shown once the rows the pass wrote are let go.
      EXPECT_TRUE(h.op.messages.empty());
      ctx.tx.commit();
      ASSERT_EQ(h.op.messages.size(), 1u);
      EXPECT_TRUE(h.op.messages[0].text.contains("stay totals refused")) << h.op.messages[0].text.toStdString();
      const QStringList lines = actLines();
      ASSERT_GE(lines.size(), 2);
      EXPECT_TRUE(lines[0].startsWith("Расчет стоимости лечения (мест.) прерван ошибкой на ист.бол. 102 (ИВАНОВ): "))
          << lines[0].toStdString();
      EXPECT_EQ(lines[1], "Записи, не рассчитанные до ошибки, сохранили загруженные значения; суммы ниже учитывают "
                          "только рассчитанные записи.");
    } else {
      EXPECT_THROW(RunPricingPass(ctx, population), RunError);
      EXPECT_DOUBLE_EQ(mtl("ocncost", r2).toDouble(), 1000);
    }
    EXPECT_DOUBLE_EQ(mtl("ocncost", r1).toDouble(), 1234.56);
    EXPECT_EQ(mtl("kd", r1).toInt(), 7);
    EXPECT_TRUE(mtl("ocncost", r3).isNull());
    ctx.db.rollback();
    h.op.messages.clear();
  }
}

TEST_F(PricingPassTest, AcceptedPackagesCompareEachPatient) {
  const int repn = report({{"XMLREP", 1}});
  const int s1 = stay(repn, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", "101", QDate(2017, 9, 1), QDate(2017, 9, 8));
  vmpRecord(s1, 10, 1500);
  const int s2 = stay(repn, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", "102", QDate(2017, 9, 2), QDate(2017, 9, 9));
  vmpRecord(s2, 11, 1000.004);
  const int s3 = stay(repn, "КУЗНЕЦОВ", "КУЗЬМА", "", "103", QDate(2017, 9, 3), QDate(2017, 9, 10));
  vmpRecord(s3, 10, 1134.46);
  const int s4 = stay(repn, "ОРЛОВ", "ОЛЕГ", "ОЛЕГОВИЧ", "104", QDate(2017, 9, 4), QDate(2017, 9, 11));
  vmpRecord(s4, 11, 1000);

  RunContext& ctx = start(true, {repn});
  RunState& st = ctx.st;
  st.XmlPackagesFound = true;
  st.RegistrySource = 2;
  st.ProducerVersionText.clear();
  st.ReportLists[0][0].SumSf = Money::fromKopecks(463446);
  st.ReportLists[0][0].SumOne = Money::fromKopecks(10000);
  // 1500.00 against 1234.56; 1000.004 against 1000.00 (equal in kopecks); 1134.46 against
  // 1234.56; the fourth stay is not in the package.
  st.XmlPatients = {{s1, "P1", "101", {{1, 1000, 0}, {2, 500, 0}}},
                    {s2, "P2", "102", {{1, 1000.004, 0}}},
                    {s3, "P3", "103", {{1, 1134.46, 0}}}};
  RunPricingPass(ctx, kLocalPopulation);
  CompareWithInstitutionSums(ctx, kLocalPopulation);

  EXPECT_EQ(st.LpuAmountLocal, Money::fromKopecks(463446));
  EXPECT_EQ(st.ComputedAmountLocal, Money::fromKopecks(446912));
  EXPECT_EQ(st.OneChannelSumLocal, Money::fromKopecks(10000));
  EXPECT_EQ(st.InvoiceNetLocal, Money::fromKopecks(453446));
  EXPECT_DOUBLE_EQ(reportValue("sum_dbf", repn).toDouble(), 4469.12);
  EXPECT_TRUE(h.op.progressTexts.contains("Поиск разницы в суммах... "));

  QStringList expected{"Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: 165.34",
                       kVersionWarning};
  expected << comparisonHead("местному")
           << tableRow({{"103", 10}, {"КУЗНЕЦОВ К..", 30}, {"1134.46", 15}, {"1234.56", 15}, {"-100.1", 16}})
           << tableRow({{"101", 10}, {"ПЕТРОВ П.П.", 30}, {"1500", 15}, {"1234.56", 15}, {"265.44", 16}})
           << comparisonTotal("165.34");
  expectLines(actLines(), expected);
}

TEST_F(PricingPassTest, PackagesWithoutTheirReportRowTakeTheDeclaredSums) {
  const int r1 = report({{"XMLREP", 1}});
  vmpRecord(stay(r1, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", "101", QDate(2017, 9, 1), QDate(2017, 9, 8)), 10, 0);
  const int r2 = report({{"XMLREP", 1}, {"TIP_STAC", 1}});
  vmpRecord(stay(r2, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", "102", QDate(2017, 9, 2), QDate(2017, 9, 9)), 11, 0);
  RunContext& ctx = start(true, {r1, r2});
  RunState& st = ctx.st;
  st.XmlPackagesFound = true;
  st.RegistrySource = 2;
  st.CurRepn = 0;
  st.ReportLists[0][0].SumSf = Money::fromKopecks(123456);
  st.ReportLists[0][0].SumOne = Money::fromKopecks(1000);
  st.ReportLists[0][1].SumSf = Money::fromKopecks(100001);
  st.ReportLists[0][1].SumOne = Money::fromKopecks(2000);
  RunPricingPass(ctx, kLocalPopulation);
  CompareWithInstitutionSums(ctx, kLocalPopulation);

  EXPECT_EQ(st.LpuAmountLocal, Money::fromKopecks(223457));
  EXPECT_EQ(st.OneChannelSumLocal, Money::fromKopecks(3000));
  EXPECT_EQ(st.InvoiceNetLocal, Money::fromKopecks(220457));
  // 2234.56 priced is within 0.02 of the declared 2234.57, which stands for it.
  EXPECT_EQ(st.ComputedAmountLocal, Money::fromKopecks(223457));
  EXPECT_EQ(st.PricedCostTotal, Money::fromKopecks(223457));
  EXPECT_EQ(st.ComputedBedDaysLocal, 14);
  EXPECT_TRUE(reportValue("sum_dbf", r1).isNull());
  EXPECT_TRUE(reportValue("sum_dbf", r2).isNull());
  expectLines(actLines(), {"Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: 0"});
}

TEST(PricingPass, DifferenceLine) {
  // One record priced 1234.56; a report of dBase tables declares its invoice total.
  const struct Case {
    const char* name;
    double invoice;
    double errorSum;
    bool rowFound;
    const char* producer;  // nullptr: the register's line of this version
    const char* d;
    bool head;
    bool warning;
  } cases[] = {
      {"equal sums", 1234.56, 0, true, nullptr, "0", false, false},
      {"the errors make the difference", 1535.06, 300.5, true, nullptr, "0", false, false},
      {"institution below the fund", 969.12, 0, true, nullptr, "-265.44", true, false},
      {"half a kopeck", 1234.5649, 0, true, nullptr, "0", false, false},
      {"no report row, within 0.02", 1234.57, 0, false, nullptr, "0", false, false},
      {"no report row, 0.02 apart", 1234.58, 0, false, nullptr, "0.02", true, false},
      {"report row, within 0.02", 1234.55, 0, true, nullptr, "0", false, false},
      {"bare version number", 1234.56, 0, true, "7.8.18", "0", false, false},
      {"older version", 1234.56, 0, true, "Версия Vornak, на которой сформирован данный отчет: v.7.8.17 от 01.12.2016",
       "0", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassBench b;
    const int repn = b.report();
    const int s = b.stay(repn, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", "101", QDate(2017, 9, 1), QDate(2017, 9, 8));
    b.vmpRecord(s, 10, 0);
    RunContext& ctx = b.start(true, {repn});
    ctx.st.InvoiceSum = Money::fromDouble(c.invoice);
    ctx.st.ErrorSumLocal = c.errorSum;
    if (!c.rowFound) ctx.st.CurRepn = repn + 1000;
    if (c.producer) ctx.st.ProducerVersionText = QString::fromUtf8(c.producer);
    RunPricingPass(ctx, kLocalPopulation);
    const QStringList lines = b.actLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0].toStdString(),
              "Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: " + std::string(c.d));
    EXPECT_EQ(lines.contains(kVersionWarning), c.warning);
    EXPECT_EQ(lines.contains("Получены следующие результаты:"), c.head);
    EXPECT_EQ(ctx.st.ComparisonTableOpen, c.head);
    // Within 0.02 the institution's total stands for the computed one, report row or not.
    const Money declared = RoundToKopecks(Money::fromDouble(c.invoice));
    const Money gap = declared - Money::fromKopecks(123456);
    const bool within = gap < Money::fromKopecks(2) && gap > Money::fromKopecks(-2);
    EXPECT_EQ(ctx.st.ComputedAmountLocal, within ? declared : Money::fromKopecks(123456));
    if (!c.rowFound) {
      EXPECT_TRUE(b.reportValue("sum_dbf", repn).isNull());
    }
    else EXPECT_DOUBLE_EQ(b.reportValue("sum_dbf", repn).toDouble(), 1234.56);
  }
}

TEST_F(PricingPassTest, FormingWritesBothReportTotals) {
  const int repn = report();
  const int s = stay(repn, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", "101", QDate(2017, 9, 1), QDate(2017, 9, 8));
  vmpRecord(s, 10, 1500);
  vmpRecord(s, 11, 1000);
  // A record of another payment kind: not priced, in the report's total, not in the population's.
  rows.addRecord(s, {{"OPLAT", 1}, {"KOD_MES", "14001"}, {"OCNCOST", 500}, {"ONECH_COST", 0}, {"COST_SF", 700}});
  RunContext& ctx = start(false, {repn});
  RunPricingPass(ctx, kLocalPopulation);
  CompareWithInstitutionSums(ctx, kLocalPopulation);
  EXPECT_DOUBLE_EQ(reportValue("sum_dbf", repn).toDouble(), 2234.56);
  // The pricing writes no one-channel cost.
  EXPECT_DOUBLE_EQ(reportValue("summ", repn).toDouble(), 2734.56);
  EXPECT_EQ(ctx.st.LpuAmountLocal, Money());
  EXPECT_EQ(ctx.st.ComputedAmountLocal, Money::fromKopecks(223456));
  EXPECT_EQ(ctx.st.ComputedBedDaysLocal, 14);
  // No difference line when forming, no zero-priced record.
  expectLines(actLines(), {});
}

TEST_F(PricingPassTest, FormingInLaterWorkModesPricesNothing) {
  const int repn = report();
  const int s = stay(repn, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", "101", QDate(2017, 9, 1), QDate(2017, 9, 8));
  const int r = rows.addRecord(s, {{"KOD_MES", "14001"}, {"VMP_MET", 12}, {"STAC_DIAG", "I25.1"}, {"OCNCOST", 900}});
  h.app.WhoDetail = 2;
  RunContext& ctx = start(false, {repn});
  RunPricingPass(ctx, kLocalPopulation);
  EXPECT_DOUBLE_EQ(mtl("ocncost", r).toDouble(), 900);
  EXPECT_DOUBLE_EQ(reportValue("sum_dbf", repn).toDouble(), 900);
  EXPECT_EQ(ctx.st.PricedCostTotal, Money::fromRoubles(900));
}

// A desk of seven reports of hospital types 2, 2, 2, 1, 3, 3, 1 forms without pricing: the
// population's priced total is that of all seven reports.
TEST(PricingPass, FormingAtADeskOfSevenReportsTotalsThemAll) {
  for (const int population : {kLocalPopulation, kInogPopulation}) {
    SCOPED_TRACE(population);
    PassBench b;
    std::vector<int> repns;
    double total = 0;
    for (const int type : {2, 2, 2, 1, 3, 3, 1}) {
      const int repn = b.report({{"TIP_STAC", type}, {"INOGOR", population == kInogPopulation ? "1" : "0"}});
      const int k = int(repns.size()) + 1;
      const int s = b.stay(repn, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", QString::number(100 + k), QDate(2017, 9, 1),
                           QDate(2017, 9, 8));
      b.rows.addRecord(s, {{"KOD_MES", "14001"}, {"VMP_MET", 12}, {"STAC_DIAG", "I25.1"}, {"OCNCOST", 100 * k + 0.25}});
      repns.push_back(repn);
      total += 100 * k + 0.25;
    }
    b.h.app.WhoDetail = 2;
    RunContext& ctx = population == kLocalPopulation ? b.start(false, repns) : b.start(false, {}, repns);
    if (population == kInogPopulation) ctx.st.CurRepn = ctx.st.InogRepn = repns.front();
    RunPricingPass(ctx, population);
    EXPECT_EQ(ctx.st.PricedCostTotal, Money::fromDouble(total));
    EXPECT_EQ(ctx.st.PricedCostTotal, Money::fromKopecks(280175));  // not the first four's 1001.00
  }
}

TEST_F(PricingPassTest, OutOfRegionPassCommitsItsPricesAndTotalsBothParts) {
  // The local report, priced before.
  const int local = report();
  const int sl = stay(local, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", "101", QDate(2017, 9, 1), QDate(2017, 9, 8));
  rows.addRecord(sl, {{"KOD_MES", "14001"}, {"VMP_MET", 12}, {"OCNCOST", 700}, {"ONECH_COST", 100}, {"KDOMS", 7}});
  const int inog = report({{"INOGOR", "1"}});
  const int s1 = stay(inog, "ГОСТЕВ", "ГЕННАДИЙ", "ГЕННАДЬЕВИЧ", "201", QDate(2017, 9, 5), QDate(2017, 9, 15),
                      {{"POL_OBL", "1140"}});
  const int r1 = vmpRecord(s1, 10, 1234.565);
  const int s2 = stay(inog, "ГОСТЕВА", "ГАЛИНА", "", "202", QDate(2017, 9, 6), QDate(2017, 9, 16),
                      {{"POL_OBL", "1140"}});
  const int r2 = vmpRecord(s2, 11, 0, "J18.9");

  RunContext& ctx = start(true, {local}, {inog});
  RunState& st = ctx.st;
  st.SavedLocalRepn = local;
  st.CurRepn = st.InogRepn = inog;
  st.XmlPackagesFound = true;
  st.RegistrySource = 2;  // registry packages: the institution's amounts are their COST_SF
  RunPricingPass(ctx, kInogPopulation);
  CompareWithInstitutionSums(ctx, kInogPopulation);

  EXPECT_EQ(st.SavedInogRepn, inog);
  EXPECT_DOUBLE_EQ(reportValue("summ", local).toDouble(), 600);
  EXPECT_DOUBLE_EQ(reportValue("summ", inog).toDouble(), 1234.56);
  EXPECT_DOUBLE_EQ(reportValue("sum_dbf", inog).toDouble(), 1234.56);
  // The institution's amount as it comes: 1234.565 against 1234.56 is a difference of 0.01.
  EXPECT_EQ(st.LpuAmountInog, Money::fromRaw(12345650));
  EXPECT_EQ(st.ComputedAmountInog, Money::fromKopecks(123456));
  EXPECT_EQ(st.InvoiceNetInog, Money::fromRaw(12345650));
  EXPECT_EQ(st.ComputedBedDaysInog, 10);
  EXPECT_TRUE(h.op.progressTexts.contains("Расчет стоимости лечения (иног.)..."));
  EXPECT_TRUE(h.op.progressTexts.contains("Поиск разницы в суммах..."));

  QStringList expected{"Обнаружена разница в сумме по ошибкам и в расчитанной сумме по иногороднему населению: 0.01"};
  expected << comparisonHead("иногороднему") << comparisonTotal("0") << zeroCostHead("иногороднему")
           << tableRow({{"202 ", 10}, {"ГОСТЕВА Г. ", 22}, {kReasonDiag, 50}}) << kRule86;
  expectLines(actLines(), expected);

  // The prices were committed after the loop; the report totals belong to the next commit.
  ASSERT_TRUE(ctx.db.rollback());
  EXPECT_DOUBLE_EQ(mtl("ocncost", r1).toDouble(), 1234.56);
  EXPECT_DOUBLE_EQ(mtl("ocncost", r2).toDouble(), 0);
  EXPECT_TRUE(reportValue("summ", local).isNull());
}

// A report of dBase tables: the out-of-region declared amount is the invoice total of the pass
// (main and additional invoices), and the invoice amounts read from the workbooks stay, although
// the pass runs under the package flag.
TEST_F(PricingPassTest, OutOfRegionDbaseReportDeclaresItsInvoices) {
  const int inog = report({{"INOGOR", "1"}});
  const int s = stay(inog, "ГОСТЕВ", "ГЕННАДИЙ", "ГЕННАДЬЕВИЧ", "201", QDate(2017, 9, 5), QDate(2017, 9, 15),
                     {{"POL_OBL", "1140"}});
  vmpRecord(s, 10, 0);
  RunContext& ctx = start(true, {}, {inog});
  RunState& st = ctx.st;
  st.CurRepn = st.InogRepn = inog;
  st.XmlPackagesFound = true;  // from the out-of-region pass on
  st.InvoiceSum = Money::fromKopecks(125000);
  st.InvoiceNetInog = Money::fromKopecks(123456);
  st.OneChannelSumInog = Money::fromKopecks(1544);
  RunPricingPass(ctx, kInogPopulation);

  EXPECT_EQ(st.LpuAmountInog, Money::fromKopecks(125000));
  EXPECT_EQ(st.ComputedAmountInog, Money::fromKopecks(123456));
  EXPECT_EQ(st.InvoiceNetInog, Money::fromKopecks(123456));
  EXPECT_EQ(st.OneChannelSumInog, Money::fromKopecks(1544));
  const QStringList lines = actLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines[0].toStdString(),
            "Обнаружена разница в сумме по ошибкам и в расчитанной сумме по иногороднему населению: 15.44");
}

TEST_F(PricingPassTest, OutOfRegionPassWithoutDataStillTotalsTheLocalReport) {
  const int local = report();
  const int sl = stay(local, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", "101", QDate(2017, 9, 1), QDate(2017, 9, 8));
  rows.addRecord(sl, {{"KOD_MES", "14001"}, {"VMP_MET", 12}, {"OCNCOST", 700}, {"ONECH_COST", 0}});
  RunContext& ctx = start(true, {local});
  RunState& st = ctx.st;
  st.SavedLocalRepn = local;
  st.DataPresent = false;
  st.XmlPackagesFound = true;
  QSqlQuery mark(ctx.db);
  ASSERT_TRUE(mark.exec(QStringLiteral("update reports set who_prin='MARK'")));
  RunPricingPass(ctx, kInogPopulation);
  CompareWithInstitutionSums(ctx, kInogPopulation);

  EXPECT_DOUBLE_EQ(reportValue("summ", local).toDouble(), 700);
  EXPECT_EQ(st.LpuAmountInog, Money());
  EXPECT_EQ(st.ComputedAmountInog, Money());
  EXPECT_EQ(st.ComputedBedDaysInog, 0);
  EXPECT_FALSE(h.op.progressTexts.contains("Расчет стоимости лечения (иног.)..."));
  expectLines(actLines(), {"Обнаружена разница в сумме по ошибкам и в расчитанной сумме по иногороднему населению: 0"});
  // Nothing was committed.
  ASSERT_TRUE(ctx.db.rollback());
  EXPECT_TRUE(reportValue("who_prin", local).isNull());
}

// The group rules' services of the report month are read ahead on a connection of their own:
// what the run wrote and did not commit yet (here an operation that decides the group) is
// committed first, so that they see it.
TEST_F(PricingPassTest, ServicesReadAheadSeeWhatTheRunWroteBefore) {
  const QDate from(2015, 1, 1);
  tariffs.mes(QString::fromLatin1(CaseRows::kMes), 10, from);
  tariffs.ksgGroup({.ksg = 11, .mkb = "I10", .uslug = "A16.12.001", .ts = 1, .beg = from});
  tariffs.ksg({.ksg = 11, .ts = 1, .oplat = 1, .beg = from});
  tariffs.ksgCost(11, 1, 30000, 30000, 30000, 30000, from);
  const int repn = report({{"OPLAT", 1}, {"TIP_STAC", 1}});
  const int s = stay(repn, "АНДРЕЕВ", "АНДРЕЙ", "АНДРЕЕВИЧ", "201", QDate(2017, 9, 4), QDate(2017, 9, 12));
  const int r = rows.addRecord(s, {{"STAC_DIAG", "I10"}, {"STARTD", QDate(2017, 9, 4)}, {"FINISH", QDate(2017, 9, 12)}});
  RunContext& ctx = start(true, {repn});
  ctx.st.CurOplat = 1;
  rows.addOperation(s, {{"NOM_MTL", 1}, {"USLUG", "A16.12.001"}, {"DATE_OPER", QDate(2017, 9, 5)}});
  RunPricingPass(ctx, kLocalPopulation);
  EXPECT_EQ(mtl("ksg_id", r).toInt(), 11);
  EXPECT_GT(mtl("ocncost", r).toDouble(), 0);
  EXPECT_TRUE(h.op.messages.empty());
}

// A report's totals add its records' costs in the order of their ids, wherever the records were
// stored: here the last id is stored first, and adding in stored order would give 0.5.
TEST_F(PricingPassTest, ReportTotalsAddTheRecordsInIdOrder) {
  const int local = report();
  const int sl = stay(local, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", "101", QDate(2017, 9, 1), QDate(2017, 9, 8));
  const int base = 900000;
  for (const auto& [id, cost] : {std::pair{base + 3, -1e16}, {base + 1, 1e16}, {base + 2, 0.5}})
    rows.addRecord(sl, {{"ID", id}, {"KOD_MES", "14001"}, {"VMP_MET", 12}, {"OCNCOST", cost}, {"ONECH_COST", 0}});
  RunContext& ctx = start(true, {local});
  RunState& st = ctx.st;
  st.SavedLocalRepn = local;
  st.DataPresent = false;
  st.XmlPackagesFound = true;
  RunPricingPass(ctx, kInogPopulation);

  // (1e16 + 0.5) - 1e16: the half is lost to the first sum.
  EXPECT_EQ(reportValue("summ", local).toDouble(), 0.0);
  EXPECT_EQ(reportValue("sum_dbf", local).toDouble(), 0.0);
}

TEST_F(PricingPassTest, LocalPassWithoutDataDoesNothing) {
  const int repn = report();
  RunContext& ctx = start(true, {repn});
  ctx.st.DataPresent = false;
  RunPricingPass(ctx, kLocalPopulation);
  CompareWithInstitutionSums(ctx, kLocalPopulation);
  EXPECT_EQ(ctx.st.SavedLocalRepn, 0);
  expectLines(actLines(), {});
}

namespace {

// Group rules stand-in: one segment per record at the record's own amount, a class per letter
// of the diagnosis; the stay closes when the next one begins or at the end of data.
class StandInGroupPricing : public Pricing {
 public:
  using Pricing::Pricing;
  int calls = 0;

 protected:
  void PriceKsgCase(const PricingContext& ctx, const PricingCursorRow& row, int rulesYear) override {
    ++calls;
    if (row.ID_ILL != st.CurrentCaseId && st.StayOpen) CloseStay2017(ctx);
    if (row.ID_ILL != st.CurrentCaseId) {
      st.StayClassList.clear();
      st.CurrentCaseId = row.ID_ILL;
      st.StayOpen = true;
      st.StayRuleYear = rulesYear;
    }
    rGRP s;
    s.MtlId = row.ID;
    s.Ksg = 100;
    s.Cost = s.BaseCost = Money::fromDouble(row.COST_SF);
    s.CostSf = RoundToKopecks(row.COST_SF);
    s.Kd = st.RowBedDays;
    s.PrOms = row.PR_OMS;
    s.Level = 1;
    s.Comment = QStringLiteral("MKBG_0||stand-in");
    st.StayClassList.push_back(rLMKB{row.STAC_DIAG.left(1), {s}});
    st.Row.KSG_ID = 100;
    if (row.STAC_DIAG == QLatin1String("J18.9")) message(QStringLiteral("Пневмония: ") + row.FAMILY);
    if (row.STAC_DIAG == QLatin1String("Z00")) ZeroPriceRows.push_back({row.ID, zero_reason::kNoLicence});
  }
};

}  // namespace

class GroupRulesPassTest : public PricingPassTest {
 protected:
  void SetUp() override {
    tariffs.mes(QString::fromLatin1(CaseRows::kMes), 10, QDate(2010, 1, 1));
    repn = report({{"OPLAT", 1}});
    const int a = stay(repn, "АНДРЕЕВ", "АНДРЕЙ", "АНДРЕЕВИЧ", "201", QDate(2017, 9, 1), QDate(2017, 9, 5));
    a1 = rows.addRecord(a, {{"STAC_DIAG", "I10"}, {"COST_SF", 100}});
    a2 = rows.addRecord(a, {{"STAC_DIAG", "J18.9"}, {"COST_SF", 666.66}});
    const int b = stay(repn, "СМИРНОВ", "СЕРГЕЙ", "СЕРГЕЕВИЧ", "202", QDate(2017, 9, 6), QDate(2017, 9, 10));
    b1 = rows.addRecord(b, {{"COST_SF", 200}});
    const int c = stay(repn, "ТИТОВ", "ТИТ", "ТИТОВИЧ", "203", QDate(2017, 9, 11), QDate(2017, 9, 20));
    c1 = rows.addRecord(c, {{"COST_SF", 300}});
  }

  RunContext& startGroupRun() {
    RunContext& ctx = start(true, {repn});
    ctx.st.CurOplat = 1;
    return ctx;
  }

  // The last stay is closed by the end-of-data call.
  void expectAllPricedByTheEndOfDataCall() {
    RunContext& ctx = startGroupRun();
    StandInGroupPricing pricing(ctx.tx, ctx.op, calendar);
    RunPricingPass(ctx, kLocalPopulation, pricing);
    EXPECT_EQ(pricing.calls, 4);
    for (const auto& [id, cost] : {std::pair{a1, 100.0}, {a2, 666.66}, {b1, 200.0}, {c1, 300.0}})
      EXPECT_DOUBLE_EQ(mtl("ocncost", id).toDouble(), cost) << id;
    EXPECT_EQ(ctx.st.PricedCostTotal, Money::fromKopecks(126666));
    EXPECT_EQ(h.op.lastPercent, 100);
    ASSERT_EQ(h.op.messages.size(), 1u);
    EXPECT_EQ(h.op.messages[0].text.toStdString(), "Пневмония: АНДРЕЕВ");
  }

  // Writing a record's cost of 666.66 fails with "price refused".
  void refusePriceOf66666() {
    h.fund.exec(QStringLiteral(
        "CREATE EXCEPTION E_PRICE_REFUSED 'price refused';\n"
        "SET TERM ^ ;\n"
        "CREATE TRIGGER MTL_REFUSE_PRICE FOR MTL BEFORE UPDATE AS\n"
        "BEGIN\n"
        "  IF (NEW.OCNCOST = 666.66) THEN EXCEPTION E_PRICE_REFUSED;\n"
        "END^\n"
        "SET TERM ; ^\n"));
  }

  // A write fails: the pricing ends where it would in turn, undoing the failing call whole.
  void expectTheFailingCallUndoneWhole() {
    // Writing the second record of the first stay fails: the stay is closed half-way when the
    // next stay begins.
    refusePriceOf66666();
    RunContext& ctx = startGroupRun();
    ctx.st.InvoiceSum = Money::fromKopecks(126666);
    StandInGroupPricing pricing(ctx.tx, ctx.op, calendar);
    RunPricingPass(ctx, kLocalPopulation, pricing);
    CompareWithInstitutionSums(ctx, kLocalPopulation);
    EXPECT_TRUE(ctx.st.PricingFailed);  // the sum verdict will not agree

    // The pricing's own message once, then the error's, once the rows the pass wrote are let go.
    ctx.tx.commit();
    ASSERT_EQ(h.op.messages.size(), 2u);
    EXPECT_EQ(h.op.messages[0].text.toStdString(), "Пневмония: АНДРЕЕВ");
    const QString message = h.op.messages[1].text;
    EXPECT_TRUE(message.startsWith("Ошибка при расчёте - СМИРНОВ\n")) << message.toStdString();
    EXPECT_TRUE(message.contains("price refused")) << message.toStdString();
    EXPECT_TRUE(message.endsWith("order by s.out_stac, s.id_ill,m.nom_mtl")) << message.toStdString();
    EXPECT_TRUE(h.op.messages[1].caption.isEmpty());
    // Nothing of the failing call stays: the first record of the half-closed stay is unpriced
    // again, and nothing after it is written (calls kept back may have been priced after it).
    for (int id : {a1, a2, b1, c1}) EXPECT_TRUE(mtl("ocncost", id).isNull()) << id;
    EXPECT_GE(pricing.calls, 3);

    // The pass goes on with the totals of what was priced, and the act says where it stopped.
    const QStringList lines = actLines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Расчет стоимости лечения (мест.) прерван ошибкой на ист.бол. 202 (СМИРНОВ): "))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1].toStdString(),
              "Записи, не рассчитанные до ошибки, сохранили загруженные значения; суммы ниже учитывают только "
              "рассчитанные записи.");
    EXPECT_EQ(lines[2].toStdString(),
              "Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: 1266.66");
    EXPECT_EQ(ctx.st.PricedCostTotal, Money());
    EXPECT_DOUBLE_EQ(reportValue("sum_dbf", repn).toDouble(), 0);
    // The run's transaction is still usable.
    QSqlQuery q(ctx.db);
    EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from mtl"))) << q.lastError().text().toStdString();
  }

  int repn = 0, a1 = 0, a2 = 0, b1 = 0, c1 = 0;
  HolidayCalendar calendar;
};

TEST_F(GroupRulesPassTest, LastStayIsClosedByTheEndOfDataCall) { expectAllPricedByTheEndOfDataCall(); }

TEST_F(GroupRulesPassTest, AnErrorEndsThePricingAndUndoesTheFailingCallWhole) {
  expectTheFailingCallUndoneWhole();
}

// Many calls, their writes kept back and run together: a write failing in the middle of a group
// ends the pricing at its own call, as when each call ran at its end: the calls before it stay
// written, nothing after it is, the act and the message name its record, and the zero-priced
// records of the calls after it are not listed.
TEST_F(GroupRulesPassTest, AFailingCallAmongManyKeptBackIsTheOneReported) {
  const int many = report({{"OPLAT", 1}});
  std::vector<int> records;
  for (int k = 0; k < 90; ++k) {
    const QString n = QString::number(k);
    const int s = stay(many, QStringLiteral("ФАМ") + n, QStringLiteral("ИМЯ"), QStringLiteral("ОТЧ"),
                       QString::number(300 + k), QDate(2017, 9, 1), QDate(2017, 9, 2));
    records.push_back(rows.addRecord(s, {{"STAC_DIAG", k % 10 == 3 ? "Z00" : "I10"},
                                         {"COST_SF", k == 50 ? 666.66 : 100 + k}}));
  }
  refusePriceOf66666();
  RunContext& ctx = start(true, {many});
  ctx.st.CurOplat = 1;
  StandInGroupPricing pricing(ctx.tx, ctx.op, calendar);
  RunPricingPass(ctx, kLocalPopulation, pricing);
  EXPECT_TRUE(ctx.st.PricingFailed);

  // Stay 50 is closed by the call of stay 51's record: that call fails.
  for (int k = 0; k < 90; ++k)
    EXPECT_EQ(mtl("ocncost", records[size_t(k)]).isNull(), k >= 50) << k;
  EXPECT_TRUE(h.op.messages.empty());  // shown once the rows the pass wrote are let go
  ctx.tx.commit();
  ASSERT_EQ(h.op.messages.size(), 1u);
  EXPECT_TRUE(h.op.messages[0].text.startsWith("Ошибка при расчёте - ФАМ51\n")) << h.op.messages[0].text.toStdString();
  EXPECT_TRUE(h.op.messages[0].text.contains("price refused"));
  const QStringList lines = actLines();
  ASSERT_GE(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith("Расчет стоимости лечения (мест.) прерван ошибкой на ист.бол. 351 (ФАМ51): "))
      << lines[0].toStdString();
  std::vector<int> zero;
  for (const rNull& z : ctx.st.ZeroPriceRows) zero.push_back(z.MtlId);
  EXPECT_EQ(zero, (std::vector<int>{records[3], records[13], records[23], records[33], records[43]}));
}
