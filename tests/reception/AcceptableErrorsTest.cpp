// The acceptable errors: the rules on one check row (a table of cases over a clean row) and the act's
// tables a run writes from them. One file: both halves test the same rules, from a row and from a run.

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "fixtures/CaseRows.h"
#include "platform/workbook/Workbook.h"
#include "reception/AcceptableErrors.h"
#include "reception/CheckRules.h"
#include "reception/ErrorChecks.h"
#include "support/RunHarness.h"

using namespace reception;

namespace {

// A record without any finding.
CheckRow cleanRow() {
  // Every field is set so that no rule fires: each case of the Findings table changes only a few
  // fields, so the expected text is exactly what those changes cause, in the order the rules
  // append it.
  CheckRow r;
  r.FAMILY = "ИВАНОВ";
  r.NAME = "ИВАН";
  r.FATHER = "ИВАНОВИЧ";
  r.ID_ILL = 7;
  r.NOMMTL = 1;
  r.NOMIB = "101";
  r.DR = QDate(1980, 5, 15);
  // Admission and treatment dates are set equal, as are discharge and finish. The year checks
  // compare admission with the 2017 discharge: 2016 passes and 2015 blocks.
  r.DIN_STAC = r.STARTD = QDate(2017, 3, 6);
  r.DOUT_STAC = r.FINISH = QDate(2017, 3, 15);
  // Payment kind 1 runs every check; the budget cases switch to 2, which leaves only the last
  // checks.
  r.OPLAT = 1;
  r.KOL = 1;
  r.KOD_MES = "5011001";
  r.NOZOLOG = "I10-I15";
  r.VOZ = "1";
  // All three level-of-care marks are "+". A case sets one to "-" to raise the level finding,
  // which is acceptable, not blocking.
  r.UR_G = r.UR_R = r.UR_K = "+";
  r.STAC_DIAG = "I10";
  // The coded OSH fields hold "0" for no finding; a case sets one to "1" to raise the finding it
  // stands for.
  r.OSH32 = "0";
  r.OSH21_1 = r.OSH22_1 = r.OSH23_1 = r.OSH24_1 = "0";
  r.RAION = "ИВАНОВСКИЙ";
  r.COMP_NAME = "ВЕЛНОРМЕД";
  // A non-empty policy number. The out-of-region cases clear it or set it to "0" to raise the
  // missing-policy finding.
  r.NUMBER = "3755210812345678";
  return r;
}

// One row of the Findings table. The setup changes the clean row and the environment, and can set
// the flag passed as the second argument of AcceptableErrorRules. The text is the whole expected
// MekErrorText, and the two flags are the expected blocking and acceptable results.
struct RuleCase {
  const char* name;
  std::function<void(CheckRow&, AcceptableEnv&, bool& hasVidMtl1)> setup;
  QString text;
  bool error;
  bool warning;
};

}  // namespace

