/*
 * Tests the budget error rules and the error act that is built from them. The rule tests start
 * from CleanRow, change a few fields, and run ApplyBudgetRules through Apply for one pass. Each
 * then compares the joined finding text and the kind flag it sets. The act tests load a report
 * folder through a harness in the order RegisterReport, LoadStays, then change the mtl and stacion
 * tables with SQL, then RunChecks, and close the act before reading its lines. Open, Line, More
 * and Close rebuild the fixed-width table layout the act must hold, and queries afterwards check
 * which stays were deleted.
 */
#include "budget/BudgetChecks.h"
#include "budget/BudgetSupport.h"
#include "common/ConversionError.h"

#include <gtest/gtest.h>

using fixtures::ReportFolder;
using fixtures::Stay;
using fixtures::Treatment;
using budget::Pad;
using budget::PadRight;

namespace {

// A row without findings: budget record of standard 5351001 for round-the-clock care.
BudgetCheckRow CleanRow() {
  BudgetCheckRow r;
  r.FAMILY = "ИВАНОВ";
  r.NAME = "ИВАН";
  r.FATHER = "ИВАНОВИЧ";
  r.ID_ILL = 1;
  // Each flag is set to "0" rather than left empty because the rules compare flags with "0" (see
  // the licence test below). A case then sets one flag to "1" and expects only that flag's
  // finding.
  for (QString* f : {&r.OSH1, &r.OSH2, &r.OSH3, &r.OSH4, &r.OSH5, &r.OSH6, &r.OSH7, &r.OSH8, &r.OSH10, &r.OSH11,
                     &r.OSH12, &r.OSH13, &r.OSH14, &r.OSH15, &r.OSH16, &r.OSH17, &r.OSH18, &r.OSH19, &r.OSH22_3,
                     &r.OSH23_3, &r.OSH24_3, &r.OSH27, &r.OSH32, &r.OSH33, &r.OSH34, &r.OSH35, &r.OSH36, &r.OSH37,
                     &r.OSH38, &r.OSH39, &r.OSH40})
    *f = "0";
  r.KOL = 1;
  r.RAION = "ЦЕНТР";
  // The main-disease entry carries standard 5351001 and diagnosis F20.0, and the expected texts
  // quote both, as in "(5351001, F20.0)".
  r.main = {"F20-F29", "1", "+", "+", "+", 5351001, "F20.0"};
  // The stay ends on the same day as the record (12.03), and the record starts on 03.03, before it
  // ends. Moving STARTD to 13.03, as one case does, produces the end-before-start finding.
  r.DOUT_STAC = QDate(2014, 3, 12);
  // A birth year beginning with 19 passes the birth-date rule; 1885 and an invalid QDate both fail
  // it.
  r.DR = QDate(1980, 5, 17);
  r.STARTD = QDate(2014, 3, 3);
  r.FINISH = QDate(2014, 3, 12);
  // With OPLAT 2 an empty RAION is reported (see the rule-order case). With OPLAT 1 the same empty
  // RAION gives no finding, and only the OSH36 text remains.
  r.OPLAT = 2;
  r.N_MTL = 1;
  r.NOMIB = "101";
  return r;
}

// Only the hospital type and the licence-duplicate flag are set; every other context field keeps
// its default. The defaults are the Blocking pass and hospital type 1.
BudgetRuleResult Apply(const BudgetCheckRow& r, BudgetCheckPass pass = BudgetCheckPass::Blocking, int type = 1,
                       bool licenceDuplicates = false) {
  BudgetRuleContext c;
  c.hospitalType = type;
  c.licenceDuplicatesFound = licenceDuplicates;
  return ApplyBudgetRules(r, pass, c);
}

// The two records touch on 08.03: the first ends on the day the second starts. The comment in the
// leaves test gives them as 03.03-08.03 and 08.03-12.03.
Stay TwoRecords(const QString& family, const QString& nomib) {
  Stay s = BudgetStay();
  s.family = family;
  s.nomib = nomib;
  Treatment a = BudgetRecord(), b = BudgetRecord();
  a.end = QDate(2014, 3, 8);
  b.start = QDate(2014, 3, 8);
  s.treatments = {a, b};
  return s;
}

Stay One(const QString& family, const QString& nomib) {
  Stay s = BudgetStay();
  s.family = family;
  s.nomib = nomib;
  return s;
}

// Header row of the findings table: 1 + 15 + 1 + 20 + 1 + 10 + 1 + 65 + 1 = 115 characters, the
// width of the dashed rules around it.
const QString kHead = "|       Ист.бол.|             Фамилия|     Сумма|Ошибка:" + QString(58, ' ') + "|";

// One findings row: history number, surname and amount go through Pad, and the finding text
// through PadRight into 65 characters. With the five bars the row totals 115.
QString Line(const QString& nomib, const QString& family, const QString& amount, const QString& text) {
  return "|" + Pad(nomib, 15) + "|" + Pad(family, 20) + "|" + Pad(amount, 10) + "|" + PadRight(text, 65) + "|";
}
// Continuation row with the first three columns blank. It is used for the next-record marker and
// for finding text that runs past 65 characters.
QString More(const QString& text) { return "|" + QString(15, ' ') + "|" + QString(20, ' ') + "|" + QString(10, ' ') + "|" + PadRight(text, 65) + "|"; }
// Closing rows of a table. The label is padded to 36 = 15 + 1 + 20, so the sum falls under the
// amount column. The last rule is 49 = 1 + 36 + 1 + 10 + 1 wide, ending after the sum column.
QStringList Close(const QString& sum) {
  return {QString(115, '-'), "|" + Pad("ИТОГО СУММА ", 36) + "|" + Pad(sum, 10) + "|", QString(49, '-')};
}
// Opening rows of a table: title, rule, header, rule.
QStringList Open(const QString& title) { return {title, QString(115, '-'), kHead, QString(115, '-')}; }

}  // namespace

