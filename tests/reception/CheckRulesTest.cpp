/*
 * Drives ApplyCheckRules from a table of rule cases. Each case starts from a record that no rule
 * finds anything in, changes a few fields or lookups, and is run once for the local population (0)
 * and once for out-of-region patients (1). The expected Result builds the concatenated finding
 * text, the МЭК entries and the block, warning and passed-over flags in the order the rules add
 * them. Further tests cover the identification lookup, the parsing of accompanying standards and
 * how CheckRow stores columns set by name.
 */
#include "reception/CheckRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

// gtest looks up PrintTo for QString in the global namespace, so failing expectations show the
// text rather than raw bytes.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// ID_ILL of the record and the case id that most findings are filed under.
constexpr int kStay = 501;
// Set as CurrentCaseId, so entries expected with this id show which rules file under the cursor's
// case rather than the record's.
constexpr int kCursorStay = 777;  // case id of the rules that take the pricing cursor's stay

// The five inputs of ApplyCheckRules, kept together so that a case's setter can change any of
// them.
struct Scene {
  CheckRow row;
  CursorRow cursor;
  StayFacts stay;
  CheckEnv env;
  CheckLookups lookups;
};

// A record that no rule finds anything in.
Scene cleanScene(int population) {
  // Every field gets a value no rule flags, so a case that changes one field expects only that
  // rule's finding. The population argument decides whether the local or the out-of-region
  // expectation applies.
  Scene s;
  CheckRow& r = s.row;
  r.FAMILY = "ИВАНОВ";
  r.NAME = "ИВАН";
  r.FATHER = "ИВАНОВИЧ";
  r.ID_ILL = kStay;
  r.NOMMTL = 1;
  r.NOMIB = "1001";
  r.DR = QDate(1980, 5, 15);
  r.DIN_STAC = r.STARTD = QDate(2017, 3, 6);
  r.DOUT_STAC = r.FINISH = QDate(2017, 3, 15);
  r.OPLAT = 1;
  r.KOL = 1;
  // A negative sum lets the repeat-case lookup run; the case that sets Money() (zero) expects no
  // repeat finding.
  r.SUM_MEK = Money::fromRoubles(-1);
  r.date_rep = QDate(2017, 3, 31);
  r.mcod = "370001";
  r.h_smocod = "37001";
  r.h_smook = "37000";
  r.h_vpolis = 3;
  r.h_fdocs = 14;
  r.h_docser = "24 05";
  r.h_docnum = "123456";
  r.pr_fed = 97;
  r.pol = 1;
  r.prvs = "76";
  r.p_bed = "5";
  r.RAION = "ИВАНОВСКИЙ";
  r.COMP_NAME = "ВЕЛНОРМЕД";
  r.NUMBER = "3755210812345678";
  r.novor = "0";
  // A level 5 standard whose level flags UR_G, UR_R and UR_K are all "+", so no level finding
  // arises.
  r.KOD_MES = "5011001";
  r.NOZOLOG = "I10-I15";
  r.VOZ = "1";
  r.UR_G = r.UR_R = r.UR_K = "+";
  r.STAC_DIAG = "I10";
  // Flags are set to "0", not left empty. The "no code flag at all" cases show that an empty first
  // diagnosis flag keeps the other diagnosis flags from being reported.
  for (Flag* flag :
       {&r.TALON_ERR, &r.RANKIN_ERR, &r.CNT_USL_ERR, &r.osh47, &r.osh48, &r.plan_err, &r.plan_err2, &r.OSH1, &r.OSH2,
        &r.OSH3, &r.OSH4, &r.OSH5, &r.OSH6, &r.OSH7, &r.OSH8, &r.OSH10, &r.OSH11, &r.OSH12, &r.OSH14, &r.OSH15,
        &r.OSH16, &r.OSH17, &r.OSH18, &r.OSH19, &r.OSH20, &r.OSH25, &r.OSH27, &r.OSH32, &r.OSH33, &r.OSH34, &r.OSH35,
        &r.OSH36, &r.OSH37, &r.OSH38, &r.OSH39, &r.OSH40, &r.OSH41, &r.OSH42, &r.OSH43, &r.OSH45, &r.OSH49,
        &r.OSH_VOV, &r.OSH21_1, &r.OSH21_2, &r.OSH21_3, &r.OSH21_4, &r.OSH22_1, &r.OSH22_2, &r.OSH22_3, &r.OSH22_4,
        &r.OSH23_1, &r.OSH23_2, &r.OSH23_3, &r.OSH23_4, &r.OSH24_1, &r.OSH24_2, &r.OSH24_3, &r.OSH24_4})
    *flag = "0";
  // A present cursor row for the same stay and record number; the case that resets it to
  // CursorRow{} expects no package-date finding.
  s.cursor.present = true;
  s.cursor.ID_ILL = kStay;
  s.cursor.NOM_MTL = 1;
  // On or after 2017; the case that moves it to 31 December 2016 expects the ticket-date finding
  // to vanish.
  s.cursor.date_end = QDate(2017, 3, 31);
  s.cursor.TAL_D = s.cursor.TAL_P = QDate(2017, 3, 1);
  s.cursor.P_PER = "1";
  s.cursor.PR_OMS = "5";
  s.env.Population = population;
  s.env.Month = 3;
  s.env.Year = 2017;
  s.env.CurrentCaseId = kCursorStay;
  // 400 months keeps every age-based exemption off; the two-month case relies on this lookup.
  s.lookups.StayAgeMonths = [](int) { return 400; };
  return s;
}

// What the rules are expected to find.
struct Result {
  QString text;
  std::vector<rMEK> entries;
  bool block = false;
  bool info = false;
  bool passedOver = false;