// The checks of the acceptable-error table, one finding (or a combination that matters) each:
// text, blocking (E) or acceptable (W), and the differences between the two populations.
TEST(AcceptableErrorRules, Findings) {
  // Expected for code 3011001 with one "-" level. The cases whose code has leading blanks expect
  // the same text, so the code appears in the text without its blanks, locally and out of region
  // alike.
  const QString level = "Несоот.ур.проф.койки МЭСу по осн.заб.(3011001).";
  const RuleCase cases[] = {
      {"clean", [](CheckRow&, AcceptableEnv&, bool&) {}, "", false, false},
      {"level of care only: acceptable",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         r.KOD_MES = "3011001";
         r.UR_R = "-";
       },
       level, false, true},
      {"level of care of a code with leading blanks",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         r.KOD_MES = "  3011001";
         r.UR_R = "-";
       },
       level, false, true},
      {"level of care of a code with leading blanks, out of region",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         e.Population = 1;
         r.KOD_MES = "  3011001";
         r.UR_R = "-";
       },
       level, false, true},
      {"level of care with the twelfth character",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         // A twelve-character code ending in 2, with the UR_G mark "-". The text shows the whole
         // code, and the finding stays acceptable.
         r.KOD_MES = "9" + QString(10, '0') + "2";
         r.UR_G = "-";
       },
       "Несоот.ур.проф.койки МЭСу по осн.заб.(900000000002).", false, true},
      {"level of care and no licence: the licence blocks, the level is not tested",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         r.KOD_MES = "3011001";
         r.UR_R = "-";
         // With OSH32 set, the text holds only the blocking licence finding: the level finding
         // that the row would otherwise raise is not produced.
         r.OSH32 = "1";
       },
       "Отс.лиц.", true, false},
      {"level of care not tested after duplicate licences",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         r.KOD_MES = "3011001";
         r.UR_R = "-";
         // LicenceDuplicatesFound alone is enough to suppress the level finding; nothing else is
         // reported.
         e.LicenceDuplicatesFound = true;
       },
       "", false, false},
      {"budget record: only the last checks run",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         // For payment kind 2, a bad surname, OSH39 and an empty district all go unreported. The
         // next case shows that the date order is still checked.
         r.OPLAT = 2;
         r.FAMILY = "ИВАНОВ_";
         r.OSH39 = "1";
         r.RAION = "";
       },
       "", false, false},
      {"budget record: treatment ends before it begins",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         r.OPLAT = 2;
         // Finish one day before start: a blocking finding even for a budget record.
         r.FINISH = r.STARTD.addDays(-1);
       },
       "Дата окончания лечения по МТЛ меньше даты начала лечения.", true, false},
      {"age group of the standard",
       [](CheckRow& r, AcceptableEnv&, bool&) { r.VOZ = "2"; },
       "Несоот.возр.МЭСу по осн.заб.(5011001, I10).", false, true},
      {"age group 3 of a long code fits every patient",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         // A sixteen-character code whose tenth character is 3. With age group "2" on the row, no
         // age finding is raised, unlike the seven-character code in the case before.
         r.KOD_MES = "501100100" + QString("3") + "000000";
         r.VOZ = "2";
       },
       "", false, false},
      {"standard missing for the main disease",
       [](CheckRow& r, AcceptableEnv&, bool&) { r.NOZOLOG = ""; },
       "Несущ.МЭС.по осн.заб.(5011001).", true, false},
      {"diagnosis outside the standard",
       [](CheckRow& r, AcceptableEnv&, bool&) { r.STAC_DIAG = "J18.9"; },
       "Несоот.диаг.МЭСу по осн.заб.(5011001, J18.9).", true, false},
      {"standard against the hospital type needs a standard code locally",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         r.KOD_MES = "";
         // With no standard code and a MES_ERR of type 1, local rows get nothing; the next case
         // shows the same row blocks out of region.
         r.MES_ERR = "1_5011001";
       },
       "", false, false},
      {"standard against the hospital type out of region",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         e.Population = 1;
         r.KOD_MES = "";
         r.MES_ERR = "1_5011001";
       },
       "Несоот.кода МЭС(5011001 типу стац.(1)", true, false},
      {"two accompanying standards",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         // Each list holds numbered "_N=value;" entries. Entry 1 has a "-" level, giving the level
         // text; entry 2 has an empty nosology, giving the missing-standard text. For accompanying
         // diseases both texts are only acceptable, though a missing standard for the main disease
         // blocks.
         r.ACCOMP = "_1=J18.9;_2=K35.8;";
         r.MES_ACC = "_1=5021001;_2=5031001;";
         r.ACC_NOZ = "_1=J18;_2=;";
         r.ACC_URK = "_1=-;_2=+;";
       },
       "Несоот.ур.проф.койки МЭСу по соп.заб.№1(5021001).Несущ.МЭС.по соп.заб.№2(5031001).", false, true},
      {"accompanying diagnosis outside its standard",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         r.ACCOMP = "_1=K35.8;";
         r.MES_ACC = "_1=5021001;";
         // The nosology J18 does not cover the diagnosis K35.8, and for an accompanying disease
         // this blocks.
         r.ACC_NOZ = "_1=J18;";
       },
       "Несоот.диаг.МЭСу по соп.заб.№1(5021001, K35.8).", true, false},
      {"coded fields, outcome and diagnoses",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         // Five flags yield four texts, joined in this fixed order with no separator added. The
         // order of concatenation is part of what the case checks.
         r.OSH2 = "1";
         r.OSH6 = "1";
         r.OSH21_4 = "1";
         r.OSH22_1 = "1";
         r.OSH22_2 = "1";
       },
       "Невозм.зн.поля STAN_OBSL.Невозм.зн.поля \"Исход лечения\".(Исход лечения \"продолжает лечение в "
       "отделении\" может заполняться только на на койках фтизиатрического, психиатрического и наркологического "
       "профиля)Несоот.нозол. и возр.по осн.заб.Несущ.шифр МКБ по соп.заб.№1.",
       true, false},
      {"intensive care",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         // Both intensive-care texts are acceptable and are joined directly, the first with no
         // closing full stop.
         r.OSH39 = "1";
         r.OSH40 = "1";
       },
       "Нет кода МЭС по реанимацииСрок интенсивной терапии > срока по МЭС интенсивной терапии", false, true},
      {"names",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         r.FAMILY = "ИВАНОВ_";
         // A one-letter first name and an underscore in the surname: two acceptable texts, surname
         // first.
         r.NAME = "И";
       },
       "В фамилии бол.есть недоп.символы(_).Имя не может состоять из одного символа(И).", false, true},
      {"district of a dBase report",
       [](CheckRow& r, AcceptableEnv&, bool&) { r.RAION = " "; },
       "Не зап.поле RAION.", true, false},
      {"district of a registry package",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         r.RAION = "";
         // An empty district is not reported when registry packages were found. The case before
         // shows that a district of one blank blocks for a dBase report.
         e.XmlPackagesFound = true;
       },
       "", false, false},
      {"birth in the 19th century",
       [](CheckRow& r, AcceptableEnv&, bool&) { r.DR = QDate(1899, 1, 1); },
       "Не введена или не корректная дата рождения.Год рожд.долж.нач.на 19 или 20.", true, false},
      {"admission two years before discharge",
       [](CheckRow& r, AcceptableEnv&, bool&) { r.DIN_STAC = QDate(2015, 12, 30); },
       "Год даты пост.в стац.дол.быть текущ.или предыд.", true, false},
      {"admission in the previous year",
       [](CheckRow& r, AcceptableEnv&, bool&) { r.DIN_STAC = QDate(2016, 12, 30); },
       "", false, false},
      {"policy of an uninsured patient",
       [](CheckRow& r, AcceptableEnv&, bool&) {
         r.COMP_NAME = "Не застрахованное население";
         // A series filled in for a patient whose company is the uninsured one: blocking.
         r.SERIA = "АБ";
       },
       "Запол.полис у не застр.бол.", true, false},
      {"repeated case in March",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         r.osh_povtor = 1;
         // MonthIndex 2 is March, where a repeated case blocks; the next case, with MonthIndex 0,
         // reports nothing.
         e.MonthIndex = 2;
       },
       "Повторно предъявленный случай не предъявлялся в прошлом месяце!", true, false},
      {"repeated case in January",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         r.osh_povtor = 1;
         e.MonthIndex = 0;
       },
       "", false, false},
      {"dates against the card, work mode 2",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         r.OSH36 = "1";
         // OSH36 under work mode 2 is silent locally; the next case shows the same row blocks out
         // of region.
         e.WhoDetail = 2;
       },
       "", false, false},
      {"dates against the card, work mode 2, out of region",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         r.OSH36 = "1";
         e.WhoDetail = 2;
         e.Population = 1;
       },
       "Несоот.дат по стац.карте и МТЛ.", true, false},
      {"records not adjacent, stay with a record of kind 1",
       [](CheckRow& r, AcceptableEnv&, bool& vid1) {
         r.OSH38 = "1";
         r.OSH34 = "1";
         // The third setup argument is the flag the rules receive as hasVidMtl1. Locally nothing
         // is reported here; the next case, out of region without OSH34, blocks.
         vid1 = true;
       },
       "", false, false},
      {"records not adjacent, out of region",
       [](CheckRow& r, AcceptableEnv& e, bool& vid1) {
         r.OSH38 = "1";
         vid1 = true;
         e.Population = 1;
       },
       "Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ.", true, false},
      {"personal data of an out-of-region patient",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         e.Population = 1;
         r.OSH25 = "1";
         // Three acceptable personal-data texts for an out-of-region patient, joined with the
         // spaces the texts themselves carry.
         r.MTRERR4 = "1";
         r.MTRERR10 = "1";
       },
       "Не зап.пасп. у иног.больн. У иногороднего больного не заполнен статус ребенка. У иногороднего больного "
       "дата начала действ.полиса превышает дату оконч.",
       false, true},
      {"policy missing out of region",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         e.Population = 1;
         // A policy number of "0" counts as missing, the same as an empty one.
         r.NUMBER = "0";
       },
       "Не запол.полис у застр.бол.", true, false},
      {"policy missing out of region, institution 29, infant",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         e.Population = 1;
         // For institution 29 the look-up below gives this stay an age of 1 month, and the missing
         // policy goes unreported. Institution 33, with an age of 5, blocks.
         e.CurLpuId = 29;
         r.ID_ILL = 1;  // one month old, see the look-up below
         r.NUMBER = "";
       },
       "", false, false},
      {"policy missing out of region, institution 33, older child",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         e.Population = 1;
         e.CurLpuId = 33;
         r.ID_ILL = 5;
         r.NUMBER = "";
       },
       "Не запол.полис у застр.бол.", true, false},
      {"other states",
       [](CheckRow& r, AcceptableEnv& e, bool&) {
         e.Population = 1;
         r.COMP_NAME = "ДРУГИЕ ГОСУДАРСТВА";
       },
       "Население из \"Других государств\" не принимается к оплате по ОМС.", true, false},
      {"tariff of rehabilitation",
       [](CheckRow& r, AcceptableEnv&, bool&) { r.RANKIN_ERR = "1"; },
       "Включение в реестр счетов случаев оказания медицинской помощи по тарифам на оплату медицинской помощи, не "
       "соответствующим утвержденным в тарифном соглашении.",
       true, false},
  };
  AcceptableLookups lookups;
  // The look-up returns the stay id as the age in months, so each case picks the patient's age
  // through ID_ILL; the clean row's 7 gives 7 months.
  lookups.StayAgeMonths = [](int idIll) { return idIll; };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    CheckRow row = cleanRow();
    AcceptableEnv env;
    bool vid1 = false;
    c.setup(row, env, vid1);
    // The flag set by the setup is passed as the rule set's second argument.
    const AcceptableOutcome out = AcceptableErrorRules(row, vid1, env, lookups);
    EXPECT_EQ(out.mek.MekErrorText.toStdString(), c.text.toStdString());
    EXPECT_EQ(out.RowErrorFlag, c.error);
    EXPECT_EQ(out.RowWarningFlag, c.warning);
    // The rules write only the text and the two flags; the list of errors stays empty in every
    // case.
    EXPECT_TRUE(out.mek.MekErrors.empty());
  }
}