// A clean row must give empty text and none of the three kind flags in every pass.
TEST(BudgetRules, CleanRowHasNoFinding) {
  for (auto pass : {BudgetCheckPass::Blocking, BudgetCheckPass::Acceptable, BudgetCheckPass::Formation}) {
    const BudgetRuleResult r = Apply(CleanRow(), pass);
    EXPECT_TRUE(r.text.isEmpty()) << r.text.toStdString();
    EXPECT_FALSE(r.blocking || r.acceptable || r.formation);
  }
}

// Each case starts from CleanRow, applies its change, runs the given pass and hospital type, and
// checks the exact joined text and the blocking flag.
TEST(BudgetRules, TextsAndKinds) {
  struct Case {
    const char* what;
    std::function<void(BudgetCheckRow&)> change;
    BudgetCheckPass pass;
    int type;
    QString text;
    bool blocking;
  };
  const auto P = BudgetCheckPass::Blocking;
  const auto A = BudgetCheckPass::Acceptable;
  // Notable cases: an accompanying standard with a blank diagnosis is not judged, and the
  // missing-document finding appears only in the Acceptable pass yet sets blocking. Leave errors
  // ERR3 and ERR9 are joined without a separator. The rule-order case shows findings concatenated
  // in rule order, and an Acceptable pass still carrying a finding that sets blocking.
  const Case cases[] = {
      {"round-the-clock standard in a day hospital", [](auto&) {}, P, 2, "Несоот.кода МЭСа типу стац.(5351001)", true},
      {"standard 0 is exempt", [](auto& r) { r.main.code = 0; r.OSH2 = "1"; r.main.NOZOLOG = ""; }, P, 2, "", false},
      {"standard field flag", [](auto& r) { r.OSH2 = "1"; }, P, 1, "Невозм.зн.поля STAN_OBSL.", true},
      {"no standard of the code", [](auto& r) { r.main.NOZOLOG = ""; }, P, 1, "Несущ.МЭС.по осн.заб.(5351001).", true},
      {"diagnosis outside the standard", [](auto& r) { r.main.diagnosis = " I10 "; }, P, 1,
       "Несоот.диаг.МЭСу по осн.заб.(5351001, I10).", true},
      {"age of the standard", [](auto& r) { r.main.VOZ = "2"; }, A, 1, "Несоот.возр.МЭСу по осн.заб.(5351001, F20.0).",
       false},
      {"level of a regional standard", [](auto& r) { r.main.UR_K = "-"; }, A, 1,
       "Несоот.ур.проф.койки МЭСу по осн.заб.(5351001).", false},
      {"level is not judged without a licence", [](auto& r) { r.main.UR_K = "-"; r.OSH32 = "1"; }, A, 1, "Отс.лиц.", true},
      {"accompanying standard", [](auto& r) { r.acc[1] = {"", "1", "+", "+", "+", 4401001, "A01.0"}; }, P, 1,
       "Несущ.МЭС.по соп.заб.№2(4401001).", true},
      {"accompanying standard without diagnosis is not judged",
       [](auto& r) { r.acc[1] = {"", "1", "+", "+", "+", 4401001, " "}; }, P, 1, "", false},
      {"birth in 1885", [](auto& r) { r.DR = QDate(1885, 1, 1); }, P, 1,
       "Не введена или не корректная дата рождения.Год рожд.долж.нач.на 19 или 20.", true},
      {"no birth date", [](auto& r) { r.DR = QDate(); }, P, 1,
       "Не введена или не корректная дата рождения.Год рожд.долж.нач.на 19 или 20.", true},
      {"discharge in 1999", [](auto& r) { r.DOUT_STAC = QDate(1999, 12, 31); }, P, 1,
       "Год даты вып.из стац.дол.быть текущ.или предыд.", true},
      {"surname ending in a point", [](auto& r) { r.FAMILY = "Ив."; }, A, 1, "В фамилии бол.есть недоп.символы(.).", false},
      {"one-letter patronymic", [](auto& r) { r.FATHER = " Б "; }, A, 1, "Отчество не может состоять из одного символа(Б).",
       false},
      {"empty patronymic", [](auto& r) { r.FATHER = ""; }, A, 1, "", false},
      {"no document: acceptable pass only", [](auto& r) { r.OSH27 = "1"; }, A, 1, "Не зап.ни один док.", true},
      {"no document in the blocking pass", [](auto& r) { r.OSH27 = "1"; }, P, 1, "", false},
      {"dates of a record", [](auto& r) { r.STARTD = QDate(2014, 3, 13); }, P, 1,
       "Дата окончания лечения по МТЛ меньше даты начала лечения.", true},
      {"leave errors in the blocking pass", [](auto& r) { r.ERR3 = 1; r.ERR9 = 1; }, P, 1,
       "Отсут.дата нач.леч.отпускаНесоот.нозол. и возр.по осн.заб.по бюд.", true},
      {"leave errors not in the acceptable pass", [](auto& r) { r.ERR3 = 1; }, A, 1, "", false},
      {"other payment kind: group B only", [](auto& r) { r.OPLAT = 1; r.RAION = ""; r.OSH36 = "1"; }, P, 1,
       "Несоот.дат по стац.карте и МТЛ.", true},
      {"rule order", [](auto& r) { r.RAION = ""; r.OSH11 = "1"; r.FATHER = "Б"; }, A, 1,
       "Отс.проф.в МТЛ.Не зап.поле RAION.Отчество не может состоять из одного символа(Б).", true},
  };
  for (const Case& c : cases) {
    BudgetCheckRow row = CleanRow();
    c.change(row);
    const BudgetRuleResult r = Apply(row, c.pass, c.type);
    EXPECT_EQ(r.text.toStdString(), c.text.toStdString()) << c.what;
    EXPECT_EQ(r.blocking, c.blocking) << c.what;
  }
}