  // Only МЭК findings add an entry; blocks and informs change the text and a flag.
  Result& mek(quint16 code, const QString& t, int caseId = kStay) {
    text += t;
    entries.push_back({caseId, code, t});
    return *this;
  }
  Result& blocks(const QString& t) {
    text += t;
    block = true;
    return *this;
  }
  Result& informs(const QString& t) {
    text += t;
    info = true;
    return *this;
  }
};
Result Mek(quint16 code, const QString& t, int caseId = kStay) { return Result().mek(code, t, caseId); }
Result Block(const QString& t) { return Result().blocks(t); }
Result Info(const QString& t) { return Result().informs(t); }
Result None() { return {}; }

// The setter changes a clean scene. When outOfRegion is empty the local expectation is used for
// both populations.
struct RuleCase {
  std::string name;
  std::function<void(Scene&)> set;
  Result local;
  std::optional<Result> outOfRegion;  // the local result when not given
};

// Entries are compared field by field after the sizes match. The ASSERT ends only this helper, so
// the flag checks are skipped when the count differs.
void expectResult(const CheckOutcome& o, const Result& r, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(o.mek.MekErrorText, r.text);
  ASSERT_EQ(o.mek.MekErrors.size(), r.entries.size());
  for (size_t i = 0; i < r.entries.size(); ++i) {
    EXPECT_EQ(o.mek.MekErrors[i].MekCode, r.entries[i].MekCode) << "entry " << i;
    EXPECT_EQ(o.mek.MekErrors[i].CaseId, r.entries[i].CaseId) << "entry " << i;
    EXPECT_EQ(o.mek.MekErrors[i].MekText, r.entries[i].MekText) << "entry " << i;
  }
  EXPECT_EQ(o.RowErrorFlag, r.block);
  EXPECT_EQ(o.RowWarningFlag, r.info);
  EXPECT_EQ(o.PassedOver, r.passedOver);
}

// Returns a setter that marks one flag member as "1".
auto flag(Flag CheckRow::*m) {
  return [m](Scene& s) { s.row.*m = "1"; };
}
// RegistrySource 2 is the package origin the pricing-cursor rules need; the "packages of DBF
// origin" case with source 1 expects nothing from them.
void xmlRoute(Scene& s) {
  s.env.XmlPackagesFound = true;
  s.env.RegistrySource = 2;
}

