// The database's check procedure (SP_PROVERKI), flag by flag and row by row. One file: every case
// runs on one fixture: a fund database with its reference rows and the builder of case rows.

#include "pricing/PricingCursor.h"
#include "fixtures/CaseRows.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <functional>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

// Readable failure messages.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using Values = CaseRows::Values;
// Binds SQL NULL wherever a scene sets a column to kNull.
const QVariant kNull;

// Runs a forward-only query with positional binds. A prepare or exec failure records a non-fatal
// failure and returns an empty vector, so callers see no rows rather than a crash.
std::vector<QSqlRecord> select(const QSqlDatabase& db, const QString& sql, const QVariantList& binds) {
  std::vector<QSqlRecord> out;
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(sql)) {
    ADD_FAILURE() << q.lastError().text().toStdString();
    return out;
  }
  for (const auto& b : binds) q.addBindValue(b);
  if (!q.exec()) {
    ADD_FAILURE() << q.lastError().text().toStdString();
    return out;
  }
  while (q.next()) out.push_back(q.record());
  return out;
}

// The procedure takes four report numbers. Slots that are not used are passed as 0.
std::vector<QSqlRecord> checkRows(const QSqlDatabase& db, int r1, int r2 = 0, int r3 = 0, int r4 = 0) {
  return select(db, "select * from sp_proverki(?, ?, ?, ?)", {r1, r2, r3, r4});
}

// Fails the test, without stopping it, when the column is absent. The value is trimmed because
// fixed-width text columns come back padded with blanks.
QString text(const QSqlRecord& r, const QString& column) {
  EXPECT_GE(r.indexOf(column), 0) << "no column " << column.toStdString();
  return r.value(column).toString().trimmed();
}

// What one case writes beyond the fixture's defaults, and which record's row it reads.
struct Scene {
  Values report, stay, record;
  std::function<void(CaseRows&, const CaseRows::Case&)> more;
  int nom = 1;
};

// hit is the situation that must set the column to set. near is the closest variation, which must
// leave it at unset: "0" for flag columns and "" for the text columns MES_ERR, LEKAR_ERR and
// ECO_ERR.
struct FlagCase {
  std::string name;
  QString column;
  QString set;  // value when the situation holds
  Scene hit;
  Scene near;   // the nearest situation in which it does not
  QString unset = "0";
};

class CheckProcedures : public ::testing::Test {
 protected:
  // Every test starts from the reference rows that seedReference writes into a fund database that
  // opened correctly.
  void SetUp() override {
    ASSERT_TRUE(fund.ok());
    rows.seedReference();
  }

  // Builds the scene as its own report and returns the check row of its record.
  QSqlRecord run(const Scene& s, int index) {
    // Each scene gets a distinct surname from its index unless it sets FAMILY itself, so scenes do
    // not share a patient identity.
    Values stay = s.stay;
    if (!stay.contains("FAMILY")) stay.insert("FAMILY", QString("ПАЦИЕНТ%1").arg(index));
    const CaseRows::Case c = rows.addCase(s.report, stay, s.record);
    // more runs after addCase, so it can add rows that refer to c.idIll or c.mtlId.
    if (s.more) s.more(rows, c);
    // Returns the first check row of record nom. A missing row is a failure and gives an empty
    // record.
    for (const QSqlRecord& r : checkRows(fund.db(), c.repn))
      if (r.value("NOMMTL").toInt() == s.nom) return r;
    ADD_FAILURE() << "no check row for record " << s.nom;
    return {};
  }

  FundDb fund;
  CaseRows rows{fund.db()};
};

// Stay overrides of a woman of the given birth date.
Values woman(const QDate& born) { return {{"POL", 2}, {"DR", born}}; }

// The same person with the same dates in a report of the month before, optionally sanctioned.
void previousMonth(CaseRows& rows, const CaseRows::Case& c, const QVariant& sumMek) {
  QSqlQuery q(rows.db());
  q.prepare("select family, name, father, dr, in_stac, out_stac from stacion where id_ill = ?");
  q.addBindValue(c.idIll);
  // ASSERT_TRUE in a void function stops only this helper when the stay cannot be read.
  ASSERT_TRUE(q.exec() && q.next());
  const int repn = rows.addReport({{"DATE_BEG", QDate(2017, 2, 1)}, {"DATE_END", QDate(2017, 2, 28)}});
  rows.addStay(repn, {{"FAMILY", q.value(0)}, {"NAME", q.value(1)}, {"FATHER", q.value(2)}, {"DR", q.value(3)},
                      {"IN_STAC", q.value(4)}, {"OUT_STAC", q.value(5)}, {"SUM_MEK", sumMek}});
}