// With OSH32 "1" and level "-", the row gives the missing-licence text when no licence duplicates
// were found. With duplicates that text is silenced, and the level finding does not return either,
// so the text is empty.
TEST(BudgetRules, LicenceDoublesSilenceTheMissingLicenceOnly) {
  BudgetCheckRow row = CleanRow();
  row.OSH32 = "1";
  row.main.UR_K = "-";
  EXPECT_EQ(Apply(row, BudgetCheckPass::Acceptable, 1, true).text, "");  // rules 26-28 test OSH32 for "0"
  EXPECT_EQ(Apply(row, BudgetCheckPass::Acceptable, 1, false).text, "Отс.лиц.");
}

// All three flags are set, and a services-kind stay that has a services record excuses every one
// of their findings. Without that record, one finding comes back.
TEST(BudgetRules, ServicesExcuseTheirRules) {
  BudgetCheckRow row = CleanRow();
  row.OSH36 = "1";
  row.OSH38 = "1";
  row.OSH34 = "1";
  BudgetRuleContext c;
  c.servicesKindStay = true;
  c.stayHasServicesRecord = true;
  EXPECT_EQ(ApplyBudgetRules(row, BudgetCheckPass::Blocking, c).text, "");
  c.stayHasServicesRecord = false;
  EXPECT_EQ(ApplyBudgetRules(row, BudgetCheckPass::Blocking, c).text, "Несоот.рез.леч.по стац.карте и посл.МТЛ.");
}