std::vector<RuleCase> ruleCases() {
  std::vector<RuleCase> v;
  // inog is the out-of-region expectation; leaving it out makes both runs expect the local result.
  auto add = [&](std::string name, std::function<void(Scene&)> set, Result local,
                 std::optional<Result> inog = std::nullopt) { v.push_back({std::move(name), std::move(set), local, inog}); };

  // package dates (pricing cursor) and identity documents
  add("ВМП ticket date missing", [](Scene& s) { xmlRoute(s); s.env.CurOplat = 6; s.cursor.TAL_D = QDate(); },
      Mek(52, "Не указана дата выдачи талона на ВМП.", kCursorStay));
  // Same ВМП ticket case as above, but with the cursor's end date in 2016.
  add("not before 2017", [](Scene& s) { xmlRoute(s); s.env.CurOplat = 6; s.cursor.TAL_D = QDate(); s.cursor.date_end = QDate(2016, 12, 31); },
      None());
  add("ВМП ticket date on the dBase route", [](Scene& s) { s.env.CurOplat = 6; s.cursor.TAL_D = QDate(); }, None());
  add("packages of DBF origin", [](Scene& s) { xmlRoute(s); s.env.RegistrySource = 1; s.env.CurOplat = 6; s.cursor.TAL_D = QDate(); },
      None());
  add("planned date missing", [](Scene& s) { xmlRoute(s); s.env.CurOplat = 6; s.cursor.TAL_P = QDate(); },
      Mek(52, "Не указана дата план.госп. по ВМП.", kCursorStay));
  add("planned date only for ВМП", [](Scene& s) { xmlRoute(s); s.cursor.TAL_P = QDate(); }, None());
  add("transfer sign missing", [](Scene& s) { xmlRoute(s); s.cursor.P_PER = ""; },
      Mek(52, "Не указан признак перевода.", kCursorStay));
  add("transfer sign 5", [](Scene& s) { xmlRoute(s); s.cursor.P_PER = "5"; },
      Mek(53, "Недопустимое значение(5) признака перевода.", kCursorStay));
  add("transfer sign 4", [](Scene& s) { xmlRoute(s); s.cursor.P_PER = "4"; }, None());
  add("package dates without a cursor row", [](Scene& s) { xmlRoute(s); s.cursor = CursorRow{}; }, None());
  // The record's id is found among the listed failing cases even with another id before it.
  add("identity document", [](Scene& s) { s.env.DocumentErrorCases = {"12", QString::number(kStay)}; },
      Block("Нарушение заполнения док.уд.лич."));
  // Without records of the payment kind the later rules are skipped: OSH41 and an empty mcod are
  // set but not reported, and PassedOver is true.
  Result passed = Block("Нарушение заполнения док.уд.лич.");
  passed.passedOver = true;
  add("no record of the payment kind: the later rules are passed over",
      [](Scene& s) { s.env.DocumentErrorCases = {QString::number(kStay)}; s.stay.HasRecordsOfKind = false; s.row.OSH41 = "1"; s.row.mcod = ""; },
      passed);

  // repeat cases, slot of the population
  auto repeat = [](Scene& s) {
    // The lookup is given the population as its slot, so the two runs expect slot 0 and slot 1 in
    // the text.
    s.lookups.RepeatCases = [](int slot, const CheckRow& r, MekState& mek) {
      AddMekError(mek, QString("Запись дублируется в ОМС (КС) слот %1").arg(slot), 71, r.ID_ILL);
    };
  };
  add("repeat case in the database", repeat, Mek(71, "Запись дублируется в ОМС (КС) слот 0"), Mek(71, "Запись дублируется в ОМС (КС) слот 1"));
  // A zero МЭК sum means the stay has already been through МЭК, and the lookup's finding is not
  // expected.
  add("repeat case: stay through МЭК already", [=](Scene& s) { repeat(s); s.row.SUM_MEK = Money(); }, None());
  // Work mode 2 with report mode 1 skips the repeat check, while report mode 1 alone (next case)
  // keeps it.
  add("repeat case: forming in work mode 2", [=](Scene& s) { repeat(s); s.env.WhoDetail = 2; s.env.ReportMode = 1; }, None());
  add("repeat case: forming in work mode 1", [=](Scene& s) { repeat(s); s.env.ReportMode = 1; }, Mek(71, "Запись дублируется в ОМС (КС) слот 0"),
      Mek(71, "Запись дублируется в ОМС (КС) слот 1"));

  // coded fields, МЭК 52 locally, blocking for out-of-region patients
  const std::pair<Flag CheckRow::*, const char*> coded[] = {
      {&CheckRow::OSH2, "Невозм.зн.поля STAN_OBSL."}, {&CheckRow::OSH3, "Невозм.зн.поля STAN_LECEN."},
      {&CheckRow::OSH4, "Невозм.зн.поля KASH_MES."},  {&CheckRow::OSH7, "Невозм.зн.поля KURACIA."},
      {&CheckRow::OSH8, "Невозм.зн.поля EXTREN."},    {&CheckRow::OSH10, "Невозм.зн.поля INTERRUPT."}};
  // МЭК 52 locally and a block for out-of-region patients. The second case shows that the flag is
  // ignored when the standard code is blank and NOZOLOG holds a single code.
  for (const auto& [m, text] : coded) {
    add(std::string("coded field ") + text, flag(m), Mek(52, text), Block(text));
    // The init-capture copies the member pointer from the structured binding into the lambda.
    add(std::string("coded field without standard ") + text, [m = m](Scene& s) { s.row.*m = "1"; s.row.KOD_MES = "  "; s.row.NOZOLOG = "I10"; },
        None());
  }

  // registry packages only
  auto xml = [](std::function<void(Scene&)> f) {
    // Registry packages with source 1, the condition for the speciality, bed profile and medicine
    // checks; the same setters without it expect nothing.
    return [f](Scene& s) { s.env.XmlPackagesFound = true; s.env.RegistrySource = 1; f(s); };
  };
  // The text embeds prvs ("76") from the clean record.
  add("speciality not in ОМС", xml([](Scene& s) { s.row.prvs_err = 1; }), Mek(69, "спец.(код: 76) недопустима в системе ОМС"));
  add("speciality on the dBase route", [](Scene& s) { s.row.prvs_err = 1; }, None());
  add("speciality unknown", xml([](Scene& s) { s.row.prvs_err = -1; }), Block("спец.(код: 76) не найдена в справочнике V004"));
  add("bed profile missing", xml([](Scene& s) { s.row.prof_err = 1; }), Block("Проф.койки не указан или не оплачивается по ОМС"));
  // The text embeds p_bed ("5") and pr_fed ("97").
  add("bed profile and care profile", xml([](Scene& s) { s.row.prof_err = 2; }),
      Mek(53, "Проф.койки(код: 5) не соотв.профилю мед.пом.(код: 97)"));
  add("medicines", xml([](Scene& s) { s.row.Lekar_err = "Не указана доза или кол-во лек.препарата."; }),
      Mek(53, "Не указана доза или кол-во лек.препарата."));
  // A report date of 31 January 2017 falls before the medicine check applies.
  add("medicines before February 2017",
      xml([](Scene& s) { s.row.Lekar_err = "Не указана доза."; s.row.date_rep = QDate(2017, 1, 31); }), None());

  // attachment locally; documents of out-of-region patients of packages
  add("no attachment", [](Scene& s) { s.row.mcod = " "; }, Mek(57, "Отсутствует код прикрепления"), None());
  // Passport checks of out-of-region patients run only on the package route, and only for policy
  // type 1; the clean record's type 3 is exempt.
  add("out-of-region: no passport", xml([](Scene& s) { s.row.h_vpolis = 1; s.row.h_docser = ""; s.row.h_docnum = " "; }),
      None(), Mek(53, "Не записан паспорт у иногороднего больного"));
  add("out-of-region: passport of a new-style policy holder", xml([](Scene& s) { s.row.h_docser = ""; s.row.h_docnum = ""; }),
      None(), None());
  add("out-of-region: no document type", xml([](Scene& s) { s.row.h_vpolis = 1; s.row.h_fdocs = 0; }), None(),
      Mek(53, "У иногороднего больного не указан тип паспорта"));
  // Born 2005, so under 14 at admission on 6 March 2017.
  add("out-of-region: passport under 14",
      xml([](Scene& s) { s.row.DR = QDate(2005, 1, 1); }), None(), Mek(53, "У иногороднего больного до 14 лет не может быть паспорта."));
  // Born 6 March 2003, exactly 14 on the admission day, so a passport is allowed.
  add("out-of-region: passport at 14",
      xml([](Scene& s) { s.row.DR = QDate(2003, 3, 6); }), None(), None());
  add("out-of-region: dBase route", [](Scene& s) { s.row.h_vpolis = 1; s.row.h_docser = ""; s.row.h_docnum = ""; }, None(), None());

  // fields of the record and the stay
  add("rubric without subrubric", [](Scene& s) { s.row.DIAGGRP_ERR = 1; }, Mek(53, "Отсутствует подрубрика для диагноза"));
  // ВМП records (OPLAT 6) are exempt from the subrubric rule.
  add("subrubric for ВМП", [](Scene& s) { s.row.DIAGGRP_ERR = 1; s.row.OPLAT = 6; }, None());
  // Filed under the cursor's case id, not the record's.
  add("ВМП ticket late", flag(&CheckRow::TALON_ERR), Mek(53, "Талон на ВМП выдан позже госп.более чем на день", kCursorStay));
  add("osh47", flag(&CheckRow::osh47), Mek(53, "Не указан МЭС по осн.заболеванию"));
  add("osh48", flag(&CheckRow::osh48), Mek(53, "В стат.карте не указан МКБ по осн.заболеванию"));
  add("OSH5", flag(&CheckRow::OSH5), Mek(53, "Невозм.зн.поля \"Результат лечения\"."));
  add("OSH6", flag(&CheckRow::OSH6),
      Mek(53, "Невозм.зн.поля \"Исход лечения\".(Исход лечения \"продолжает лечение в отделении\" может заполняться "
              "только на на койках фтизиатрического, психиатрического и наркологического профиля)"));
  add("OSH11", flag(&CheckRow::OSH11), Mek(53, "Отс.проф.в МТЛ."));
  add("OSH12", flag(&CheckRow::OSH12), Mek(53, "Отс.диаг.в МТЛ."));
  add("OSH14", flag(&CheckRow::OSH14), Block("Отс.зак.сл.в МТЛ."));
  add("OSH15", flag(&CheckRow::OSH15), Mek(53, "Отс.рез.леч.в МТЛ."));
  add("OSH16", flag(&CheckRow::OSH16), Mek(53, "Отс.исх.леч.в МТЛ."));
  add("OSH17", flag(&CheckRow::OSH17), Block("Невозм.зн.поля DOKUMENT."));
  add("OSH18", flag(&CheckRow::OSH18), Mek(53, "Невозм.зн.поля POL."));
  add("OSH19", flag(&CheckRow::OSH19), Mek(53, "Отс.дата рожд."));
  add("OSH27", flag(&CheckRow::OSH27), Mek(57, "Не зап.ни один док."));
  add("OSH20", flag(&CheckRow::OSH20), Mek(53, "Несоот.стр.комп. и обл.стр.комп."));

  // diagnoses
  struct Diag {
    Flag CheckRow::*f1, CheckRow::*f2, CheckRow::*f3, CheckRow::*f4;
    const char* place;
    bool unknownBlocks, mismatchBlocks;
  } diags[] = {
      {&CheckRow::OSH21_1, &CheckRow::OSH21_2, &CheckRow::OSH21_3, &CheckRow::OSH21_4, "по осн.заб.", false, false},
      {&CheckRow::OSH22_1, &CheckRow::OSH22_2, &CheckRow::OSH22_3, &CheckRow::OSH22_4, "по соп.заб.№1.", false, true},
      {&CheckRow::OSH23_1, &CheckRow::OSH23_2, &CheckRow::OSH23_3, &CheckRow::OSH23_4, "по соп.заб.№2.", true, true},
      {&CheckRow::OSH24_1, &CheckRow::OSH24_2, &CheckRow::OSH24_3, &CheckRow::OSH24_4, "по соп.заб.№3.", true, true},
  };
  // Main diagnosis findings are always МЭК 53. The first accompanying diagnosis blocks on sex or
  // age mismatch, and the second and third also block on an unknown code; not-paid is МЭК 61
  // everywhere.
  for (const Diag& d : diags) {
    const QString place = QString::fromUtf8(d.place);
    const QString unknown = "Несущ.шифр МКБ " + place;
    const QString sex = "Несоот.нозол. и пола " + place;
    const QString age = "Несоот.нозол. и возр." + place;
    add("unknown " + place.toStdString(), flag(d.f1), d.unknownBlocks ? Block(unknown) : Mek(53, unknown));
    add("not paid " + place.toStdString(), flag(d.f2), Mek(61, "Не оплач.диаг.по ОМС " + place));
    add("sex " + place.toStdString(), flag(d.f3), d.mismatchBlocks ? Block(sex) : Mek(53, sex));
    add("age " + place.toStdString(), flag(d.f4), d.mismatchBlocks ? Block(age) : Mek(53, age));
    // With all four flags set only the unknown-code text is expected.
    add("unknown code hides the others " + place.toStdString(),
        [d](Scene& s) { s.row.*d.f1 = "1"; s.row.*d.f2 = "1"; s.row.*d.f3 = "1"; s.row.*d.f4 = "1"; },
        d.unknownBlocks ? Block(unknown) : Mek(53, unknown));
    // An empty unknown-code flag means the slot was not checked, so the not-paid flag is not
    // reported.
    add("no code flag at all " + place.toStdString(), [d](Scene& s) { s.row.*d.f1 = ""; s.row.*d.f2 = "1"; }, None());
  }

  // tariffs, licences, repeats, newborns, IVF, plans, insurer
  add("Rankin", flag(&CheckRow::RANKIN_ERR), Mek(65, "Несоответствие тарифа за оказанную медицинскую помощь (Rankin)."), None());
  const Result stenting = Mek(118, "Отсутствуют услуги \"A16.12.004.009\" по данному методу ВМП", kCursorStay);
  // From August 2017 onwards (checked up to July 2018) and local only; July 2017 expects nothing.
  add("stenting service from August 2017", [](Scene& s) { s.row.CNT_USL_ERR = "1"; s.env.Month = 8; }, stenting, None());
  add("stenting service in July 2017", flag(&CheckRow::CNT_USL_ERR), None());
  add("stenting service in February 2018", [](Scene& s) { s.row.CNT_USL_ERR = "1"; s.env.Month = 2; s.env.Year = 2018; },
      stenting, None());
  add("stenting service in January 2018", [](Scene& s) { s.row.CNT_USL_ERR = "1"; s.env.Month = 1; s.env.Year = 2018; },
      stenting, None());
  add("stenting service in July 2018", [](Scene& s) { s.row.CNT_USL_ERR = "1"; s.env.Month = 7; s.env.Year = 2018; },
      stenting, None());
  // The value holds the hospital type, a blank and the standard code, and both appear in the text.
  add("standard of the other hospital type", [](Scene& s) { s.row.MES_ERR = "1 5012001"; },
      Mek(53, "Несоот.кода МЭС(5012001) типу стац(1)."));
  add("hospital type without standard", [](Scene& s) { s.row.MES_ERR = "1 5012001"; s.row.KOD_MES = " "; s.row.NOZOLOG = "I10"; }, None());
  add("OSH32", flag(&CheckRow::OSH32), Mek(66, "Отс.лиц."));
  // Reported only in work mode 2 and not in January; work mode 1 expects nothing.
  add("repeat not presented before, work mode 2", [](Scene& s) { s.row.osh_povtor = 1; s.env.WhoDetail = 2; },
      Mek(55, "Повторно предъявленный случай не предъявлялся в прошлом месяце!"));
  add("repeat not presented before, work mode 2 in January", [](Scene& s) { s.row.osh_povtor = 1; s.env.WhoDetail = 2; s.env.Month = 1; }, None());
  add("repeat not presented before, work mode 1", [](Scene& s) { s.row.osh_povtor = 1; }, None());
  add("repeat without sanctions", [](Scene& s) { s.row.osh_povtor = 2; }, Mek(62, "На повторно предъявленный случай не было санкций!"));
  add("OSH49", flag(&CheckRow::OSH49), Mek(53, "Дата поступления (перевода, выписки) в выходные (праздничные)дни;"));
  // A newborn number with birth 61 days before admission is past the two-month limit; 60 days is
  // still allowed.
  add("newborn 61 days old", [](Scene& s) { s.row.novor = "11003171"; s.row.DR = s.row.DIN_STAC.addDays(-61); },
      Mek(53, "У ребёнка старше двух месяцев не может стоять признак новорожденного."));
  add("newborn 60 days old", [](Scene& s) { s.row.novor = "11003171"; s.row.DR = s.row.DIN_STAC.addDays(-60); }, None());
  // The letter of eco_err picks the message and the digit is the stage number.
  add("IVF stage skipped", [](Scene& s) { s.row.eco_err = "N_1"; }, Mek(65, "Пропущен этап ЭКО №1."));
  add("IVF stage again", [](Scene& s) { s.row.eco_err = "R_3"; }, Mek(65, "Повторное предъявление этапа ЭКО №3."));
  add("IVF stages apart", [](Scene& s) { s.row.eco_err = "E_2"; }, Mek(65, "Все этапы ЭКО должны быть внутри одного случая"));
  add("no plan for the profile", flag(&CheckRow::plan_err), Mek(66, "На данный профиль (5) нет плана."));
  add("no plan at the level", flag(&CheckRow::plan_err2), Mek(66, "На данный уровень (5) нет плана."));
  add("OSH33", flag(&CheckRow::OSH33), Mek(66, "Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней"));
  add("unknown insurer", [](Scene& s) { s.row.h_smocod = ""; }, Mek(53, "Неизвестная СМО"));
  // Another territory's insurer (45000 rather than 37000) is not flagged when the code is empty.
  add("insurer of another territory", [](Scene& s) { s.row.h_smocod = ""; s.row.h_smook = "45000"; }, None());

  // standard of the main disease
  add("main standard unknown", [](Scene& s) { s.row.KOD_MES = "5099999 "; s.row.NOZOLOG = " "; },
      Block("Несущ.МЭС.по осн.заб.(5099999)."));
  // A blank standard is blocked locally with empty parentheses and not reported for out-of-region
  // patients.
  add("blank main standard", [](Scene& s) { s.row.KOD_MES = "  "; s.row.NOZOLOG = ""; }, Block("Несущ.МЭС.по осн.заб.()."), None());
  add("main standard unknown for ВМП", [](Scene& s) { s.row.NOZOLOG = ""; s.row.OPLAT = 6; }, None());
  add("level Р of the main standard", [](Scene& s) { s.row.KOD_MES = "3011001"; s.row.UR_R = "-"; },
      Info("Несоот.ур.проф.койки МЭСу по осн.заб.(3011001)."));
  // Leading blanks are trimmed before the level is read and in the text.
  add("level Р of a main standard with leading blanks", [](Scene& s) { s.row.KOD_MES = "  3011001"; s.row.UR_R = "-"; },
      Info("Несоот.ур.проф.койки МЭСу по осн.заб.(3011001)."));
  add("level К by the 12th character", [](Scene& s) { s.row.KOD_MES = "12345678901312"; s.row.UR_K = "-"; },
      Info("Несоот.ур.проф.койки МЭСу по осн.заб.(12345678901312)."));
  // Three "-" level flags on this 12-character code give the same warning text twice.
  add("levels Р and Г", [](Scene& s) { s.row.KOD_MES = "301100112342"; s.row.UR_R = "-"; s.row.UR_G = "-"; s.row.UR_K = "-"; },
      Info("Несоот.ур.проф.койки МЭСу по осн.заб.(301100112342).").informs(
          "Несоот.ур.проф.койки МЭСу по осн.заб.(301100112342)."));
  // Licence duplicates turn the level warning off.
  add("level with licence duplicates", [](Scene& s) { s.row.KOD_MES = "3011001"; s.row.UR_R = "-"; s.env.LicenceDuplicatesFound = true; },
      None());
  // A missing licence replaces the level warning with МЭК 66.
  add("level without licence", [](Scene& s) { s.row.KOD_MES = "3011001"; s.row.UR_R = "-"; s.row.OSH32 = "1"; }, Mek(66, "Отс.лиц."));
  // The local text trims the standard code and the out-of-region text keeps its leading blank; the
  // diagnosis is trimmed in both.
  add("main diagnosis outside the standard", [](Scene& s) { s.row.STAC_DIAG = " J18.9"; s.row.KOD_MES = " 5011001"; },
      Block("Несоот.диаг.МЭСу по осн.заб.(5011001, J18.9)."), Block("Несоот.диаг.МЭСу по осн.заб.( 5011001, J18.9)."));

  // accompanying standards
  auto accompanying = [](Scene& s) {
    s.row.MES_ACC = "_1=5021001;_2=3031001;";
    s.row.ACCOMP = "_1=J18.9;_2=K35.8;";
    s.row.ACC_NOZ = "_1=J18;_2=K35.8;";
    s.row.ACC_URR = "_1=+;_2=+;";
    s.row.ACC_URG = "_1=+;_2=+;";
    s.row.ACC_URK = "_1=+;_2=+;";
  };
  add("two accompanying standards without finding", accompanying, None());
  // An empty nosology for entry 1 marks its standard unknown (МЭК 52).
  add("accompanying standard unknown", [=](Scene& s) { accompanying(s); s.row.ACC_NOZ = "_1=;_2=K35.8;"; },
      Mek(52, "Несущ.МЭС.по соп.заб.№1(5021001)."));
  // Both level flags are "-", but only the second standard (level 3) is reported.
  add("level of the second accompanying standard", [=](Scene& s) { accompanying(s); s.row.ACC_URR = "_1=-;_2=-;"; },
      Info("Несоот.ур.проф.койки МЭСу по соп.заб.№2(3031001)."));
  // K35.8 lies outside entry 1's nosology J18, so only entry 1 is blocked.
  add("accompanying diagnosis outside the standard", [=](Scene& s) { accompanying(s); s.row.ACCOMP = "_1=K35.8;_2=K35.8;"; },
      Block("Несоот.диаг.МЭСу по соп.заб.№1(5021001, K35.8)."));
  // A non-numeric marker makes the count 0 (see AccompanyingMesCount), so no accompanying rule
  // runs.
  add("accompanying: no number after the last marker",
      [=](Scene& s) { accompanying(s); s.row.MES_ACC = "_1=5021001;_x=1;"; s.row.ACCOMP = "_1=K35.8;"; }, None());
  add("accompanying standards without diagnoses", [=](Scene& s) { accompanying(s); s.row.ACCOMP = " "; s.row.ACC_NOZ = ""; }, None());

  // results against the card, district, dates, policy, names
  add("OSH34", flag(&CheckRow::OSH34), Block("Несоот.рез.леч.по стац.карте и посл.МТЛ."));
  // A services record (HasVidMtl1) exempts the card-result rule, as it does OSH38 below.
  add("OSH34 with a services record", [](Scene& s) { s.row.OSH34 = "1"; s.stay.HasVidMtl1 = true; }, None());
  add("OSH35", flag(&CheckRow::OSH35), Block("Несоот.исх.леч.по стац.карте и посл.МТЛ."));
  add("OSH39", flag(&CheckRow::OSH39), Info("Нет кода МЭС по реанимации"));
  // Blocked locally only, and not on the package route.
  add("district missing", [](Scene& s) { s.row.RAION = " "; }, Block("Не зап.поле RAION."), None());
  add("district on the package route", xml([](Scene& s) { s.row.RAION = ""; }), None());
  // 1899 fails both birth-date rules, a missing date too, and 2100 only the year rule.
  add("born 1899", [](Scene& s) { s.row.DR = QDate(1899, 12, 30); },
      Block("Не введена или не корректная дата рождения.").blocks("Год рожд.долж.нач.на 19 или 20."));
  add("no birth date", [](Scene& s) { s.row.DR = QDate(); },
      Block("Не введена или не корректная дата рождения.").blocks("Год рожд.долж.нач.на 19 или 20."));
  add("born 2100", [](Scene& s) { s.row.DR = QDate(2100, 1, 1); }, Block("Год рожд.долж.нач.на 19 или 20."));
  // Admission must be in the report year or the one before: 2016 passes for 2017, 2015 is blocked.
  add("admission in 2016", [](Scene& s) { s.row.DIN_STAC = QDate(2016, 12, 1); s.row.STARTD = s.row.DIN_STAC; }, None());
  add("admission in 2015", [](Scene& s) { s.row.DIN_STAC = QDate(2015, 12, 31); s.row.STARTD = s.row.DIN_STAC; },
      Block("Год даты пост.в стац.дол.быть текущ.или предыд."));
  // The admission year is judged against the discharge year, so 2009 passes with discharge in
  // 2010.
  add("discharge in 2010 accepts 2009", [](Scene& s) {
        s.row.DIN_STAC = s.row.STARTD = QDate(2009, 12, 25);
        s.row.DOUT_STAC = s.row.FINISH = QDate(2010, 1, 5);
      }, None());
  // Without a discharge date both year rules fail.
  add("no discharge date", [](Scene& s) { s.row.DOUT_STAC = QDate(); },
      Block("Год даты пост.в стац.дол.быть текущ.или предыд.").blocks("Год даты вып.из стац.дол.быть текущ.или предыд."));
  add("policy of an uninsured", [](Scene& s) { s.row.COMP_NAME = "Не застрахованное население"; s.row.SERIA = "ЯЯ"; },
      Block("Запол.полис у не застр.бол."));
  add("uninsured without series", [](Scene& s) { s.row.COMP_NAME = "Не застрахованное население"; }, None());
  // Patients of other states are blocked only in the out-of-region run.
  add("out-of-region: other states", [](Scene& s) { s.row.COMP_NAME = "ДРУГИЕ ГОСУДАРСТВА"; }, None(),
      Block("Население из \"Других государств\" не принимается к оплате по ОМС."));
  add("out-of-region: no profile", xml([](Scene& s) { s.row.pr_fed = 0; }), None(), Block("Отсутствие профиля в МТЛ"));
  add("out-of-region: no main diagnosis", [](Scene& s) { s.row.STAC_DIAG = " "; s.row.KOD_MES = ""; }, None(),
      Block("Отсутствие диагноза по основному заболеванию"));
  add("out-of-region: sex", [](Scene& s) { s.row.pol = 0; }, None(), Block("Невозможное значение \"пол пациента\""));
  add("out-of-region: no policy", [](Scene& s) { s.row.NUMBER = "0"; }, None(), Block("Не запол.полис у застр.бол."));
  // At two months old an out-of-region patient may lack a policy.
  add("out-of-region: no policy at two months", [](Scene& s) { s.row.NUMBER = ""; s.lookups.StayAgeMonths = [](int) { return 2; }; },
      None(), None());
  // The text lists the separators as ";_" for "ИВАНОВ_ПЕТРОВ;", not in the order they appear.
  add("separators in the surname", [](Scene& s) { s.row.FAMILY = "ИВАНОВ_ПЕТРОВ;"; }, Info("В фамилии бол.есть недоп.символы(;_)."));
  add("separators in the name", [](Scene& s) { s.row.NAME = ".ИВАН"; }, Info("В имени бол.есть недоп.символы(.)."));
  add("separators in the patronymic", [](Scene& s) { s.row.FATHER = "ИВАН,ОВИЧ"; }, Info("В отчестве бол.есть недоп.символы(,)."));
  // The name is trimmed before its length is checked and in the text.
  add("one-letter surname", [](Scene& s) { s.row.FAMILY = " Ю "; }, Info("Фамилия не может состоять из одного символа(Ю)."));
  add("one-letter name", [](Scene& s) { s.row.NAME = "И"; }, Info("Имя не может состоять из одного символа(И)."));
  add("one-letter patronymic", [](Scene& s) { s.row.FATHER = "И"; }, Info("Отчество не может состоять из одного символа(И)."));

  // also for budget records
  add("OSH41", flag(&CheckRow::OSH41), Block("Отсутствует код страховой компании."));
  add("OSH42", flag(&CheckRow::OSH42), Block("Несоотв.возраста профилю койки."));
  add("OSH36", flag(&CheckRow::OSH36), Block("Несоот.дат по стац.карте и МТЛ."));
  // Treatment starting one day after it finishes is blocked.
  add("record ends before it begins", [](Scene& s) { s.row.STARTD = s.row.FINISH.addDays(1); },
      Block("Дата окончания лечения по МТЛ меньше даты начала лечения."));
  add("OSH38", flag(&CheckRow::OSH38), Mek(53, "Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ."));
  add("OSH38 with a services record", [](Scene& s) { s.row.OSH38 = "1"; s.stay.HasVidMtl1 = true; }, None());
  const std::pair<int CheckRow::*, const char*> parents[] = {
      {&CheckRow::OSH_PAR0, "У ребенка в возрасте до 3 месяцев не заполнены данные о родителе."},
      {&CheckRow::OSH_PAR1, "В данных представителя не заполнена фамилия."},
      {&CheckRow::OSH_PAR2, "В данных представителя не заполнено имя."},
      {&CheckRow::OSH_PAR3, "В данных представителя не заполнено отчество."},
      {&CheckRow::OSH_PAR4, "В данных представителя не заполнена дата рождения."},
      {&CheckRow::OSH_PAR5, "В данных представителя не заполнена серия,номер полиса."},
      {&CheckRow::OSH_PAR6, "В данных представителя не указана область проживания"},
      {&CheckRow::OSH_PAR7, "Несовпадение области проживания представителя и ребенка"}};
  // Representative flags are ints. The out-of-region text begins with a blank.
  for (const auto& [m, text] : parents)
    add(std::string("representative: ") + text, [m = m](Scene& s) { s.row.*m = 1; }, Block(text), Block(QString(" ") + text));
  // The service lookup answers only for this stay's first record; err 1 means an unknown code, 2 a
  // missing quantity and 0 a correct service.
  auto services = [](int err) {
    return [err](Scene& s) {
      s.stay.HasVidMtl1 = true;
      s.lookups.FirstService = [err](int idIll, int nom) -> std::optional<ServiceCheck> {
        if (idIll != kStay || nom != 1) return std::nullopt;
        return ServiceCheck{err, "X00.000"};
      };
    };
  };
  add("unknown service", services(1), Block("Несуществующий код услуги X00.000"), None());
  add("service without quantity", services(2), Block("Не указано кол-во оказанных услуг X00.000"), None());
  add("correct service", services(0), None(), None());
  // Without a services record the lookup's error is not reported.
  add("no services record", [=](Scene& s) { services(1)(s); s.stay.HasVidMtl1 = false; }, None(), None());
  add("OSH43", flag(&CheckRow::OSH43), Block("Не указано кол-во дней совместного нахождения с ребенком одного из родителей"));
  add("OSH_VOV", flag(&CheckRow::OSH_VOV), Block("Не найден в реестре ветеранов ВОВ"), None());
  add("OSH45", flag(&CheckRow::OSH45), Block("Не указана медицинская организация, к которой прикриплен пациент"), None());

  // Flags padded with blanks still read as set or as "-".
  add("CHAR flags padded with blanks", [](Scene& s) { s.row.OSH41 = "1   "; s.row.KOD_MES = "3011001"; s.row.UR_R = "-   "; },
      Info("Несоот.ур.проф.койки МЭСу по осн.заб.(3011001).").blocks("Отсутствует код страховой компании."));

  // order and budget records
  add("texts in rule order", [](Scene& s) { s.row.OSH41 = "1"; s.row.OSH2 = "1"; s.row.mcod = ""; s.row.OSH39 = "1"; },
      Mek(52, "Невозм.зн.поля STAN_OBSL.").mek(57, "Отсутствует код прикрепления").informs("Нет кода МЭС по реанимации").blocks(
          "Отсутствует код страховой компании."),
      Block("Невозм.зн.поля STAN_OBSL.").informs("Нет кода МЭС по реанимации").blocks("Отсутствует код страховой компании."));
  // A budget record (OPLAT 2) skips to the rules for every record, so only OSH41 and OSH43 are
  // reported.
  add("budget record skips to the checks of every record",
      [](Scene& s) { s.row.OPLAT = 2; s.row.OSH2 = "1"; s.row.mcod = ""; s.row.RAION = ""; s.row.OSH41 = "1"; s.row.OSH43 = "1"; },
      Block("Отсутствует код страховой компании.").blocks(
          "Не указано кол-во дней совместного нахождения с ребенком одного из родителей"));
  return v;
}

}  // namespace