std::vector<FlagCase> flagCases() {
  std::vector<FlagCase> v;
  // Shorthands for scenes that override only the record, or only the stay, and read record 1.
  auto rec = [](Values r) { return Scene{{}, {}, r, nullptr, 1}; };
  auto stay = [](Values s) { return Scene{{}, s, {}, nullptr, 1}; };

  // numbering, coded fields and missing values of the treatment record
  v.push_back({"record number 0", "OSH1", "1", Scene{{}, {}, {{"NOM_MTL", 0}}, nullptr, 0}, rec({{"NOM_MTL", 1}})});
  v.push_back({"STAN_OBSL not a code", "OSH2", "1", rec({{"STAN_OBSL", 3}}), rec({{"STAN_OBSL", 2}})});
  v.push_back({"STAN_OBSL missing", "OSH2", "1", rec({{"STAN_OBSL", kNull}}), rec({{"STAN_OBSL", 4}})});
  v.push_back({"STAN_LECEN not a code", "OSH3", "1", rec({{"STAN_LECEN", 3}}), rec({{"STAN_LECEN", 4}})});
  v.push_back({"KASH_MES not a code", "OSH4", "1", rec({{"KASH_MES", 0}}), rec({{"KASH_MES", 3}})});
  v.push_back({"result not in RES_LECEN", "OSH5", "1", rec({{"RES_LECHEN", 9}}), rec({{"RES_LECHEN", 2}})});
  v.push_back({"outcome not a code", "OSH6", "1", rec({{"ISHOD_LECE", 8}}), rec({{"ISHOD_LECE", 2}})});
  // Outcome 4 is flagged on the default profile but accepted once the record's profile and ОМС bed
  // code are 7.
  v.push_back({"continues treatment on a short-term profile", "OSH6", "1", rec({{"ISHOD_LECE", 4}}),
               rec({{"ISHOD_LECE", 4}, {"PROFILE", 7}, {"PR_OMS", 7}})});
  v.push_back({"KURACIA not a code", "OSH7", "1", rec({{"KURACIA", 2}}), rec({{"KURACIA", 1}})});
  v.push_back({"EXTREN not a code", "OSH8", "1", rec({{"EXTREN", 2}}), rec({{"EXTREN", 1}})});
  v.push_back({"INTERRUPT not a code", "OSH10", "1", rec({{"INTERRUPT", 5}}), rec({{"INTERRUPT", 1}})});
  v.push_back({"no bed profile", "OSH11", "1", rec({{"PROFILE", 0}}), rec({{"PROFILE", 7}})});
  v.push_back({"no diagnosis", "OSH12", "1", rec({{"STAC_DIAG", ""}}), rec({{"STAC_DIAG", "J18.9"}})});
  v.push_back({"no record ends on discharge", "OSH14", "1", rec({{"FINISH", QDate(2017, 3, 14)}}),
               rec({{"FINISH", QDate(2017, 3, 15)}})});
  v.push_back({"no result", "OSH15", "1", rec({{"RES_LECHEN", kNull}}), rec({{"RES_LECHEN", 3}})});
  v.push_back({"no outcome", "OSH16", "1", rec({{"ISHOD_LECE", 0}}), rec({{"ISHOD_LECE", 3}})});

  // the patient, the documents and the insurer
  v.push_back({"DOKUMENT not a code", "OSH17", "1", stay({{"DOKUMENT", 7}}), stay({{"DOKUMENT", 5}})});
  v.push_back({"sex not 1 or 2", "OSH18", "1", stay({{"POL", 0}}), stay({{"POL", 2}})});
  v.push_back({"no birth date", "OSH19", "1", stay({{"DR", kNull}}), stay({{"DR", QDate(1900, 1, 1)}})});
  // 30 December 1899 counts as a blank date, while the day after is an ordinary date.
  v.push_back({"blank dBase birth date", "OSH19", "1", stay({{"DR", QDate(1899, 12, 30)}}),
               stay({{"DR", QDate(1899, 12, 31)}})});
  v.push_back({"insurer of another region", "OSH20", "1", stay({{"POLIS", "2990"}}),
               stay({{"POLIS", "2990"}, {"POL_OBL", "1145"}})});
  // Both scenes expect "0": insurer 1775 is flagged with neither region code 1145 nor 1137.
  v.push_back({"insurer standing for all other regions", "OSH20", "0",
               stay({{"POLIS", "1775"}, {"POL_OBL", "1145"}}), stay({{"POLIS", "1775"}, {"POL_OBL", "1137"}})});
  v.push_back({"no passport", "OSH25", "1", stay({{"D_SERIA", ""}, {"D_NOMBER", ""}}),
               stay({{"D_SERIA", ""}, {"D_NOMBER", "123456"}})});
  v.push_back({"no document at all", "OSH27", "1",
               stay({{"SERIA", ""}, {"NUMBER", ""}, {"D_SERIA", ""}, {"D_NOMBER", ""}}),
               stay({{"SERIA", ""}, {"NUMBER", "1"}, {"D_SERIA", ""}, {"D_NOMBER", ""}})});
  v.push_back({"insurer unknown", "OSH41", "1", stay({{"POLIS", "9999"}}), stay({{"POLIS", "2779"}})});
  v.push_back({"attachment to no organisation", "OSH45", "1", stay({{"MCOD", "999999"}}), stay({{"MCOD", "370002"}})});
  // The near scene copies the stay's name and birth date into the veterans table, so the same
  // veteran is found in the register.
  v.push_back({"veteran not in the register", "OSH_VOV", "1", stay({{"VOV", 1}}),
               Scene{{}, {{"VOV", 1}}, {}, [](CaseRows& r, const CaseRows::Case& c) {
                       r.exec("insert into veterans (family, name, father, dr) "
                              "select family, name, father, dr from stacion where id_ill = ?", {c.idIll});
                     }}});
  v.push_back({"no main diagnosis on the stay card", "OSH48", "1", stay({{"STAC_DIAGS", ""}}),
               stay({{"STAC_DIAGS", "J18.9"}})});
  v.push_back({"newborn status missing", "MTRERR4", "1", stay({{"NOVOR", kNull}}), stay({{"NOVOR", 11003171}})});
  v.push_back({"document without its type", "MTRERR5", "1", stay({{"F_DOCS", 0}, {"DOKUMENT", 0}}),
               stay({{"F_DOCS", 0}, {"DOKUMENT", 14}})});
  v.push_back({"policy begins after its end", "MTRERR10", "1",
               stay({{"DATE_N", QDate(2017, 5, 1)}, {"DATE_E", QDate(2017, 1, 1)}}),
               stay({{"DATE_N", QDate(2017, 1, 1)}, {"DATE_E", QDate(2017, 1, 1)}})});

  // diagnoses against the directory: main diagnosis and the three accompanying places
  const QStringList columns = {"OSH21", "OSH22", "OSH23", "OSH24"};
  const QStringList places = {"STAC_DIAG", "ACCOMP1", "ACCOMP2", "ACCOMP3"};
  // One block per diagnosis place, and each place's column group has four suffixes: _1 code not in
  // ICD-10, _2 not paid by ОМС, _3 wrong sex, _4 outside its ages.
  for (int i = 0; i < 4; ++i) {
    const QString col = columns[i];
    const QString place = places[i];
    auto diag = [place](const QString& code, Values stay = {}) { return Scene{{}, stay, {{place, code}}, nullptr, 1}; };
    v.push_back({place.toStdString() + " not in ICD-10", col + "_1", "1", diag("X99.9"), diag("I10*")});
    v.push_back({place.toStdString() + " not paid by ОМС", col + "_2", "1", diag("Z00.0"), diag("J18.9")});
    // N40 is flagged for a woman but not for the default patient, who is male.
    v.push_back({place.toStdString() + " for the other sex", col + "_3", "1", diag("N40", woman(QDate(1980, 1, 1))),
                 diag("N40")});
    // O80.0 is flagged for a woman born in 1956 but accepted for one born in 1987.
    v.push_back({place.toStdString() + " outside its ages", col + "_4", "1", diag("O80.0", woman(QDate(1956, 1, 1))),
                 diag("O80.0", woman(QDate(1987, 1, 1)))});
  }
  // I11 has the subrubric I11.9, so the bare rubric is flagged. I10 has no subrubrics, so it
  // passes in both scenes.
  v.push_back({"rubric without its subrubric", "DIAGGRP_ERR", "1", rec({{"STAC_DIAG", "I11"}}),
               rec({{"STAC_DIAG", "I11.9"}})});
  v.push_back({"rubric that has no subrubrics", "DIAGGRP_ERR", "0", rec({{"STAC_DIAG", "I10"}}),
               rec({{"STAC_DIAG", "I10"}})});
  // a code in small letters is looked up in capitals, Latin or Cyrillic
  v.push_back({"small Latin letters", "OSH21_1", "1", rec({{"STAC_DIAG", "x99.9"}}), rec({{"STAC_DIAG", "i11.9"}})});
  // The extra step adds or updates the Cyrillic code Ж10 in mkb10, so ж10 is found once
  // capitalised and ж11 is not.
  auto cyrillic = [](const QString& code) {
    return Scene{{}, {}, {{"STAC_DIAG", code}}, [](CaseRows& rows, const CaseRows::Case&) {
                   QSqlQuery q(rows.db());
                   ASSERT_TRUE(q.exec("update or insert into mkb10 (code, name) values ('Ж10', 'Ж') matching (code)"));
                 }, 1};
  };
  v.push_back({"small Cyrillic letters", "OSH21_1", "1", cyrillic("ж11"), cyrillic("ж10")});
  v.push_back({"rubric in small letters without its subrubric", "DIAGGRP_ERR", "1", rec({{"STAC_DIAG", "i11"}}),
               rec({{"STAC_DIAG", "i10"}})});

  // licence, level, dates and the order of the records
  v.push_back({"no licence for the profile", "OSH32", "1", rec({{"PROFILE", 8}, {"PR_OMS", 8}}),
               rec({{"PROFILE", 9}, {"PR_OMS", 9}})});
  // Profile 6 is flagged for the default adult patient and accepted for a patient born in 2010.
  v.push_back({"children's licence for an adult", "OSH32", "1", rec({{"PROFILE", 6}, {"PR_OMS", 6}}),
               Scene{{}, {{"DR", QDate(2010, 1, 1)}}, {{"PROFILE", 6}, {"PR_OMS", 6}}, nullptr, 1}});
  const Values twoAccompanying{{"ACCOMP1", "J18.9"}, {"MES_ACC1", "5021001"}, {"ACCOMP2", "K35.8"}, {"MES_ACC2", "5031001"}};
  const Values oneAccompanying{{"ACCOMP1", "J18.9"}, {"MES_ACC1", "5021001"}, {"ACCOMP2", "K35.8"}};
  // At town level two accompanying standards are flagged and one is not. At regional level neither
  // is flagged.
  v.push_back({"two accompanying standards at town level", "OSH33", "1",
               Scene{{{"LPU", CaseRows::kTownLpu}}, {}, twoAccompanying, nullptr, 1},
               Scene{{{"LPU", CaseRows::kTownLpu}}, {}, oneAccompanying, nullptr, 1}});
  v.push_back({"two accompanying standards at regional level", "OSH33", "0", rec(twoAccompanying), rec(oneAccompanying)});
  // The last record's result or outcome must equal the stay card's. The near scenes set the card
  // to the same value, 2.
  v.push_back({"result of the last record differs from the card", "OSH34", "1", rec({{"RES_LECHEN", 2}}),
               Scene{{}, {{"SRES_LECHEN", 2}}, {{"RES_LECHEN", 2}}, nullptr, 1}});
  v.push_back({"outcome of the last record differs from the card", "OSH35", "1", rec({{"ISHOD_LECE", 2}}),
               Scene{{}, {{"SISHOD_LECE", 2}}, {{"ISHOD_LECE", 2}}, nullptr, 1}});
  // The default stay runs from 6 to 15 March 2017, so a record starting on the 5th or ending on
  // the 16th falls outside it.
  v.push_back({"record begins before admission", "OSH36", "1", rec({{"STARTD", QDate(2017, 3, 5)}}),
               rec({{"STARTD", QDate(2017, 3, 6)}})});
  v.push_back({"record ends after discharge", "OSH36", "1", rec({{"FINISH", QDate(2017, 3, 16)}}),
               rec({{"FINISH", QDate(2017, 3, 15)}})});
  // A first record starting on 7 March is flagged while admission is on the 6th, and accepted once
  // admission moves to the 7th.
  v.push_back({"first record begins after admission", "OSH36", "1", rec({{"STARTD", QDate(2017, 3, 7)}}),
               Scene{{}, {{"IN_STAC", QDate(2017, 3, 7)}}, {}, nullptr, 1}});
  // The first record ends on 10 March, and a second record is added with the given number and
  // start date.
  auto twoRecords = [](int secondNom, const QDate& secondStart) {
    return Scene{{}, {}, {{"FINISH", QDate(2017, 3, 10)}},
                 [=](CaseRows& r, const CaseRows::Case& c) {
                   r.addRecord(c.idIll, {{"NOM_MTL", secondNom}, {"STARTD", secondStart}});
                 },
                 1};
  };
  v.push_back({"records numbered 1 and 3", "OSH37", "1", twoRecords(3, QDate(2017, 3, 10)),
               twoRecords(2, QDate(2017, 3, 10))});
  // The chain flag is on the second record's row: starting on 11 March leaves a gap, while
  // starting on the 10th joins the first record.
  Scene gap = twoRecords(2, QDate(2017, 3, 11));
  gap.nom = 2;
  Scene joined = twoRecords(2, QDate(2017, 3, 10));
  joined.nom = 2;
  v.push_back({"next record does not begin on the previous one's last day", "OSH38", "1", gap, joined});
  v.push_back({"intensive care without its standard", "OSH39", "1", rec({{"INTENSIV", 2}, {"KOD_MES_IT", ""}}),
               rec({{"INTENSIV", 2}, {"KOD_MES_IT", "12345"}})});
  v.push_back({"intensive care longer than its standard", "OSH40", "1", rec({{"INTENSIV", 4}, {"KOD_MES_IT", "12345"}}),
               rec({{"INTENSIV", 3}, {"KOD_MES_IT", "12345"}})});
  v.push_back({"adult on children's beds", "OSH42", "1", rec({{"PROFILE", 6}, {"PR_OMS", 6}}),
               Scene{{}, {{"DR", QDate(2010, 1, 1)}}, {{"PROFILE", 6}, {"PR_OMS", 6}}, nullptr, 1}});
  v.push_back({"child on adults' beds", "OSH42", "1",
               Scene{{}, {{"DR", QDate(2010, 1, 1)}}, {{"PROFILE", 10}}, nullptr, 1}, rec({{"PROFILE", 10}})});
  v.push_back({"parent staying without days", "OSH43", "1", rec({{"APPEND", 1}, {"APP_KD", 0}}),
               rec({{"APPEND", 1}, {"APP_KD", 5}})});

  // days off of day care
  const Values dayCare{{"TIP_STAC", 2}};
  v.push_back({"day care admission on a Saturday", "OSH49", "1",
               Scene{dayCare, {{"IN_STAC", QDate(2017, 3, 4)}}, {}, nullptr, 1},
               Scene{dayCare, {{"IN_STAC", QDate(2017, 3, 6)}}, {}, nullptr, 1}});
  v.push_back({"round-the-clock admission on a Saturday", "OSH49", "0",
               Scene{{}, {{"IN_STAC", QDate(2017, 3, 4)}}, {}, nullptr, 1},
               Scene{{}, {{"IN_STAC", QDate(2017, 3, 6)}}, {}, nullptr, 1}});
  v.push_back({"day care on an extra day off of the institution", "OSH49", "1",
               Scene{dayCare, {{"IN_STAC", QDate(2017, 3, 13)}}, {},
                     [](CaseRows& r, const CaseRows::Case&) {
                       r.exec("insert into holiday_except (id, lpu_code, except_day, day_type) values (1, 1, '2017-03-13', 2)");
                     }, 1},
               Scene{dayCare, {{"IN_STAC", QDate(2017, 3, 14)}}, {}, nullptr, 1}});
  v.push_back({"day care on a Saturday the institution works", "OSH49", "0",
               Scene{dayCare, {{"IN_STAC", QDate(2017, 3, 11)}}, {},
                     [](CaseRows& r, const CaseRows::Case&) {
                       r.exec("insert into holiday_except (id, lpu_code, except_day, day_type) values (2, 1, '2017-03-11', 1)");
                     }, 1},
               Scene{dayCare, {{"IN_STAC", QDate(2017, 3, 10)}}, {}, nullptr, 1}});

  // standards, tariffs and plans
  v.push_back({"no standard for the main disease", "OSH47", "1", rec({{"KOD_MES", ""}}), rec({{"KOD_MES", "4011001"}})});
  // MES_ERR is text holding the hospital type and the standard that does not fit it.
  v.push_back({"day-care standard in round-the-clock care", "MES_ERR", "1 5012001", rec({{"KOD_MES", "5012001"}}),
               rec({{"KOD_MES", "5013001"}}), ""});
  v.push_back({"round-the-clock standard in day care", "MES_ERR", "2 5013001",
               Scene{dayCare, {}, {{"KOD_MES", "5013001"}}, nullptr, 1},
               Scene{dayCare, {}, {{"KOD_MES", "5012001"}}, nullptr, 1}, ""});
  const Values vmpReport{{"OPLAT", 6}};
  // The ticket date is compared with admission on 6 March: the 8th is flagged and the 7th is not.
  v.push_back({"ВМП ticket two days after admission", "TALON_ERR", "1",
               Scene{vmpReport, {{"TAL_D", QDate(2017, 3, 8)}}, {{"KOD_MES", "14002"}, {"VMP_MET", 13}}, nullptr, 1},
               Scene{vmpReport, {{"TAL_D", QDate(2017, 3, 7)}}, {{"KOD_MES", "14002"}, {"VMP_MET", 13}}, nullptr, 1}});
  v.push_back({"Rankin value without a tariff", "RANKIN_ERR", "1",
               Scene{{{"OPLAT", 7}}, {{"RANKIN", 6}}, {}, nullptr, 1},
               Scene{{{"OPLAT", 7}}, {{"RANKIN", 5}}, {}, nullptr, 1}});
  v.push_back({"stenting method without the stenting service", "CNT_USL_ERR", "1",
               Scene{vmpReport, {}, {{"KOD_MES", "14001"}, {"VMP_MET", 12}}, nullptr, 1},
               Scene{vmpReport, {}, {{"KOD_MES", "14001"}, {"VMP_MET", 12}},
                     [](CaseRows& r, const CaseRows::Case& c) { r.addOperation(c.idIll); }, 1}});
  // An unknown speciality code gives -1, and a known one not admissible in ОМС gives 1.
  v.push_back({"speciality not in V004", "PRVS_ERR", "-1", rec({{"PRVS", 999}}), rec({{"PRVS", 27}})});
  v.push_back({"speciality not admissible in ОМС", "PRVS_ERR", "1", rec({{"PRVS", 2}}), rec({{"PRVS", 27}})});
  v.push_back({"no federal bed profile", "PROF_ERR", "1", rec({{"PROFIL_BED", kNull}}), rec({{"PROFIL_BED", 5}})});
  v.push_back({"bed not paid by ОМС", "PROF_ERR", "1", rec({{"PR_OMS", 0}}), rec({{"PR_OMS", 5}})});
  // Federal profile 12 on the default bed gives 2. Moving the bed and the profile to 6 makes it
  // admissible.
  v.push_back({"care profile not admissible on the bed", "PROF_ERR", "2", rec({{"PR_FED", 12}}),
               rec({{"PR_FED", 12}, {"PROFIL_BED", 6}, {"PROFILE", 6}})});
  v.push_back({"no speciality at all", "MTRERR7", "1", rec({{"PRVS", kNull}, {"VR_SPEC", ""}}),
               rec({{"PRVS", kNull}, {"VR_SPEC", "27"}})});
  // A medicine starting on 5 March lies before the record's start on 6 March. The flag column
  // holds the message text itself.
  v.push_back({"medicine outside the record", "LEKAR_ERR", "Даты введения лек.препарата вне сроков лечения по МТЛ.",
               Scene{{}, {}, {}, [](CaseRows& r, const CaseRows::Case& c) {
                       r.addMedicine(c.mtlId, {{"DBEG", QDate(2017, 3, 5)}});
                     }},
               Scene{{}, {}, {}, [](CaseRows& r, const CaseRows::Case& c) {
                       r.addMedicine(c.mtlId, {{"DBEG", QDate(2017, 3, 6)}});
                     }},
               ""});
  v.push_back({"medicine without dose", "LEKAR_ERR", "Не указана доза или кол-во лек.препарата.",
               Scene{{}, {}, {}, [](CaseRows& r, const CaseRows::Case& c) { r.addMedicine(c.mtlId, {{"DOZ_VAL", 0}}); }},
               Scene{{}, {}, {}, [](CaseRows& r, const CaseRows::Case& c) { r.addMedicine(c.mtlId); }}, ""});
  v.push_back({"no plan for the profile", "PLAN_ERR", "1", rec({{"PROFILE", 9}, {"PR_OMS", 9}}),
               rec({{"PROFILE", 7}, {"PR_OMS", 7}})});
  // The default standard has no plan at the town institution's level, and standard 4011001 has
  // one.
  v.push_back({"no plan at the standard's level", "PLAN_ERR2", "1", Scene{{{"LPU", CaseRows::kTownLpu}}, {}, {}, nullptr, 1},
               Scene{{{"LPU", CaseRows::kTownLpu}}, {}, {{"KOD_MES", "4011001"}}, nullptr, 1}});

  // repeated presentation
  v.push_back({"repeat not presented the month before", "OSH_POVTOR", "1", stay({{"PR_NOV", 1}}),
               Scene{{}, {{"PR_NOV", 1}}, {}, [](CaseRows& r, const CaseRows::Case& c) { previousMonth(r, c, 0); }}});
  v.push_back({"repeat that had no sanction", "OSH_POVTOR", "2",
               Scene{{}, {{"PR_NOV", 1}}, {}, [](CaseRows& r, const CaseRows::Case& c) { previousMonth(r, c, kNull); }},
               Scene{{}, {{"PR_NOV", 1}}, {}, [](CaseRows& r, const CaseRows::Case& c) { previousMonth(r, c, 1500.0); }}});

  // in-vitro fertilisation stages
  const Values february{{"DATE_BEG", QDate(2017, 2, 1)}, {"DATE_END", QDate(2017, 2, 28)}};
  const Values februaryStay{{"IN_STAC", QDate(2017, 2, 6)}, {"OUT_STAC", QDate(2017, 2, 15)}};
  // Adds services of record 1 with the given stages. When eco is positive, it also records an
  // earlier stage for the same person, 40 days before discharge, either under this stay's id or
  // under an id 100000 higher, which stands for another case.
  auto stages = [](QList<int> own, int eco, bool sameCase) {
    return [=](CaseRows& r, const CaseRows::Case& c) {
      for (int s : own) r.addService(c.idIll, 1, {{"STAGE", s}});
      if (eco > 0)
        r.exec("insert into maked_eco (lpu_id, dr, nomib, out_stac, stage, id_ill) "
               "select 1, dr, nomib, out_stac - 40, ?, ? from stacion where id_ill = ?",
               {eco, sameCase ? c.idIll : c.idIll + 100000, c.idIll});
    };
  };
  // Before March 2017, stage 2 needs a stage 1 done earlier, even one under another case.
  v.push_back({"IVF stage 2 without stage 1 before March 2017", "ECO_ERR", "N_1",
               Scene{february, februaryStay, {}, stages({2}, 0, false), 1},
               Scene{february, februaryStay, {}, stages({2}, 1, false), 1}, ""});
  // From March 2017, stage 2 following a stage 1 of another case gives E_2, while stages 1 and 2
  // within the same case pass.
  v.push_back({"IVF stage 2 outside stage 1's case from March 2017", "ECO_ERR", "E_2",
               Scene{{}, {}, {}, stages({2}, 1, false), 1}, Scene{{}, {}, {}, stages({1, 2}, 0, false), 1}, ""});
  // A stage already recorded for another case gives R_1. The same stage under this stay's own id
  // passes.
  v.push_back({"IVF stage presented again", "ECO_ERR", "R_1", Scene{{}, {}, {}, stages({1}, 1, false), 1},
               Scene{{}, {}, {}, stages({1}, 1, true), 1}, ""});

  // representatives
  const Values baby{{"DR", QDate(2017, 2, 1)}};
  v.push_back({"child under three months without a representative", "OSH_PAR0", "1", stay(baby),
               Scene{{}, baby, {}, [](CaseRows& r, const CaseRows::Case& c) { r.addParent(c.idIll); }}});
  const QStringList parFields = {"FAMILY", "NAME", "FATHER"};
  // OSH_PAR1 to OSH_PAR3 flag a blank family name, first name and patronymic of the
  // representative. Any letter clears them.
  for (int i = 0; i < 3; ++i) {
    const QString f = parFields[i];
    v.push_back({"representative without " + f.toStdString(), QString("OSH_PAR%1").arg(i + 1), "1",
                 Scene{{}, {}, {}, [f](CaseRows& r, const CaseRows::Case& c) { r.addParent(c.idIll, {{f, ""}}); }},
                 Scene{{}, {}, {}, [f](CaseRows& r, const CaseRows::Case& c) { r.addParent(c.idIll, {{f, "А"}}); }}});
  }
  v.push_back({"representative without birth date", "OSH_PAR4", "1",
               Scene{{}, {}, {}, [](CaseRows& r, const CaseRows::Case& c) { r.addParent(c.idIll, {{"DR", kNull}}); }},
               Scene{{}, {}, {}, [](CaseRows& r, const CaseRows::Case& c) { r.addParent(c.idIll); }}});
  v.push_back({"representative without policy", "OSH_PAR5", "1",
               Scene{{}, {}, {}, [](CaseRows& r, const CaseRows::Case& c) {
                       r.addParent(c.idIll, {{"SERIA", ""}, {"NUMBER", ""}});
                     }},
               Scene{{}, {}, {}, [](CaseRows& r, const CaseRows::Case& c) {
                       r.addParent(c.idIll, {{"SERIA", "ЯЯ"}, {"NUMBER", ""}});
                     }}});
  v.push_back({"representative without region", "OSH_PAR6", "1",
               Scene{{}, {}, {}, [](CaseRows& r, const CaseRows::Case& c) { r.addParent(c.idIll, {{"OBL", ""}}); }},
               Scene{{}, {{"HASH", ""}}, {}, [](CaseRows& r, const CaseRows::Case& c) {
                       r.addParent(c.idIll, {{"OBL", ""}});  // a package stay carries no region
                     }}});
  v.push_back({"representative of another region", "OSH_PAR7", "1",
               Scene{{}, {}, {}, [](CaseRows& r, const CaseRows::Case& c) { r.addParent(c.idIll, {{"OBL", "1145"}}); }},
               Scene{{}, {{"OBL", 0}}, {}, [](CaseRows& r, const CaseRows::Case& c) {
                       r.addParent(c.idIll, {{"OBL", "1137"}});  // the child's insurance region counts
                     }}});
  return v;
}

}  // namespace