// In the Formation pass the OSH1 text comes first and hides the OSH37 text until OSH1 is cleared.
// The OSH11 flag gives nothing here, and only the formation flag is set.
TEST(BudgetRules, FormationRules) {
  BudgetCheckRow row = CleanRow();
  row.OSH1 = "1";
  row.OSH37 = "1";
  row.OSH11 = "1";
  const BudgetRuleResult r = Apply(row, BudgetCheckPass::Formation);
  EXPECT_EQ(r.text, "Невозм.ном.МТЛ.");
  EXPECT_TRUE(r.formation);
  EXPECT_FALSE(r.blocking || r.acceptable);
  row.OSH1 = "0";
  EXPECT_EQ(Apply(row, BudgetCheckPass::Formation).text, "Наруш.нумер.МТЛов.");
}

// The years 2000 to 2099 are accepted, while 1999, 2100 and earlier centuries are rejected. An
// empty string cannot be converted and throws ConversionError.
TEST(BudgetRules, DischargeYear) {
  for (int year : {2000, 2009, 2010, 2011, 2014, 2099}) {
    EXPECT_TRUE(DischargeYearValid(QDate(year, 6, 1).toString("dd.MM.yyyy"))) << year;
  }
  for (int year : {1999, 1910, 2100, 1820}) EXPECT_FALSE(DischargeYearValid(QDate(year, 6, 1).toString("dd.MM.yyyy"))) << year;
  EXPECT_THROW(DischargeYearValid(""), ConversionError);
}

// Eight stays cover the three tables. Four get findings that block, one gets a one-letter name,
// and one has its record renumbered. Two are changed in ways that produce no row in any table.
TEST(BudgetChecks, ThreeTablesAndTheDeletedStays) {
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  Stay zaytsev = One("ЗАЙЦЕВ", "106");
  zaytsev.name = "Я";
  zaytsev.set["D_SERIA"] = QVariant();
  zaytsev.set["D_NOMBER"] = QVariant();
  zaytsev.set["NUMBER"] = QVariant();
  Stay volkov = One("ВОЛКОВ", "107");
  volkov.treatments[0].oplat = 1;
  volkov.treatments[0].profile = 41;
  Stay orlov = One("ОРЛОВ", "104");
  orlov.name = "А";
  Stay zhukov = One("ЖУКОВ", "105");
  zhukov.father = "Б";
  ReportFolder folder({TwoRecords("ПЕТРОВ", "101"), TwoRecords("СИДОРОВ", "102"), TwoRecords("КУЗНЕЦОВ", "103"), orlov,
                       zhukov, zaytsev, volkov, One("ЛЕБЕДЕВ", "108")},
                      BudgetOptions());
  auto run = t.phaseRun(folder.path());
  run->RegisterReport();
  run->LoadStays();
  // Changes one record of a stay found by surname. Each surname appears once in this folder, so
  // the subquery yields a single id_ill.
  const auto setMtl = [&](const QString& family, int nom, const QString& set) {
    t.exec("update mtl set " + set + " where nom_mtl=" + QString::number(nom) +
           " and id_ill=(select id_ill from stacion where family='" + family + "')");
  };
  setMtl("ПЕТРОВ", 2, "profile=0");
  setMtl("СИДОРОВ", 1, "profile=0");
  // The second record of this stay loses its diagnosis. It is reported under a "next record"
  // continuation row, and the standard finding quotes the empty diagnosis as "(5351001, )".
  setMtl("СИДОРОВ", 2, "stac_diag=''");
  setMtl("КУЗНЕЦОВ", 1, "profile=0");
  setMtl("ЖУКОВ", 1, "profile=0");
  setMtl("ВОЛКОВ", 1, "profile=0");
  // Renumbering record 1 as 5 breaks the numbering, which gives the formation-table finding.
  setMtl("ЛЕБЕДЕВ", 1, "nom_mtl=5");
  // The act must already be open before RunChecks writes to it.
  const int actStart = t.h.ctx().act.isOpen() ? 0 : -1;
  ASSERT_EQ(actStart, 0);
  run->RunChecks();
  run->act.close();

  // No register was written, so the amount columns are blank and each table total is "0".
  QStringList expected = Open("Обнаружены ошибки, по которым прием реестра пролеченных больных не возможен:");
  expected << Line("101", "ПЕТРОВ", "", "Отс.проф.в МТЛ.") << Line("102", "СИДОРОВ", "", "Отс.проф.в МТЛ.")
           << More("Следующий МТЛ:") << More("Отс.диаг.в МТЛ.Несоот.диаг.МЭСу по осн.заб.(5351001, ).")
           << Line("103", "КУЗНЕЦОВ", "", "Отс.проф.в МТЛ.")
           << Line("105", "ЖУКОВ", "", "Отс.проф.в МТЛ.Отчество не может состоять из одного символа(Б).") << Close("0");
  expected << Open("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных:")
           << Line("104", "ОРЛОВ", "", "Имя не может состоять из одного символа(А).") << Close("0");
  expected << Open("Обнаружены ошибки, допущенные при формировании базы пролеченных больных по программе \"Кельмар\":")
           << Line("108", "ЛЕБЕДЕВ", "", "Наруш.нумер.МТЛов.") << Close("0");
  ExpectLines(t.actLines().mid(BudgetHeader().size()), expected);

  // the blocked stays are gone with all their records, the others stay
  EXPECT_EQ(t.scalar("select count(*) from stacion").toInt(), 4);
  EXPECT_EQ(t.scalar("select count(*) from stacion where family in ('ПЕТРОВ','СИДОРОВ','КУЗНЕЦОВ','ЖУКОВ')").toInt(), 0);
  EXPECT_EQ(t.scalar("select count(*) from mtl m where not exists (select 1 from stacion s where s.id_ill=m.id_ill)").toInt(), 0);
  EXPECT_FALSE(run->b.BudgetReportAcceptable);
  // After the first check's progress text only the acceptable-check text follows; the formation
  // check posts none of its own.
  EXPECT_EQ(t.h.op.progressTexts.mid(t.h.op.progressTexts.indexOf("Проверка ошибок...")),
            QStringList({"Проверка ошибок...", "Проверка допустимых ошибок..."}));
}