TEST(CheckRules, EveryRuleGivesItsTextCodeAndOutcome) {
  for (const RuleCase& c : ruleCases()) {
    for (int population : {0, 1}) {
      Scene s = cleanScene(population);
      c.set(s);
      // The out-of-region expectation is used only for population 1 when a case gives one.
      const Result& expected = population == 0 || !c.outOfRegion ? c.local : *c.outOfRegion;
      expectResult(ApplyCheckRules(s.row, s.cursor, s.stay, s.env, s.lookups), expected,
                   c.name + (population == 0 ? " (local)" : " (out-of-region)"));
    }
  }
}

TEST(CheckRules, CleanRecordHasNoFinding) {
  for (int population : {0, 1}) {
    Scene s = cleanScene(population);
    expectResult(ApplyCheckRules(s.row, s.cursor, s.stay, s.env, s.lookups), None(), "clean");
  }
}

// The identification of out-of-region patients runs before the package checks of the record.
TEST(CheckRules, IdentificationOfOutOfRegionPatients) {
  // Identification runs once, only with packages and population 1, and its text falls between the
  // coded field finding and the speciality finding.
  for (bool packages : {false, true}) {
    for (int population : {0, 1}) {
      Scene s = cleanScene(population);
      s.env.XmlPackagesFound = packages;
      s.row.prvs_err = 1;
      s.row.OSH10 = "1";
      int calls = 0;
      s.lookups.Identify = [&](const CheckRow& r, MekState& mek) {
        ++calls;
        AddMekError(mek, "Запись не проходила страховую идентификацию в ТФ ОМС", 57, r.ID_ILL);
      };
      const CheckOutcome o = ApplyCheckRules(s.row, s.cursor, s.stay, s.env, s.lookups);
      const bool identified = packages && population == 1;
      EXPECT_EQ(calls, identified ? 1 : 0);
      QString expected = population == 0 ? "Невозм.зн.поля INTERRUPT." : "Невозм.зн.поля INTERRUPT.";
      if (identified) expected += "Запись не проходила страховую идентификацию в ТФ ОМС";
      if (packages) expected += "спец.(код: 76) недопустима в системе ОМС";
      EXPECT_EQ(o.mek.MekErrorText, expected) << packages << population;
    }
  }
}