// Overlapping stays are looked for only for a stay not through МЭК, and not when forming in a
// work mode of 2 and above; what they find blocks the record.
TEST(AcceptableErrorRules, OverlapsInTheDatabase) {
  // sumMek -1 marks a stay not through МЭК, and 0 one that went through. Traced: -1 with work mode
  // 1 while forming asks; -1 with mode 2 while accepting asks; -1 with mode 2 while forming skips;
  // 0 always skips.
  const struct {
    double sumMek;
    int who;
    bool accepting;
    bool asked;
  } cases[] = {{-1, 1, false, true}, {-1, 2, true, true}, {-1, 2, false, false}, {0, 1, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sumMek << " " << c.who << " " << c.accepting);
    CheckRow row = cleanRow();
    row.SUM_MEK = Money::fromDouble(c.sumMek);
    // The underscore gives a known acceptable finding. The expected text shows that the overlap's
    // text comes first and that the checks go on after it.
    row.FAMILY = "ИВАНОВ_";
    AcceptableEnv env;
    env.WhoDetail = c.who;
    env.Accepting = c.accepting;
    AcceptableLookups lookups;
    int slot = -1;
    // The look-up stands in for the database search: it records the slot it was asked for, appends
    // a text and marks the row as blocking.
    lookups.Overlaps = [&](int s, const CheckRow&, MekState& mek, bool& rowError) {
      slot = s;
      mek.MekErrorText += "Пересечение.";
      rowError = true;
    };
    const AcceptableOutcome out = AcceptableErrorRules(row, false, env, lookups);
    EXPECT_EQ(slot, c.asked ? 0 : -1);
    // The surname finding alone keeps the row in the acceptable table; the overlap's blocking mark
    // takes it out.
    EXPECT_EQ(out.Listed(), !c.asked);
    EXPECT_EQ(out.mek.MekErrorText,
              (c.asked ? QString("Пересечение.") : QString()) + "В фамилии бол.есть недоп.символы(_).");
  }
}