// A default stay under the fixture's reference data has no finding at all, and no flag is null.
TEST_F(CheckProcedures, DefaultCaseHasNoFinding) {
  const CaseRows::Case c = rows.addCase();
  rows.addParent(c.idIll);
  const auto result = checkRows(fund.db(), c.repn);
  ASSERT_EQ(result.size(), 1u);
  const QSqlRecord& r = result[0];
  for (int i = 0; i < r.count(); ++i) {
    const QString name = r.fieldName(i);
    const bool flag = name.startsWith("OSH") || name.startsWith("MTRERR") ||
                      QStringList{"TALON_ERR", "RANKIN_ERR", "CNT_USL_ERR", "PLAN_ERR", "PLAN_ERR2", "PRVS_ERR",
                                  "PROF_ERR", "DIAGGRP_ERR"}
                          .contains(name);
    if (!flag) continue;
    EXPECT_FALSE(r.isNull(i)) << name.toStdString();
    EXPECT_EQ(r.value(i).toString().trimmed(), "0") << name.toStdString();
  }
  for (const char* empty : {"MES_ERR", "LEKAR_ERR", "ECO_ERR"}) EXPECT_EQ(text(r, empty), "") << empty;
}

// Each scene is built as its own report. index grows twice per case, so hit and near get different
// surnames.
TEST_F(CheckProcedures, EveryFlagIsSetExactlyWhenItsSituationHolds) {
  int index = 0;
  for (const FlagCase& fc : flagCases()) {
    SCOPED_TRACE(fc.name);
    const QSqlRecord hit = run(fc.hit, ++index);
    EXPECT_EQ(text(hit, fc.column), fc.set) << fc.column.toStdString();
    const QSqlRecord near = run(fc.near, ++index);
    EXPECT_EQ(text(near, fc.column), fc.unset) << fc.column.toStdString() << " (nearest case)";
  }
}