TEST(CheckRules, AccompanyingEntries) {
  EXPECT_EQ(AccompanyingMesCount("_1=5021001;_2=5031001;"), 2);
  EXPECT_EQ(AccompanyingMesCount("_1=5021001;"), 1);
  EXPECT_EQ(AccompanyingMesCount(""), 0);
  // A non-numeric marker makes the whole list count as empty.
  EXPECT_EQ(AccompanyingMesCount("_1=5021001;_x=1;"), 0);
  EXPECT_EQ(AccompanyingValue("_1=A;_2=B;", 2), "B");
  EXPECT_EQ(AccompanyingValue("_1=A;_2=B;", 3), "");
  EXPECT_TRUE(MesLevelIs("3011001", u'3', u'1'));
  // The level is read from the 12th character of the trimmed code.
  EXPECT_TRUE(MesLevelIs(" 123456789011", u'3', u'1'));  // 12th character of the trimmed code
  EXPECT_FALSE(MesLevelIs("5011001", u'3', u'1'));
}

TEST(CheckRules, RowColumnsByName) {
  CheckRow r;
  // Column names match regardless of case, values are converted to the member's type, a null
  // QVariant leaves an empty string, and an unknown name returns false.
  EXPECT_TRUE(r.set("osh_vov", "1"));
  EXPECT_TRUE(r.set("SUM_MEK", -1.0));
  EXPECT_TRUE(r.set("dr", QDate(1980, 1, 2)));
  EXPECT_TRUE(r.set("OSH_PAR3", 1));
  EXPECT_TRUE(r.set("NOMIB", QVariant()));
  EXPECT_FALSE(r.set("NO_SUCH_COLUMN", 1));
  EXPECT_EQ(r.OSH_VOV, "1");
  EXPECT_EQ(r.SUM_MEK, Money::fromRoubles(-1));
  EXPECT_EQ(r.DR, QDate(1980, 1, 2));
  EXPECT_EQ(r.OSH_PAR3, 1);
  EXPECT_TRUE(r.NOMIB.isEmpty());
}