TEST(AcceptableErrorRules, Numbering) {
  CheckRow row = cleanRow();
  EXPECT_EQ(ProgramErrorText(row), "");
  row.OSH37 = "1";
  // OSH37 alone gives the numbering text.
  EXPECT_EQ(ProgramErrorText(row), "Наруш.нумер.МТЛов.");
  row.OSH1 = "1";
  // With OSH1 also set, only the OSH1 text is returned, not the two joined.
  EXPECT_EQ(ProgramErrorText(row), "Невозм.ном.МТЛ.");
}

// The amount of a record in the institution's register, local and out-of-region forms.
TEST(AcceptableErrorRules, RegisterAmount) {
  // A register built in memory: from row 7 on, column 2 holds the case history, column 3 the
  // surname and column 14 the amount, all as text.
  auto book = workbook::Workbook::create();
  workbook::Sheet& s = book->active();
  const std::vector<std::tuple<QString, QString, QString>> rows = {
      {"101", "ИВАНОВ", "9999"},          // the case history of another patient
      {"101", "ПЕТРОВ П.П.", "1500.5"},   // the record
      {"102", "СИДОРОВ", "700"},          // a case of several records
      {"ИТОГО", "СИДОРОВ", "1400"},
      {"", "ИТОГО", "2900.5"},            // the local register's total
      {"103", "ЯКОВЛЕВ", "300"},
      {"Vornak v.7.8.18", "", ""},        // the out-of-region register's foot
      {"104", "ФЕДОРОВ", "50"},
  };
  int r = 7;
  for (const auto& [b, c, n] : rows) {
    s.setString(r, 2, b);
    s.setText(r, 3, c);
    s.setText(r, 14, n);
    ++r;
  }
  // The surname gets two trailing blanks, and the register writes initials after it. The match
  // therefore needs both the case history and the surname, which skips the first row with the same
  // case history.
  auto sum = [&](const QString& nomib, const QString& family, int kol, int population) {
    CheckRow row = cleanRow();
    row.NOMIB = nomib;
    row.FAMILY = family + "  ";
    row.KOL = kol;
    return AcceptableRegisterSum(s, row, population);
  };
  EXPECT_EQ(sum("101", "ПЕТРОВ", 1, 0), "1500.5");
  // A stay of two records (KOL 2) takes the amount of its first register row, not the case total
  // below it.
  EXPECT_EQ(sum("102", "СИДОРОВ", 2, 0), "700");
  // Locally, reading ends at the register total: the row with an empty case history and the total
  // word in the surname column.
  EXPECT_EQ(sum("103", "ЯКОВЛЕВ", 1, 0), "");  // below the total
  EXPECT_EQ(sum("101", "ПЕТРОВ", 1, 1), "1500.5");
  // Out of region a stay of several records gets no amount at all.
  EXPECT_EQ(sum("102", "СИДОРОВ", 2, 1), "");  // several records: no amount out of region
  // Out of region the local total row does not end the reading; the program's foot row does, so
  // the stay after the foot gets nothing in either form.
  EXPECT_EQ(sum("103", "ЯКОВЛЕВ", 1, 1), "300");
  EXPECT_EQ(sum("104", "ФЕДОРОВ", 1, 1), "");  // below the program's line
  EXPECT_EQ(sum("104", "ФЕДОРОВ", 1, 0), "");
  EXPECT_EQ(sum("105", "НИКТО", 1, 1), "");
}