// The procedure reuses a look-up of the row before while its values stay the same: the scenes
// as stays of one report, each situation next to its nearest one, give every row its own answer.
TEST_F(CheckProcedures, EveryRowOfAReportIsCheckedByItsOwnValues) {
  struct Expected {
    std::string name;
    QString column, value;
    int idIll, nom;
  };
  // All usable scenes become stays of this one report, with each hit placed next to its near
  // scene.
  const int repn = rows.addReport();
  std::vector<Expected> expected;
  int index = 0;
  for (const FlagCase& fc : flagCases()) {
    for (const auto& [scene, value] : {std::pair{&fc.hit, fc.set}, std::pair{&fc.near, fc.unset}}) {
      if (!scene->report.isEmpty() || scene->more) continue;  // these need a report of their own
      Values stay = scene->stay;
      if (!stay.contains("FAMILY")) stay.insert("FAMILY", QString("ПАЦИЕНТ%1").arg(++index));
      const int idIll = rows.addStay(repn, stay);
      rows.addRecord(idIll, scene->record);
      expected.push_back({fc.name, fc.column, value, idIll, scene->nom});
    }
  }
  // Guards against the filter above dropping most scenes, which would make the test prove little.
  ASSERT_GT(expected.size(), 50u);
  // Keyed by stay and record number. A second row with the same key would overwrite the first.
  std::map<std::pair<int, int>, QSqlRecord> byRecord;
  for (const QSqlRecord& r : checkRows(fund.db(), repn))
    byRecord[{r.value("ID_ILL").toInt(), r.value("NOMMTL").toInt()}] = r;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const auto it = byRecord.find({e.idIll, e.nom});
    ASSERT_NE(it, byRecord.end());
    EXPECT_EQ(text(it->second, e.column), e.value) << e.column.toStdString();
  }
}