// A flag column keeps one character without the blanks around it; whatever else it is given
// reads as neither set nor zero, as the text it replaces did.
TEST(CheckRules, FlagColumnsAsTheirTexts) {
  struct Case {
    QVariant value;
    bool set, zero, empty;
    QString trimmed;
  };
  // "10" is kept as the replacement character U+FFFD, so it reads as neither set nor zero, and the
  // integer 1 becomes "1".
  const Case cases[] = {
      {QStringLiteral("1"), true, false, false, "1"},   {QStringLiteral("0"), false, true, false, "0"},
      {QStringLiteral("1   "), true, false, false, "1"}, {QStringLiteral(" 0"), false, true, false, "0"},
      {QStringLiteral(""), false, false, true, ""},     {QStringLiteral("   "), false, false, true, ""},
      {QVariant(), false, false, true, ""},              {QStringLiteral("10"), false, false, false, QString(QChar(0xFFFD))},
      {QStringLiteral("Г"), false, false, false, "Г"},  {1, true, false, false, "1"},
  };
  for (const Case& c : cases) {
    CheckRow r;
    // Set to "1" first, so each case shows that the new value replaces it.
    r.OSH41 = "1";
    ASSERT_TRUE(r.set("OSH41", c.value));
    SCOPED_TRACE(c.value.toString().toStdString());
    EXPECT_EQ(IsSet(r.OSH41), c.set);
    EXPECT_EQ(IsZero(r.OSH41), c.zero);
    EXPECT_EQ(r.OSH41.isEmpty(), c.empty);
    EXPECT_EQ(r.OSH41.trimmed(), c.trimmed);
    // For text values the stored flag is set exactly when the raw text is.
    if (c.value.typeId() == QMetaType::QString) {
      EXPECT_EQ(IsSet(r.OSH41), IsSet(c.value.toString()));
    }
  }
}