// The register has a continuation row with an empty history number and a total row. The blocked
// stay's amount is 900.5, which equals both 400 + 500.5 and the total row. A stay absent from the
// register gets a blank amount.
TEST(BudgetChecks, RegisterAmountsWhenReceiving) {
  BudgetHarness t;
  Stay orlov = One("ОРЛОВ", "104");
  orlov.name = "А";
  Stay egorov = One("ЕГОРОВ", "109");
  egorov.name = "Е";
  ReportFolder folder({TwoRecords("ПЕТРОВ", "101"), orlov, egorov}, BudgetOptions());
  WriteRegister(folder.path(), 1,
                {{"101", "ПЕТРОВ И.И.", "17.05.1980", "400"},
                 {"", "", "", "500.5"},
                 {"ИТОГО", "ПЕТРОВ И.И.", "17.05.1980", "900.5"},
                 {"104", "ОРЛОВ А.И.", "17.05.1980", "250.25"}});
  auto run = t.phaseRun(folder.path());
  run->RegisterReport();
  run->LoadStays();
  t.exec("update mtl set profile=0 where nom_mtl=2 and id_ill=(select id_ill from stacion where family='ПЕТРОВ')");
  run->RunChecks();
  run->act.close();
  QStringList expected = Open("Обнаружены ошибки, по которым прием реестра пролеченных больных не возможен:");
  expected << Line("101", "ПЕТРОВ", "900.5", "Отс.проф.в МТЛ.") << Close("900.5");
  expected << Open("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных:")
           << Line("104", "ОРЛОВ", "250.25", "Имя не может состоять из одного символа(А).")
           << Line("109", "ЕГОРОВ", "", "Имя не может состоять из одного символа(Е).") << Close("250.25");
  // With no formation findings the act writes one sentence instead of a table. It ends with the
  // grand total 900.5 + 250.25 = 1150.75.
  expected << "Ошибки, допущенные при формировании базы пролеченных больных по программе \"Кельмар\" не обнаружены."
           << "Всего по некорректным данным : 1150.75";
  ExpectLines(t.actLines().mid(BudgetHeader().size()), expected);
  EXPECT_DOUBLE_EQ(run->b.BudgetBlockingErrorSum, 900.5);
  EXPECT_DOUBLE_EQ(run->b.BudgetAcceptableErrorSum, 250.25);
}