// Numbering (OSH37) and the chain of the records (OSH38) of stays in one report: the previous
// record is taken from the row before only where that is it, whatever lies between them.
TEST_F(CheckProcedures, NumberingAndChainOfTheRecords) {
  struct Rec {
    QVariant nom;
    int start, finish;  // days of March 2017
    Values more = {};
  };
  struct StayCase {
    std::string name;
    std::vector<Rec> recs;
    QString osh37;
    std::map<int, QString> osh38;  // by record number, for every row of that number
  };
  const Values otherKind{{"OPLAT", 2}};
  const Values services{{"VIDMTL", 1}};
  // Builds n one-day records on 10 March, numbered 1 to n except that number missing is replaced
  // by twice. For example, numbered(42, 21, 20) has two records numbered 21 and none numbered 20.
  auto numbered = [](int n, int twice, int missing) {
    std::vector<Rec> recs;
    for (int i = 1; i <= n; ++i) recs.push_back({i == missing ? twice : i, 10, 10});
    return recs;
  };
  const std::vector<StayCase> cases = {
      {"a chain of three", {{1, 6, 9}, {2, 9, 12}, {3, 12, 15}}, "0", {{2, "0"}, {3, "0"}}},
      {"the third does not begin on the second's last day", {{1, 6, 9}, {2, 9, 12}, {3, 13, 15}}, "0",
       {{2, "0"}, {3, "1"}}},
      {"the second of another payment kind", {{1, 6, 9}, {2, 9, 12, otherKind}, {3, 12, 15}}, "0", {{3, "0"}}},
      {"the third begins on the first's last day past one of another kind",
       {{1, 6, 9}, {2, 9, 12, otherKind}, {3, 9, 15}}, "0", {{3, "1"}}},
      {"the second a services record", {{1, 6, 9}, {2, 9, 12, services}, {3, 9, 15}}, "0", {{3, "0"}}},
      {"number 2 twice", {{1, 6, 9}, {2, 9, 12}, {2, 9, 15}}, "1", {{2, "0"}}},
      {"numbers 1, 2, 4, 4", {{1, 6, 8}, {2, 8, 10}, {4, 10, 12}, {4, 10, 15}}, "1", {{2, "0"}, {4, "0"}}},
      {"a record without number", {{1, 6, 9}, {QVariant(), 9, 15}}, "1", {}},
      {"numbers 1 to 42", numbered(42, 0, 0), "0", {{2, "0"}, {41, "0"}, {42, "0"}}},
      {"numbers 1 to 42 with 21 twice and no 20", numbered(42, 21, 20), "1", {{21, "0"}, {42, "0"}}},
  };
  const int repn = rows.addReport();
  std::vector<int> stays;
  for (const StayCase& sc : cases) {
    // The case name, cut to 40 characters, serves as the surname and keeps the stays distinct.
    const int idIll = rows.addStay(repn, {{"FAMILY", QString::fromStdString(sc.name).left(40)}});
    for (const Rec& r : sc.recs) {
      Values v = r.more;
      v.insert("NOM_MTL", r.nom);
      v.insert("STARTD", QDate(2017, 3, r.start));
      v.insert("FINISH", QDate(2017, 3, r.finish));
      rows.addRecord(idIll, v);
    }
    stays.push_back(idIll);
  }
  std::map<int, std::vector<QSqlRecord>> byStay;
  for (const QSqlRecord& r : checkRows(fund.db(), repn)) byStay[r.value("ID_ILL").toInt()].push_back(r);
  for (size_t i = 0; i < cases.size(); ++i) {
    const StayCase& sc = cases[i];
    SCOPED_TRACE(sc.name);
    // operator[] gives an empty vector for a stay with no rows, which the next assertion catches.
    const auto& got = byStay[stays[i]];
    ASSERT_FALSE(got.empty());
    for (const QSqlRecord& r : got) EXPECT_EQ(text(r, "OSH37"), sc.osh37);
    // Every row of each listed record number is checked. seen proves that at least one such row
    // exists.
    for (const auto& [nom, value] : sc.osh38) {
      int seen = 0;
      for (const QSqlRecord& r : got) {
        if (r.value("NOMMTL").toInt() != nom) continue;
        ++seen;
        EXPECT_EQ(text(r, "OSH38"), value) << "record " << nom;
      }
      EXPECT_GT(seen, 0) << "no row of record " << nom;
    }
  }
}