namespace {

// The long rule spans the table; the short one closes it under the total line.
const QString kRule = QString(115, '-');
const QString kShortRule = QString(49, '-');

// Right-aligns text by padding on the left; longer text is left as it is.
QString pad(const QString& s, int width) { return s.size() >= width ? s : QString(width - s.size(), ' ') + s; }
// Column widths are 15, 20 and 10, and the error column is 65 (7 + 58).
const QString kHeader =
    "|" + pad("Ист.бол.", 15) + "|" + pad("Фамилия", 20) + "|" + pad("Сумма", 10) + "|Ошибка:" + QString(58, ' ') + "|";
// The error text is padded on the right to 65; longer text would widen the line, not be cut.
QString line(const QString& nomib, const QString& family, const QString& sum, const QString& text) {
  return "|" + pad(nomib, 15) + "|" + pad(family, 20) + "|" + pad(sum, 10) + "|" + text.leftJustified(65) + "|";
}
// Heading, rule, header, rule, rows, rule, total, short rule. The total label is padded to 36 (15
// + 1 + 20), so the sum lines up under the amount column.
QStringList table(const QString& heading, const QStringList& rows, const QString& sum) {
  return QStringList{heading, kRule, kHeader, kRule} + rows +
         QStringList{kRule, "|" + pad("ИТОГО СУММА ", 36) + "|" + pad(sum, 10) + "|", kShortRule};
}
// Population 0 is local; any other value gets the out-of-region wording.
QString people(int population) { return population == 0 ? "местному" : "иногороднему"; }
QString acceptableHeading(int p) {
  return "Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных по " + people(p) + " населению:";
}
QString acceptableNone(int p) {
  return "Ошибки, которые не влияют на прием реестра пролеченных больных по " + people(p) +
         " населению не обнаружены.";
}
QString programHeading(int p) {
  return "Обнаружены ошибки, допущенные при формировании базы пролеченных больных по " + people(p) +
         " населению по программе \"Кельмар\":";
}
QString programNone(int p) {
  return "Ошибки, допущенные при формировании базы пролеченных больных по " + people(p) +
         " населению по программе \"Кельмар\" не обнаружены.";
}
const QString kIntensive = "Срок интенсивной терапии > срока по МЭС интенсивной терапии";
const QString kNumbering = "Наруш.нумер.МТЛов.";

void expectLines(const QStringList& actual, const QStringList& expected) {
  for (int i = 0; i < std::max(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual.value(i, "<none>").toStdString(), expected.value(i, "<none>").toStdString()) << "line " << i + 1;
}

class AcceptableErrorsTest : public ::testing::Test {
 protected:
  // Clears the institution tables before seeding the reference rows. March 2017 (MonthIndex 2)
  // matches the period that start sets.
  void SetUp() override {
    ASSERT_TRUE(h.fund.ok());
    h.fund.exec("delete from lpu_mcod; delete from lpu;");
    rows.seedReference();
    h.in.YearText = "2017";
    h.in.MonthIndex = 2;
  }
  void TearDown() override {
    // Rolls back the run's open transaction so the next test sees the fund as seeded. Loops that
    // roll back themselves reset ctx first.
    if (ctx) ctx->db.rollback();
  }

  // Sets a March 2017 period, payment kind 1 and institution 1. It adds one report entry per
  // number to the given population's list, creates the act in the temporary folder and begins the
  // transaction the phase works in. Each call replaces the previous context.
  RunContext& start(const QList<int>& repns, int population, int mode = 0) {
    h.in.ReportMode = mode;
    ctx = &h.newRun(folder.path());
    ctx->st.PeriodBeg = QDate(2017, 3, 1);
    ctx->st.PeriodEnd = QDate(2017, 3, 31);
    ctx->st.CurOplat = 1;
    ctx->st.CurLpuId = 1;
    for (int r : repns) ctx->st.ReportLists[population].push_back(rRepn{r, 1, {}, {}, {}});
    ctx->st.ReportCounts[population] = repns.size();
    ctx->act.create(folder.filePath("act.txt"));
    ctx->st.ActFilePath = ctx->act.path();
    EXPECT_TRUE(ctx->tx.begin());
    return *ctx;
  }
  QStringList act() {
    // The act is closed before reading, so the lines read back include everything the run wrote.
    ctx->act.close();
    return h.actLines();
  }
  // Register rows: case history, surname, amount; then the given closing rows.
  void writeRegister(const QString& name, const std::vector<std::tuple<QString, QString, double>>& lines) {
    auto book = workbook::Workbook::create();
    workbook::Sheet& s = book->active();
    int r = 7;
    // Amounts are written as numbers here, while the RegisterAmount test writes text. The tables
    // show 1500.5 and 120.25 as written.
    for (const auto& [b, c, sum] : lines) {
      s.setString(r, 2, b);
      s.setText(r, 3, c);
      s.setNumber(r, 14, sum);
      ++r;
    }
    // The program's foot row after the data, which ends the reading of an out-of-region register.
    s.setText(r, 2, "Сформировано: Vornak v.7.8.18");
    book->saveAs(folder.filePath(name + ".xlsx"));
  }
  // A stay whose record overstays its intensive-care standard: acceptable.
  int intensiveStay(int repn, const QString& family) {
    const int id = rows.addStay(repn, {{"FAMILY", family}});
    // An intensive-care term of 5 on a record with an intensive-care standard gives the acceptable
    // overstay finding.
    rows.addRecord(id, {{"INTENSIV", 5}, {"KOD_MES_IT", "12345"}});
    return id;
  }
  // A stay whose only record is numbered 2: a program error.
  int misnumberedStay(int repn, const QString& family) {
    const int id = rows.addStay(repn, {{"FAMILY", family}});
    // A stay whose only record carries number 2 gives the numbering program error.
    rows.addRecord(id, {{"NOM_MTL", 2}});
    return id;
  }

  RunHarness h;
  // Adds rows through the harness's fund connection, so they are seen by the run.
  CaseRows rows{h.fund.db()};
  QTemporaryDir folder;
  RunContext* ctx = nullptr;
};

}  // namespace

// After the error check of an accepted dBase report: the tables read the rows the check kept,
// pass over the stay it deleted, take the amounts from the register it opened and close it.
TEST_F(AcceptableErrorsTest, LocalAfterTheErrorCheck) {
  // Four stays: one acceptable, one with a program error, one the error check blocks and one with
  // no finding.
  const int repn = rows.addReport();
  const int petrov = intensiveStay(repn, "ПЕТРОВ");
  const int sidorov = misnumberedStay(repn, "СИДОРОВ");
  const int fedorov = rows.addStay(repn, {{"FAMILY", "ФЕДОРОВ"}, {"VOV", 1}});  // blocked by the error check
  rows.addRecord(fedorov, {{"INTENSIV", 5}, {"KOD_MES_IT", "12345"}});
  rows.addRecord(rows.addStay(repn, {{"FAMILY", "ЯКОВЛЕВ"}}));
  const QString p = QString::number(petrov), s = QString::number(sidorov), f = QString::number(fedorov);
  // The first register row has the right case history but another surname, so it is skipped. The
  // row after the total repeats a case history and is never reached, since reading ends at the
  // total.
  writeRegister("sreestr1", {{p, "ИВАНОВ", 9999},
                             {p, "ПЕТРОВ П.П.", 1500.5},
                             {s, "СИДОРОВ", 700},
                             {f, "ФЕДОРОВ", 300},
                             {"", "ИТОГО", 2500.5},
                             {p, "ПЕТРОВ", 8888}});

  RunContext& run = start({repn}, 0);
  // The error check must run first: it opens the register, writes the blocking table and keeps one
  // row per record, here 4.
  ASSERT_TRUE(RunErrorChecks(run, 0));
  EXPECT_EQ(run.st.CheckRows.size(), 4u);
  RunAcceptableErrorChecks(run, 0);

  const QStringList blocking =
      table("Обнаружены ошибки, по которым прием реестра пролеченных больных по местному населению не возможен:",
            {line(f, "ФЕДОРОВ", "300", "Не найден в реестре ветеранов ВОВ")}, "300");
  // The final total adds the three tables: 300 + 1500.5 + 700 = 2500.5. The blocked stay is not
  // listed again among acceptable findings.
  expectLines(act(), blocking + table(acceptableHeading(0), {line(p, "ПЕТРОВ", "1500.5", kIntensive)}, "1500.5") +
                         table(programHeading(0), {line(s, "СИДОРОВ", "700", kNumbering)}, "700") +
                         QStringList{"Всего по некорректным данным по местному населению: 2500.5"});
  EXPECT_DOUBLE_EQ(run.st.AcceptableErrorSumLocal, 1500.5);
  EXPECT_DOUBLE_EQ(run.st.ProgramErrorSumLocal, 700);
  // The phase closes the register the error check opened and consumes the kept rows.
  EXPECT_FALSE(run.st.RegisterBook);
  EXPECT_TRUE(run.st.CheckRows.empty());
  EXPECT_FALSE(run.st.XmlPackagesFound);
  EXPECT_EQ(h.op.progressTexts.last(), "Проверка допустимых ошибок (мест.)...");
  EXPECT_EQ(h.op.lastPercent, 100);
}

// Without rows kept by an error check the phase reads the check procedure itself. The register
// is read only when accepting a dBase report; forming writes blank amounts and no total of
// incorrect data; forming in work mode 2 writes nothing. The route switches to registry packages
// after the out-of-region pass, and locally for an accepted package of dBase origin.
TEST_F(AcceptableErrorsTest, PopulationsAndModes) {
  // Traced: local accepting with work mode 1 gives tables with amounts. Out of region the same,
  // and packages switch on. Forming in mode 1 gives tables with blank amounts. Local accepting of
  // package origin gives tables without amounts, and packages stay on. Work mode 2 while forming
  // writes nothing.
  const struct {
    int population;
    int mode;
    int who;
    int registrySource;
    bool tables;
    bool amounts;
    bool packagesAfter;
  } cases[] = {
      {0, 0, 1, 0, true, true, false},  {1, 0, 1, 0, true, true, true},   {0, 1, 1, 0, true, false, false},
      {0, 0, 1, 1, true, false, true},  {0, 1, 2, 0, false, false, false}, {1, 1, 2, 0, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "population " << c.population << ", mode " << c.mode << ", work mode " << c.who
                                    << ", source " << c.registrySource);
    h.app.WhoDetail = c.who;
    const int repn = rows.addReport({{"INOGOR", QString::number(c.population)}});
    // Out-of-region stays get their policy and region columns filled, so those rows do not raise
    // policy findings.
    const CaseRows::Values stay = c.population == 0
                                      ? CaseRows::Values{}
                                      : CaseRows::Values{{"POLIS", "2990"}, {"POL_OBL", "1145"}, {"OBL", 1145}};
    CaseRows::Values petrovStay = stay, sidorovStay = stay;
    petrovStay.insert("FAMILY", "ПЕТРОВ");
    sidorovStay.insert("FAMILY", "СИДОРОВ");
    const int petrov = rows.addStay(repn, petrovStay);
    rows.addRecord(petrov, {{"INTENSIV", 5}, {"KOD_MES_IT", "12345"}});
    const int sidorov = rows.addStay(repn, sidorovStay);
    rows.addRecord(sidorov, {{"NOM_MTL", 2}});
    const QString p = QString::number(petrov), s = QString::number(sidorov);
    // Local and out-of-region registers are looked for under different names.
    const QString name = c.population == 0 ? "sreestr1" : "sreestri1";
    writeRegister(name, {{p, "ПЕТРОВ", 120.25}, {s, "СИДОРОВ", 80}});

    RunContext& run = start({repn}, c.population, c.mode);
    run.st.RegistrySource = c.registrySource;
    run.st.XmlPackagesFound = c.registrySource != 0;
    // The register is opened by hand only where amounts are expected, as the error check would
    // have opened it.
    if (c.amounts) run.st.RegisterBook = workbook::openBook(folder.filePath(name + ".xlsx"));
    RunAcceptableErrorChecks(run, c.population);

    QStringList expected;
    if (c.tables) {
      // Without amounts the line's amount is blank and the table total is "0".
      expected << table(acceptableHeading(c.population), {line(p, "ПЕТРОВ", c.amounts ? "120.25" : "", kIntensive)},
                        c.amounts ? "120.25" : "0")
               << table(programHeading(c.population), {line(s, "СИДОРОВ", c.amounts ? "80" : "", kNumbering)},
                        c.amounts ? "80" : "0");
      // The total of incorrect data is written only when accepting (mode 0): 120.25 + 80 = 200.25.
      if (c.mode == 0)
        expected << "Всего по некорректным данным по " + people(c.population) +
                        QString(" населению: ") + (c.amounts ? "200.25" : "0");
    }
    // When the phase writes nothing, the act reads back as a single empty line.
    expectLines(act(), expected.isEmpty() ? QStringList{""} : expected);
    EXPECT_EQ(run.st.XmlPackagesFound, c.packagesAfter);
    EXPECT_FALSE(run.st.RegisterBook);
    if (c.tables) {
      EXPECT_EQ(h.op.progressTexts.last().toStdString(),
                QString("Проверка допустимых ошибок (%1)...").arg(c.population == 0 ? "мест." : "иног.").toStdString());
    }
    // Rolls back and clears ctx so the next case starts from the seeded fund and TearDown has
    // nothing left to roll back.
    ctx->db.rollback();
    ctx = nullptr;
  }
}

// An overlap blocks every record of the stay, and only that stay: the stays of ПЕТРОВ overlap
// each other, so the second record of the first is not listed; ЯКОВЛЕВ's stay after them is.
// The same whether the tables read the rows themselves or take those the error check kept.
TEST_F(AcceptableErrorsTest, OverlapsHoldForEachRecordOfTheirStay) {
  for (const bool afterErrorCheck : {false, true}) {
    SCOPED_TRACE(afterErrorCheck ? "after the error check" : "rows read by the tables");
    const int repn = rows.addReport();
    // Two stays under one surname. The first has two records, ending and starting on 10 March, the
    // second carrying an intensive-care overstay. The overlap blocks that whole stay, so its
    // second record is not listed.
    const int petrov = rows.addStay(repn, {{"FAMILY", "ПЕТРОВ"}});
    rows.addRecord(petrov, {{"FINISH", QDate(2017, 3, 10)}});
    rows.addRecord(petrov, {{"STARTD", QDate(2017, 3, 10)}, {"INTENSIV", 5}, {"KOD_MES_IT", "12345"}});
    rows.addRecord(rows.addStay(repn, {{"FAMILY", "ПЕТРОВ"}}));
    const int yakovlev = intensiveStay(repn, "ЯКОВЛЕВ");

    // Mode 1 is forming, so the only listed stay has a blank amount and its table total is "0".
    RunContext& run = start({repn}, 0, 1);
    if (afterErrorCheck) {
      ASSERT_TRUE(RunErrorChecks(run, 0));
    }
    RunAcceptableErrorChecks(run, 0);
    const QStringList expected =
        table(acceptableHeading(0), {line(QString::number(yakovlev), "ЯКОВЛЕВ", "", kIntensive)}, "0") +
        QStringList{programNone(0)};
    const QStringList lines = act();
    ASSERT_GE(lines.size(), expected.size());
    // Only the tail is compared: after the error check the act also holds the blocking table,
    // which the other pass lacks.
    expectLines(lines.mid(lines.size() - expected.size()), expected);
    ctx->db.rollback();
    ctx = nullptr;
  }
}

// A report without findings: the two not-found lines and the total of incorrect data; the
// transaction is committed (the change made before the phase is seen by another connection).
TEST_F(AcceptableErrorsTest, NothingFound) {
  // A complete stay with no findings, so both tables write their not-found lines.
  const CaseRows::Case k = rows.addCase();
  RunContext& run = start({k.repn}, 0);
  // Set before the phase: the total of incorrect data is 12.5 + 0 + 0, showing the phase adds its
  // sums to the earlier one.
  run.st.ErrorSumLocal = 12.5;
  // Changed inside the run's transaction, before the phase starts.
  rows.exec("update stacion set family='НОВИКОВ' where id_ill=?", {k.idIll});
  RunAcceptableErrorChecks(run, 0);
  expectLines(act(), {acceptableNone(0), programNone(0), "Всего по некорректным данным по местному населению: 12.5"});
  EXPECT_EQ(run.st.AcceptableErrorSumLocal, 0);
  EXPECT_EQ(run.st.ProgramErrorSumLocal, 0);
  // Rolling back after the phase leaves the change in place, seen through the harness's own
  // connection: the phase committed its transaction.
  ctx->db.rollback();
  QSqlQuery q(h.fund.db());
  ASSERT_TRUE(q.exec(QString("select family from stacion where id_ill=%1").arg(k.idIll)) && q.next());
  // Trimmed, since the stored surname may carry trailing blanks.
  EXPECT_EQ(q.value(0).toString().trimmed(), "НОВИКОВ");
}