// One record with many findings makes text longer than the 65-character column, so it is split
// over several rows.
TEST(BudgetChecks, LongTextsContinueOnFurtherLines) {
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  ReportFolder folder({One("ДОЛГИХ", "110")}, BudgetOptions());
  auto run = t.phaseRun(folder.path());
  run->RegisterReport();
  run->LoadStays();
  // eleven findings of one record: a text of 150 characters and more
  t.exec("update mtl set profile=0, stac_diag='', res_lechen=0, ishod_lece=0, intensiv=null");
  t.exec("update stacion set raion=''");
  run->RunChecks();
  run->act.close();
  const QString text = "Отс.проф.в МТЛ.Отс.диаг.в МТЛ.Отс.интен.тер.в МТЛ.Отс.рез.леч.в МТЛ.Отс.исх.леч.в МТЛ."
                       "Несоот.диаг.МЭСу по осн.заб.(5351001, ).Несоот.рез.леч.по стац.карте и посл.МТЛ."
                       "Несоот.исх.леч.по стац.карте и посл.МТЛ.Не зап.поле RAION.";
  const QStringList lines = t.actLines().mid(BudgetHeader().size());
  ASSERT_GE(lines.size(), 8);
  // The first row carries the stay's columns and the first 65 characters. Each later 65-character
  // chunk goes on a continuation row, and every row stays 115 wide.
  EXPECT_EQ(lines[4], Line("110", "ДОЛГИХ", "", text.left(65)));
  EXPECT_EQ(lines[5], More(text.mid(65, 65)));
  EXPECT_EQ(lines[6], More(text.mid(130, 65)));
  EXPECT_EQ(lines[7], More(text.mid(195)));
  for (int i = 4; i <= 7; ++i) EXPECT_EQ(lines[i].size(), 115);
}

TEST(BudgetChecks, OverlappingLeavesOfARecordBlockItsStay) {
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  // CROSS_OTPUSK judges the leaves of one record: overlapping ones block, touching ones do not
  Stay overlap = One("НАКЛАДКА", "201");
  // These two leaves overlap on 07.03-08.03.
  overlap.leaves = {{{"NACH", QDate(2014, 3, 5)}, {"KON", QDate(2014, 3, 8)}},
                    {{"NACH", QDate(2014, 3, 7)}, {"KON", QDate(2014, 3, 10)}}};
  Stay touching = One("СТЫК", "202");
  // These leaves only share 07.03, the end of one and the start of the next.
  touching.leaves = {{{"NACH", QDate(2014, 3, 5)}, {"KON", QDate(2014, 3, 7)}},
                     {{"NACH", QDate(2014, 3, 7)}, {"KON", QDate(2014, 3, 9)}}};
  Stay second = TwoRecords("ВТОРОЙ", "203");  // records 03.03-08.03 and 08.03-12.03
  // The leave of record 1 stands alone, while the two leaves of record 2 overlap on 09.03-10.03.
  second.leaves = {{{"NOM_MTL", 1}, {"NACH", QDate(2014, 3, 4)}, {"KON", QDate(2014, 3, 6)}},
                   {{"NOM_MTL", 2}, {"NACH", QDate(2014, 3, 8)}, {"KON", QDate(2014, 3, 10)}},
                   {{"NOM_MTL", 2}, {"NACH", QDate(2014, 3, 9)}, {"KON", QDate(2014, 3, 11)}}};
  ReportFolder folder({overlap, touching, second}, BudgetOptions());
  auto run = t.phaseRun(folder.path());
  run->RegisterReport();
  run->LoadStays();
  // 2 + 2 + 3 = 7 leave rows are loaded.
  EXPECT_EQ(t.scalar("select count(*) from otpusk").toInt(), 7);
  run->RunChecks();
  run->act.close();

  QStringList expected = Open("Обнаружены ошибки, по которым прием реестра пролеченных больных не возможен:");
  expected << Line("201", "НАКЛАДКА", "", "Перекрытие сроков леч.отпуска.")
           << Line("203", "ВТОРОЙ", "", "Перекрытие сроков леч.отпуска.") << Close("0");
  ExpectLines(t.actLines().mid(BudgetHeader().size(), expected.size()), expected);
  // Only the stay with touching leaves survives, with its single record.
  EXPECT_EQ(t.scalar("select list(family) from stacion").toString(), "СТЫК");
  EXPECT_EQ(t.scalar("select count(*) from mtl").toInt(), 1);
}