// A licence found for one row is reused for the next rows of the same institution, hospital
// type, profile, payment kind and age group only on the days it covers.
TEST_F(CheckProcedures, LicenceOfEveryRowOnItsOwnDay) {
  // Two licences for profile 8: 1 to 9 March, and from 12 March with no end. 10 and 11 March are
  // covered by neither.
  rows.exec("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end, vozrast) "
            "values (101, 1, 1, 8, 1, '2017-03-01', '2017-03-09', 0)");
  rows.exec("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end, vozrast) "
            "values (102, 1, 1, 8, 1, '2017-03-12', null, 0)");
  struct Row {
    int profile;
    int finish;  // day of March 2017
    QDate born;
    QString osh32;
  };
  const QDate adult(1980, 5, 15), child(2010, 1, 1);
  // Days 10 and 11 are flagged and the covered days are not. The days jump back and forth (13, 8,
  // 11, 9), so a reused licence is rechecked on every row. Profile 6 passes for the child born in
  // 2010 and is flagged for the adult.
  const std::vector<Row> order = {
      {8, 8, adult, "0"},  {8, 9, adult, "0"},  {8, 10, adult, "1"}, {8, 12, adult, "0"}, {8, 13, adult, "0"},
      {8, 8, adult, "0"},  {8, 11, adult, "1"}, {8, 9, adult, "0"},  {6, 10, child, "0"}, {6, 10, adult, "1"},
  };
  const int repn = rows.addReport();
  std::vector<int> stays;
  for (const Row& r : order) {
    const int idIll = rows.addStay(repn, {{"DR", r.born}});
    rows.addRecord(idIll, {{"PROFILE", r.profile}, {"PR_OMS", r.profile}, {"FINISH", QDate(2017, 3, r.finish)}});
    stays.push_back(idIll);
  }
  std::map<int, QString> byStay;
  for (const QSqlRecord& r : checkRows(fund.db(), repn)) byStay[r.value("ID_ILL").toInt()] = text(r, "OSH32");
  for (size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(byStay[stays[i]], order[i].osh32) << "row " << i << ", day " << order[i].finish;
}

TEST_F(CheckProcedures, DoubledPlanRowsAreReadByTheLowestId) {
  // The institution's plan (regional volume) doubled by a row without regional volume, added
  // last: it decides the plan check only when its id is the lower one.
  const CaseRows::Case c = rows.addCase();
  // Each call first removes any doubling row left by the previous call, so exactly one doubling
  // row exists. Its only volume is 100 in pgg_m for the stay's discharge month.
  const auto planErr2 = [&](int id) {
    rows.exec("delete from plan2month where plan_idx in (0, 1000)");
    rows.exec("delete from planindex where id in (0, 1000)");
    rows.exec("insert into planindex (id, lpu, oplat, ts, profile) values (?, ?, 1, 1, ?)",
              {id, CaseRows::kLpu, CaseRows::kProfile});
    rows.exec("insert into plan2month (plan_idx, n_month, pgk_m, pgg_m) "
              "select ?, extract(month from s.out_stac), 0, 100 from stacion s where s.id_ill = ?",
              {id, c.idIll});
    const auto result = checkRows(fund.db(), c.repn);
    return result.empty() ? QString("<none>") : text(result[0], "PLAN_ERR2");
  };
  // Id 0 sorts before the institution's own plan, so the doubling row decides and the check fails.
  // Id 1000 sorts after it, so the plan check passes.
  EXPECT_EQ(planErr2(0), "1");
  EXPECT_EQ(planErr2(1000), "0");
}

TEST_F(CheckProcedures, ValuesOfTheRow) {
  // Record 1 runs from 6 to 10 March, and record 2, added next, starts on the 10th. The third
  // record, of payment kind 6, is left out, so two rows come back.
  const CaseRows::Case c = rows.addCase({}, {{"NOVOR", 11003171}, {"SUM_MEK", 0}},
                                        {{"COST_SF", 100.5}, {"FINISH", QDate(2017, 3, 10)},
                                         {"ACCOMP1", "J18.9"}, {"MES_ACC1", "5021001"},
                                         {"ACCOMP2", "I11.9"},
                                         {"ACCOMP3", "K35.8"}, {"MES_ACC3", "5031001"}});
  rows.addRecord(c.idIll, {{"STARTD", QDate(2017, 3, 10)}, {"COST_SF", 200}});
  rows.addRecord(c.idIll, {{"OPLAT", 6}, {"COST_SF", 999}});  // another payment kind
  rows.addParent(c.idIll, {{"FAMILY", "ПЕТРОВА"}, {"DR", QDate(1990, 2, 1)}});
  const auto result = checkRows(fund.db(), c.repn);
  ASSERT_EQ(result.size(), 2u);
  const QSqlRecord& r = result[0];
  EXPECT_EQ(text(r, "FAMILY"), "ИВАНОВ");
  EXPECT_EQ(r.value("ID_ILL").toInt(), c.idIll);
  EXPECT_EQ(r.value("NOMMTL").toInt(), 1);
  EXPECT_EQ(r.value("DR").toDate(), QDate(1980, 5, 15));
  EXPECT_EQ(r.value("DIN_STAC").toDate(), QDate(2017, 3, 6));
  EXPECT_EQ(r.value("DOUT_STAC").toDate(), QDate(2017, 3, 15));
  EXPECT_EQ(r.value("FINISH").toDate(), QDate(2017, 3, 10));
  EXPECT_EQ(r.value("OPLAT").toInt(), 1);
  // KOL counts the two records of payment kind 1, and COST_SF sums their costs: 100.5 + 200 =
  // 300.5. The 999 of the payment-kind-6 record is not included.
  EXPECT_EQ(r.value("KOL").toInt(), 2);
  EXPECT_DOUBLE_EQ(r.value("COST_SF").toDouble(), 300.5);
  EXPECT_DOUBLE_EQ(r.value("SUM_MEK").toDouble(), 0);
  EXPECT_EQ(r.value("REPN").toInt(), c.repn);
  EXPECT_EQ(r.value("LPU_MCOD").toInt(), 370001);
  EXPECT_EQ(r.value("P_TS").toInt(), 1);
  EXPECT_EQ(r.value("DATE_REP").toDate(), QDate(2017, 3, 31));
  EXPECT_EQ(text(r, "MCOD"), "370001");
  EXPECT_EQ(text(r, "H_SMOCOD"), "37001");
  EXPECT_EQ(text(r, "H_SMOOK"), "37000");
  EXPECT_EQ(text(r, "H_SMOOGRN"), "1023700000011");
  EXPECT_EQ(text(r, "COMP_NAME"), "ВЕЛНОРМЕД");
  EXPECT_EQ(r.value("H_VPOLIS").toInt(), 3);
  EXPECT_EQ(r.value("H_FDOCS").toInt(), 14);
  EXPECT_EQ(text(r, "H_DOCSER"), "24 05");
  EXPECT_EQ(text(r, "H_DOCNUM"), "123456");
  EXPECT_EQ(r.value("PR_FED").toInt(), 97);
  EXPECT_EQ(r.value("P_BED").toInt(), 5);
  EXPECT_EQ(r.value("PRVS").toInt(), 76);
  EXPECT_EQ(r.value("POL").toInt(), 1);
  EXPECT_EQ(text(r, "NUMBER"), "3755210812345678");
  EXPECT_EQ(text(r, "RAION"), "ИВАНОВСКИЙ");
  EXPECT_EQ(text(r, "NOVOR"), "11003171");
  EXPECT_EQ(text(r, "PR_FAM"), "ПЕТРОВА");
  EXPECT_EQ(r.value("PR_DR").toDate(), QDate(1990, 2, 1));
  EXPECT_EQ(text(r, "KOD_MES"), "5011001");
  EXPECT_EQ(text(r, "STAC_DIAG"), "I10");
  EXPECT_EQ(text(r, "NOZOLOG"), "I10-I15");
  EXPECT_EQ(text(r, "VOZ"), "1");
  EXPECT_EQ(text(r, "UR_K"), "+");
  // accompanying diseases with a standard, numbered without the one that has none
  EXPECT_EQ(text(r, "MES_ACC"), "_1=5021001;_2=5031001;");
  EXPECT_EQ(text(r, "ACCOMP"), "_1=J18.9;_2=K35.8;");
  EXPECT_EQ(text(r, "ACC_NOZ"), "_1=J18;_2=K35.8;");
  EXPECT_EQ(text(r, "ACC_URG"), "_1=+;_2=-;");
  EXPECT_EQ(text(r, "ACC_URR"), "_1=-;_2=-;");
  EXPECT_EQ(text(r, "ACC_URK"), "_1=+;_2=+;");
  EXPECT_EQ(r.value("SROK").toInt(), 10);
  EXPECT_EQ(r.value("IDCASE").toInt(), c.idIll);
  EXPECT_EQ(result[1].value("NOMMTL").toInt(), 2);
  // The second record has no accompanying diseases, so its MES_ACC is empty.
  EXPECT_EQ(text(result[1], "MES_ACC"), "");
}

TEST_F(CheckProcedures, UnknownInsurerOfTheHomeRegion) {
  // Insurer 1234 is unknown. The stay has no MEK sum, and the patient is born in 2010.
  const CaseRows::Case c = rows.addCase({}, {{"POLIS", "1234"}, {"SUM_MEK", kNull}, {"DR", QDate(2010, 5, 1)}});
  const auto result = checkRows(fund.db(), c.repn);
  ASSERT_EQ(result.size(), 1u);
  // No insurer code or name is found, but the home region's code is still filled, and OSH41 is
  // set.
  EXPECT_EQ(text(result[0], "H_SMOCOD"), "");
  EXPECT_EQ(text(result[0], "H_SMOOK"), "37000");
  EXPECT_EQ(text(result[0], "COMP_NAME"), "");
  EXPECT_EQ(text(result[0], "OSH41"), "1");
  EXPECT_DOUBLE_EQ(result[0].value("SUM_MEK").toDouble(), -1);  // not through МЭК yet
  // VOZ is 2 for the child, against 1 for the adult patient of ValuesOfTheRow.
  EXPECT_EQ(text(result[0], "VOZ"), "2");
}

// The check rows are the pricing cursor's rows in its order, duplicates of a stay with two
// representatives included.
TEST_F(CheckProcedures, RowsFollowThePricingCursor) {
  // This standard begins on 10 March, after the period start bound as :deps, so its record fails
  // the date test and is not in the cursor.
  rows.exec("insert into mes (kod, srok, datefrom) values ('5099001', 5, '2017-03-10')");
  // reports: day care first in number, round-the-clock after it; one of another month
  const int dayCare = rows.addReport({{"TIP_STAC", 2}});
  const int round1 = rows.addReport();
  const int round2 = rows.addReport();
  const int other = rows.addReport({{"DATE_BEG", QDate(2017, 2, 1)}, {"DATE_END", QDate(2017, 2, 28)}});

  const int a = rows.addStay(dayCare);
  rows.addRecord(a);
  const int b = rows.addStay(round2);
  rows.addRecord(b, {{"NOM_MTL", 2}, {"STARTD", QDate(2017, 3, 10)}});
  rows.addRecord(b, {{"NOM_MTL", 1}, {"FINISH", QDate(2017, 3, 10)}});
  const int c = rows.addStay(round1);
  rows.addRecord(c, {{"KOD_MES", ""}});
  rows.addRecord(c, {{"KOD_MES", "12345"}});            // intensive-care standard valid in the month
  rows.addRecord(c, {{"KOD_MES", "54321"}});            // no such standard: not in the cursor
  rows.addRecord(c, {{"KOD_MES", "5099001"}});          // standard begins inside the month: not in the cursor
  rows.addRecord(c, {{"OPLAT", 6}});                    // another payment kind
  rows.addRecord(c, {{"VIDMTL", 1}});                   // services record
  // intensive-care codes as the text of a number: with trailing blanks, with a leading zero (no
  // such standard), negative with two standards valid in the month (two rows each)
  rows.exec("insert into mes_it (kod, srok, datefrom) values (-12, 3, '2016-01-01')");
  rows.exec("insert into mes_it (kod, srok, datefrom) values (-12, 4, '2016-06-01')");
  rows.addRecord(c, {{"KOD_MES", "12345  "}});
  rows.addRecord(c, {{"KOD_MES", "012345"}});
  rows.addRecord(c, {{"KOD_MES", "-12"}});
  rows.addParent(c);
  rows.addParent(c, {{"FAMILY", "СИДОРОВ"}});
  const int d = rows.addStay(round1);
  rows.addRecord(d);
  const int e = rows.addStay(other);
  rows.addRecord(e);
  const int nothing = rows.addReport();

  // The rows the check procedure must follow. Only records of the bound payment kind with VIDMTL 0
  // are kept. For payment kinds 1 and 7 a record also needs a blank standard, a standard of seven
  // or more characters valid in the period, or a shorter intensive-care code valid in the period.
  // Payment kind 6 needs any non-blank standard. The ORDER BY is appended by the caller.
  const QString cursor =
      "select r.tip_stac, iif((coalesce(s.sum_mek, 0)=0) and s.sum_mek is not null ,1,0) is_mek, r.lpu, s.*, m.*, mi.*, lk.oms, mes.*, coalesce(pr.family,'') pr_fam, \r"
      "coalesce(pr.name,'') pr_name, coalesce(pr.polis,'') pr_polis, lm.mcod lpu_mcod, r.date_end, s.rankin \r"
      "from STACION s\rleft join parents pr on pr.id_ill=s.id_ill\rjoin reports r on r.repn=s.repn\r"
      "join lpu_mcod lm on lm.lpu_id=r.lpu\rleft JOIN MTL m on s.id_ill=m.id_ill\rleft JOIN LST_KOIKI lk on lk.tip=m.profile\r"
      "left JOIN MES mes on mes.kod=m.kod_mes and mes.datefrom<=s.out_stac and (mes.dateto>=s.out_stac or mes.dateto is null) \r"
      "left join mes_it mi on cast(mi.kod as varchar(5))=coalesce(m.kod_mes,'')\r"
      "where (s.repn=:repn1 or s.repn=:repn2 or s.repn=:repn3 or s.repn=:repn4) and (m.oplat=:oplat) and (m.vidmtl=0) and\r"
      " (\r  ( ((1=:oplat) or (7=:oplat)) and\r"
      "   (((trim(m.kod_mes)<>'') and ( ((mes.datefrom<=:deps) and ((mes.dateto>=:depp) or (mes.dateto is null)) and (char_length(trim(m.kod_mes))>=7)) or \r"
      "       ((mi.datefrom<=:deps) and ((mi.dateto>=:depp) or (mi.dateto is null)) and (char_length(trim(m.kod_mes))<7)) ) ) or \r"
      "    (trim(m.kod_mes)='')) ) or\r   ( (6=:oplat) and (trim(m.kod_mes)<>'') ) \r )\r";
  // Binds up to four reports. Slots beyond the list repeat its last report, so {round2} fills all
  // four with round2.
  auto cursorRows = [&](const QString& order, const QList<int>& repns) {
    QSqlQuery q(fund.db());
    EXPECT_TRUE(q.prepare(cursor + order)) << q.lastError().text().toStdString();
    for (int i = 0; i < 4; ++i) q.bindValue(QString(":repn%1").arg(i + 1), repns.value(i, repns.last()));
    q.bindValue(":oplat", 1);
    q.bindValue(":deps", QDate(2017, 3, 1));
    q.bindValue(":depp", QDate(2017, 3, 31));
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    std::vector<std::pair<int, int>> out;
    const int stay = q.record().indexOf("ID_ILL");
    const int nom = q.record().indexOf("NOM_MTL");
    while (q.next()) out.emplace_back(q.value(stay).toInt(), q.value(nom).toInt());
    return out;
  };
  // Takes the stay id and record number of each check row, in the procedure's order.
  auto procRows = [&](int r1, int r2, int r3, int r4) {
    std::vector<std::pair<int, int>> out;
    for (const QSqlRecord& r : checkRows(fund.db(), r1, r2, r3, r4))
      out.emplace_back(r.value("ID_ILL").toInt(), r.value("NOMMTL").toInt());
    return out;
  };

  const QList<int> slot{dayCare, round1, round2, nothing};
  const auto expected = cursorRows("order by r.tip_stac, r.repn, s.id_ill, m.nom_mtl", slot);
  // round-the-clock reports first, by number; stays by id; records by number; stay c twice
  // (two representatives); c's records 3 to 6 and 8 are not in the cursor
  const std::vector<std::pair<int, int>> byHand{{c, 1}, {c, 1}, {c, 2}, {c, 2}, {c, 7}, {c, 7}, {c, 9}, {c, 9},
                                                {c, 9}, {c, 9}, {d, 1}, {b, 1}, {b, 2}, {a, 1}};
  // Record 7 ("12345" with trailing blanks) is in the cursor, while record 8 ("012345") is not.
  // Record 9 ("-12") matches two intensive-care standards, and the two representatives double each
  // row, which gives four rows.
  EXPECT_EQ(expected, byHand);
  EXPECT_EQ(procRows(dayCare, round1, round2, nothing), expected);
  // the slot's unused parameters are 0 for the checks and repeat the last report for the pricing
  EXPECT_EQ(procRows(round2, 0, 0, 0), cursorRows("order by r.tip_stac, r.repn, s.id_ill, m.nom_mtl", {round2}));
  // the pricing pass orders the same rows by discharge
  auto pricing = cursorRows("order by s.out_stac, s.id_ill,m.nom_mtl", slot);
  std::sort(pricing.begin(), pricing.end());
  auto checks = expected;
  std::sort(checks.begin(), checks.end());
  EXPECT_EQ(pricing, checks);
  // the pricing pass's own cursor, its standards joined by number, gives them in that order
  QSqlQuery own(fund.db());
  ASSERT_TRUE(own.prepare(PricingCursorSql())) << own.lastError().text().toStdString();
  // Binds the same four reports, payment kind 1 and the period 1 to 31 March 2017.
  BindPricingCursor(own, {dayCare, round1, round2, nothing}, 1, QDate(2017, 3, 1), QDate(2017, 3, 31));
  ASSERT_TRUE(own.exec()) << own.lastError().text().toStdString();
  std::vector<std::pair<int, int>> ownRows;
  while (own.next())
    ownRows.emplace_back(own.value(QStringLiteral("id_ill")).toInt(), own.value(QStringLiteral("nom_mtl")).toInt());
  // The pricing pass's own cursor gives exactly the discharge-ordered rows of the replica cursor.
  EXPECT_EQ(ownRows, cursorRows("order by s.out_stac, s.id_ill,m.nom_mtl", slot));
}

TEST_F(CheckProcedures, ReportWithoutTreatmentRecordsGivesNoRows) {
  const int empty = rows.addReport();
  // A stay with no records, so the report has nothing to check.
  rows.addStay(empty);  // a stay without records
  EXPECT_TRUE(checkRows(fund.db(), empty).empty());
  // Report number 0 gives no rows either, and neither does the analysis procedure for report 0.
  EXPECT_TRUE(checkRows(fund.db(), 0).empty());
  EXPECT_TRUE(select(fund.db(), "select * from sp_analiz(?, 0, 0, 0)", {0}).empty());
}

TEST_F(CheckProcedures, ServicesOfARecord) {
  const CaseRows::Case c = rows.addCase();
  // Returns the error code and service code of the first row check_mtlusl gives for the record, or
  // "none" when there is no row.
  auto first = [&](int nom) {
    const auto r = select(fund.db(), "select err, uslug from check_mtlusl(?, ?)", {c.idIll, nom});
    return r.empty() ? QString("none") : QString("%1 %2").arg(r[0].value(0).toInt()).arg(text(r[0], "USLUG"));
  };
  EXPECT_EQ(first(1), "none");
  rows.addService(c.idIll, 1);
  // A default service has error code 0.
  EXPECT_EQ(first(1), "0 B01.001.001");
  rows.addService(c.idIll, 1, {{"USLUG", "A16.12.004.009"}, {"KOLVO", kNull}});
  // A service with a NULL quantity has error code 2.
  EXPECT_EQ(first(1), "2 A16.12.004.009");
  rows.addService(c.idIll, 1, {{"USLUG", "X00.000"}});
  rows.addService(c.idIll, 2, {{"USLUG", "B01.001.001"}});
  // the first faulty service comes first whatever its kind
  EXPECT_EQ(first(1), "2 A16.12.004.009");
  // Record 1 has three services and record 2 has one. The rows of record 1 come in error order 2,
  // 1, 0.
  EXPECT_EQ(select(fund.db(), "select * from check_mtlusl(?, 1)", {c.idIll}).size(), 3u);
  const auto all = select(fund.db(), "select err from check_mtlusl(?, 1)", {c.idIll});
  EXPECT_EQ(all[1].value(0).toInt(), 1);
  EXPECT_EQ(all[2].value(0).toInt(), 0);
  EXPECT_EQ(first(2), "0 B01.001.001");
  rows.addService(c.idIll, 3, {{"USLUG", ""}});
  // A blank service code gives error code 1. The trimmed code is empty, which leaves "1 ".
  EXPECT_EQ(first(3), "1 ");
}

TEST_F(CheckProcedures, AnalysisRowPerStay) {
  const int repn = rows.addReport();
  const int one = rows.addStay(repn, {{"FAMILY", "ЯКОВЛЕВ"}, {"MTLCOSTMTL", 1234.56}});
  rows.addRecord(one);
  rows.addRecord(one);
  rows.addRecord(one, {{"OPLAT", 6}});
  const int two = rows.addStay(repn, {{"FAMILY", "АБРАМОВ"}});
  rows.addRecord(two);
  const int elsewhere = rows.addStay(rows.addReport(), {{"FAMILY", "БОРИСОВ"}});
  rows.addRecord(elsewhere);

  // One row per stay of the given report, ordered by surname. The stay in the other report is not
  // included.
  const auto r = select(fund.db(), "select * from sp_analiz(?, 0, 0, 0)", {repn});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(text(r[0], "FAMILY"), "АБРАМОВ");
  // KOL counts the records of payment kind 1. The payment-kind-6 record is not counted, so the
  // first stay has 2.
  EXPECT_EQ(r[0].value("KOL").toInt(), 1);
  // MTLCOSTMTL comes from the stay card and is 0 where the card does not set it.
  EXPECT_DOUBLE_EQ(r[0].value("MTLCOSTMTL").toDouble(), 0);
  EXPECT_EQ(text(r[1], "FAMILY"), "ЯКОВЛЕВ");
  EXPECT_EQ(text(r[1], "NAME"), "ИВАН");
  EXPECT_EQ(text(r[1], "FATHER"), "ИВАНОВИЧ");
  EXPECT_EQ(r[1].value("DR").toDate(), QDate(1980, 5, 15));
  EXPECT_EQ(r[1].value("KOL").toInt(), 2);
  EXPECT_DOUBLE_EQ(r[1].value("MTLCOSTMTL").toDouble(), 1234.56);
  // NOMIB is the stay id written as text.
  EXPECT_EQ(text(r[1], "NOMIB"), QString::number(one));
  EXPECT_EQ(r[1].value("ID_ILL").toInt(), one);
}