TEST(BudgetChecks, BlockingPassStoppedByAnAmountSaysWhereAndKeepsListedAndDeletedTogether) {
  BudgetHarness t;
  // Every stay gets a blocking finding, so the pass lists stays until an amount fails to convert.
  ReportFolder folder({One("СИДОРОВ", "102"), One("ПЕТРОВ", "101"), One("КУЗНЕЦОВ", "103")}, BudgetOptions());
  WriteRegister(folder.path(), 1,
                {{"102", "СИДОРОВ И.И.", "17.05.1980", "300"},
                 {"101", "ПЕТРОВ И.И.", "17.05.1980", "12,50"},
                 {"103", "КУЗНЕЦОВ И.И.", "17.05.1980", "5О"}});
  auto run = t.phaseRun(folder.path());
  run->RegisterReport();
  run->LoadStays();
  t.exec("update mtl set profile=0");
  run->RunChecks();
  run->act.close();

  // A decimal comma reads as the reception reads it; the line of a stay is written only after its
  // amount converted; the pass stops at КУЗНЕЦОВ, whose amount is not a number (a letter О), and
  // the act tells no total of a pass that stopped.
  QStringList expected = Open("Обнаружены ошибки, по которым прием реестра пролеченных больных не возможен:");
  // "12,50" is printed as written but adds 12.5, so the total is 300 + 12.5 = 312.5.
  expected << Line("102", "СИДОРОВ", "300", "Отс.проф.в МТЛ.") << Line("101", "ПЕТРОВ", "12,50", "Отс.проф.в МТЛ.")
           << Close("312.5")
           << "Проверка ошибок прервана ошибкой на ист.бол. 103 (КУЗНЕЦОВ): сумма \"5О\" в реестре пролеченных больных "
              "не читается как число"
           << "Эта и следующие записи не проверены на ошибки, по которым прием не возможен, и не удалены из базы."
           << "Ошибки, которые не влияют на прием реестра пролеченных больных не обнаружены."
           << "Ошибки, допущенные при формировании базы пролеченных больных по программе \"Кельмар\" не обнаружены."
           << "Всего по некорректным данным : не подсчитано: проверка ошибок прервана";
  ExpectLines(t.actLines().mid(BudgetHeader().size()), expected);
  // the listed stays are deleted, the stays from the stop on are kept as they are
  EXPECT_EQ(t.scalar("select list(family) from stacion").toString(), "КУЗНЕЦОВ");
  EXPECT_EQ(t.scalar("select count(*) from mtl").toInt(), 1);
  EXPECT_DOUBLE_EQ(run->b.BudgetBlockingErrorSum, 312.5);
  EXPECT_FALSE(run->b.BudgetReportAcceptable);
  EXPECT_TRUE(run->b.BudgetBlockingStopped);

  // a stop before anything was listed does not claim the report free of blocking errors, nor
  // its errors to sum to 0
  BudgetHarness u;
  ReportFolder first({One("ПЕТРОВ", "101")}, BudgetOptions());
  WriteRegister(first.path(), 1, {{"101", "ПЕТРОВ И.И.", "17.05.1980", "сто"}});
  auto again = u.phaseRun(first.path());
  again->RegisterReport();
  again->LoadStays();
  u.exec("update mtl set profile=0");
  again->RunChecks();
  again->act.close();
  const QStringList lines = u.actLines().mid(BudgetHeader().size());
  ASSERT_FALSE(lines.isEmpty());
  // With nothing listed before the stop, the act opens with the stop message and has no blocking
  // table or "none found" sentence.
  EXPECT_EQ(lines[0].toStdString(),
            "Проверка ошибок прервана ошибкой на ист.бол. 101 (ПЕТРОВ): сумма \"сто\" в реестре пролеченных больных не "
            "читается как число");
  EXPECT_FALSE(lines.contains("Ошибки, по которым прием реестра пролеченных больных не возможен не обнаружены."));
  EXPECT_EQ(lines.last().toStdString(), "Всего по некорректным данным : не подсчитано: проверка ошибок прервана");
  EXPECT_EQ(u.scalar("select count(*) from stacion").toInt(), 1);
}
