// The load of a dBase report into the fund database (LoadDbfCases), read back from the tables. One
// file: every case shares the fixture month, its reference rows and the read-back helpers.

#include "fixtures/CaseRows.h"
#include "fixtures/InstitutionBooks.h"
#include "fixtures/ReportFolder.h"
#include "packages/DbfForXml.h"
#include "reception/CaseValues.h"
#include "reception/LoadDbfCases.h"
#include "reception/Registration.h"
#include "run/RunContext.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>

using fixtures::ReportFolder;
using fixtures::ReportOptions;
using fixtures::Stay;
using fixtures::Treatment;

namespace {

// A value read back, in one comparable form: null, dates as YYYY-MM-DD (with the time when it is
// not midnight), numbers without trailing zeros, texts without trailing blanks.
QString norm(const QVariant& v) {
  // A null reads as "<null>", so it never matches an empty text; kNull normalizes to the same
  // marker, which is how an expectation asks for a null column.
  if (v.isNull()) return QStringLiteral("<null>");
  // Conversion goes by the value's type id, so a column read back as a date, a timestamp, a double
  // or anything else each gets its own comparable form.
  switch (v.typeId()) {
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime: {
      const QDateTime t = v.toDateTime();
      // A timestamp at midnight compares as a bare date, so an expectation given as a QDate
      // matches a column read back as a timestamp. For example, 2017-03-10 00:00 gives
      // "2017-03-10", and 2017-03-10 10:30 keeps its time.
      return t.time() == QTime(0, 0) ? t.date().toString(Qt::ISODate) : t.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    }
    // Fifteen significant digits in 'g' form drop trailing zeros: 12345.67 stays "12345.67" and
    // 1.0 gives "1", the same text an int 1 gets from toString.
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', 15);
    default: {
      // CHAR columns come back padded
      QString t = v.toString();
      while (t.endsWith(QLatin1Char(' '))) t.chop(1);
      // Only trailing blanks are chopped; leading blanks stay, which is why expectations such as "
      // AB 12" keep their left padding.
      return t;
    }
  }
}

using Expected = QList<std::pair<const char*, QVariant>>;
// A default-constructed QVariant is null; see norm's first branch.
const QVariant kNull;

// Binds are added positionally in list order, one per "?". A failed exec is recorded without
// stopping the test, and the rows read so far (none) are returned, so later checks still run.
QList<QSqlRecord> rows(const QSqlDatabase& db, const QString& sql, const QVariantList& binds = {}) {
  QSqlQuery q(db);
  q.prepare(sql);
  for (const QVariant& b : binds) q.addBindValue(b);
  if (!q.exec()) ADD_FAILURE() << q.lastError().text().toStdString() << "\n" << sql.toStdString();
  QList<QSqlRecord> out;
  while (q.next()) out << q.record();
  return out;
}

// Exactly one row is expected. On zero rows, value(0) gives an empty record, whose values read as
// invalid, so callers see 0 or an empty text rather than a crash.
QSqlRecord one(const QSqlDatabase& db, const QString& sql, const QVariantList& binds = {}) {
  const QList<QSqlRecord> r = rows(db, sql, binds);
  EXPECT_EQ(r.size(), 1) << sql.toStdString();
  return r.value(0);
}

// The first column of the single row is read as an int, so the same helper serves counts and
// single keys such as id_ill; it gives 0 when no row came back.
int count(const QSqlDatabase& db, const QString& sql, const QVariantList& binds = {}) {
  return one(db, sql, binds).value(0).toInt();
}

// Each named column must exist. An ASSERT inside a void helper returns only from the helper, so a
// missing column ends this row's checks while the test goes on. Values compare through norm, so an
// int expectation matches a numeric column whatever its SQL type.
void expectRow(const QSqlRecord& rec, const Expected& expected, const std::string& what) {
  for (const auto& [column, value] : expected) {
    ASSERT_GE(rec.indexOf(column), 0) << what << ": no column " << column;
    EXPECT_EQ(norm(rec.value(column)).toStdString(), norm(value).toStdString()) << what << "." << column;
  }
}

// Reference rows the load and the conversion read.
void seedReference(FundDb& fund) {
  // Bed types 1 and 2 give the OMS profiles 11 and 12 and the bed profiles 101 and 102. Result 199
  // ended in 2010, so a 2017 stay can only map to 101. Profile 12 has two federal codes, 98 and
  // 97, and the expectations below fix 97 as the one written.
  fund.exec(
      "insert into lst_koiki (tip, name, oms, new_bed) values (1, 'Терапевтические', 11, 101);\n"
      "insert into lst_koiki (tip, name, oms, new_bed) values (2, 'Хирургические', 12, 102);\n"
      "insert into result_fed (idrmp, old_result, datebeg, dateend) values (101, 1, '2011-01-01', null);\n"
      "insert into result_fed (idrmp, old_result, datebeg, dateend) values (199, 1, '2001-01-01', '2010-12-31');\n"
      "insert into ishod_fed (idiz, old_id, datebeg, dateend) values (201, 1, null, null);\n"
      "insert into fed_to_tfoms (kod_old, kod_new) values (11, 96);\n"
      "insert into fed_to_tfoms (kod_old, kod_new) values (12, 98);\n"
      "insert into fed_to_tfoms (kod_old, kod_new) values (12, 97);\n");
}

// The default dates, 1 to 10 March 2017, fall inside the fixture month, so a stay built without
// dates is selected.
Stay march(int id, const char* family, QDate in = QDate(2017, 3, 1), QDate out = QDate(2017, 3, 10)) {
  Stay s;
  s.id = id;
  s.family = QString::fromUtf8(family);
  s.inStac = in;
  s.outStac = out;
  return s;
}

// The fixture month: March 2017, round-the-clock care, ОМС.
QList<Stay> fixtureMonth() {
  // Each stay below is built to land on one side of a selection or conversion rule; the first test
  // checks the outcome stay by stay.
  QList<Stay> stays;

  // Lower-case codes with a trailing dot ("a09.", "e11"), a blank-led policy and a lower-case
  // district are here so the read-back shows them upper-cased and trimmed (A09, E11, ЦЕНТРАЛЬНЫЙ).
  Stay a = march(1, "Петров");
  a.name = "Петр";
  a.father = "Петрович";
  a.polis = " 14";
  a.set = {{"D_NOMBER", "1234567"}, {"SERIA", "ab 12"}, {"NUMBER", "123456"}, {"NAPR_DIAG", "a09."},
           {"STAC_DIAG", "a09.1"}, {"COMP1", "T81.0"}, {"ACCOMP2", "e11"}, {"RAION", "центральный"},
           {"VOV", 1}, {"DOPFOND", 1}};
  // The first treatment ends on 5 March, the day the second starts. This boundary decides which
  // record an operation on 5 March belongs to.
  a.treatments = {
      Treatment{.start = QDate(2017, 3, 1), .end = QDate(2017, 3, 5), .kodMes = "1001001", .stacDiag = "a09.",
                .set = {{"ACCOMP2", "i10"}, {"MES_ACC2", "5011001"}, {"ACCOMP_L2", 2}, {"COMP1", "t81.0"},
                        {"REANIM", 3}}},
      Treatment{.profile = 2, .start = QDate(2017, 3, 5), .end = QDate(2017, 3, 10), .kodMes = "1234567890134567",
                .vidPom = 5},
  };
  // Operations are given out of date order; read back by id they keep file order, with the 5 March
  // one first.
  a.operations = {{{"DATA_OPER", QDate(2017, 3, 5)}, {"USLUG", "A16.01.005"}},
                  {{"DATA_OPER", QDate(2017, 3, 3)}, {"ANAESTHES", 2}}};
  // A service dated 6 March falls inside the second treatment and is read back with NOM_MTL 2.
  a.services = {{{"NOM_MTL", 2}, {"KOLVO", 3}, {"DOKAZ", QDate(2017, 3, 6)}, {"USLUG", "A16.12.004.009"}}};
  stays << a;

  // Twins with one representative, and a child a month old.
  const QVariantMap mother{{"FAMILY", "Сидорова"}, {"NAME", "Мария"}, {"FATHER", "Ивановна"},
                           {"DR", QDate(1990, 1, 1)}};
  // Born 10 March and admitted 12 March, so the child is a newborn of this month.
  Stay b = march(2, "Сидорова", QDate(2017, 3, 12), QDate(2017, 3, 20));
  b.name = "Анна";
  b.pol = 2;
  b.dr = QDate(2017, 3, 10);
  b.parents = {mother};
  // The copy keeps the same birth date, admission and mother, which makes b and c twins; only id,
  // name, surname and sex differ.
  Stay c = b;
  c.id = 3;
  c.family = "Сидоров";
  c.name = "Иван";
  c.pol = 1;
  // Born a month earlier and with another mother, so d is expected not to count as a newborn,
  // though its representative row is still loaded.
  Stay d = b;
  d.id = 4;
  d.name = "Ольга";
  d.dr = QDate(2017, 2, 10);
  d.inStac = QDate(2017, 3, 10);
  d.parents = {{{"FAMILY", "Кузнецова"}, {"NAME", "Вера"}, {"DR", QDate(1992, 5, 5)}}};
  stays << b << c << d;

  Stay inog = march(5, "Иногородний");
  // A policy region other than the home one keeps this stay out of the local pass.
  inog.polObl = "4501";
  stays << inog;

  Stay vmpOnly = march(6, "Вмпов");
  // With only a ВМП treatment (oplat 6), the stay is not selected for the ОМС report.
  vmpOnly.treatments = {Treatment{.oplat = 6}};
  stays << vmpOnly;

  Stay mixed = march(7, "Смешанный");
  // The records are ВМП, ОМС and ВМП of kind of care 5. Because one ОМС record is present, the
  // whole stay is selected, and all three records come along.
  mixed.treatments = {Treatment{.oplat = 6, .end = QDate(2017, 3, 4), .set = {{"VMP_MET", 123}}},
                      Treatment{.oplat = 1, .start = QDate(2017, 3, 4), .set = {{"VMP_MET", 55}}},
                      Treatment{.oplat = 6, .start = QDate(2017, 3, 4), .vidPom = 5, .set = {{"VMP_MET", 77}}}};
  // Document type 1 with a four-character series makes this stay the only local document error.
  mixed.set = {{"DOKUMENT", 1}, {"D_SERIA", "4501"}};
  stays << mixed;

  // A January stay enters March only through REPEAT_UPL = 1, and it is then read back with PR_NOV
  // 1.
  Stay repeated = march(8, "Повторный", QDate(2017, 1, 5), QDate(2017, 1, 15));
  repeated.set = {{"REPEAT_UPL", 1}};
  stays << repeated;

  // A blank surname keeps the stay out of the load.
  Stay noName = march(9, "");
  stays << noName;

  // Discharge falls in April, but death on 30 March is inside the period, so the stay is selected.
  // Its twin below dies on 1 April and is not selected.
  Stay diedByDz = march(10, "Умерший", QDate(2017, 3, 20), QDate(2017, 4, 2));
  diedByDz.resLecen = 6;
  diedByDz.dz = QDate(2017, 3, 30);
  Stay diedLater = march(11, "Позднийумерший", QDate(2017, 3, 20), QDate(2017, 3, 30));
  diedLater.resLecen = 6;
  diedLater.dz = QDate(2017, 4, 1);
  stays << diedByDz << diedLater;
  return stays;
}

// The stays of the surname "Сбойный" fail to be written: "сбой записи".
void failWritingOfSbojny(FundDb& fund) {
  // A Firebird exception and a before-insert trigger make one surname fail to be written. The
  // comparison uses the upper-case form because surnames are stored upper-cased, as "ПЕТРОВ" shows
  // below.
  fund.exec(
      "create exception load_failure 'сбой записи';\n"
      "SET TERM ^ ;\n"
      "create trigger stacion_fail for stacion before insert as begin\n"
      "  if (new.family = 'СБОЙНЫЙ') then exception load_failure;\n"
      "end^\n"
      "SET TERM ; ^\n");
}

// One complete monthly run. The harness member is built first, then the folder of dBase tables
// from the stays, then the constructor sets the year and month, seeds the reference rows, writes
// the institution's books into the folder, and clicks.
struct MonthRun {
  RunHarness h;
  ReportFolder folder;
  // The month is 1-based here; MonthIndex is 0-based, so 3 becomes 2.
  explicit MonthRun(const QList<Stay>& stays, const ReportOptions& options = {}, int month = 3) : folder(stays, options) {
    h.in.YearText = "2017";
    h.in.MonthIndex = month - 1;
    seedReference(h.fund);
    // The 12345.67 written here is what RegistrationWritesTheReportRow reads back as SUM_SF.
    fixtures::writeInstitutionBooks(folder.path(), 1, 12345.67, 50);
    h.click(folder.path());
  }
  QSqlDatabase db() { return h.fund.db(); }
  // Returns 0 when the stay was not loaded, because count gives 0 for no row.
  int idIll(int idcase) { return count(db(), "select id_ill from stacion where idcase = ?", {idcase}); }
};

}  // namespace

// Loads the fixture month and checks every column of the first stay, its records, diagnoses,
// operations and service, then the newborns, the mixed-payment stay and the document errors.
TEST(LoadDbfCases, FixtureMonthReadsBackColumnByColumn) {
  MonthRun run(fixtureMonth());
  const QSqlDatabase db = run.db();
  const RunState& st = run.h.ctx().st;
  // A positive CurRepn shows a report row was registered; on failure the act text is printed.
  ASSERT_GT(st.CurRepn, 0) << run.h.actText().toStdString();
  // The local pass registers its own report, and it is the current one when the run ends.
  EXPECT_EQ(st.LocalRepn, st.CurRepn);
  const int repn = st.CurRepn;

  // Selected: 1, 2, 3, 4, 7, 8, 10; not: out-of-region, ВМП only, blank surname, death after the period.
  QStringList loaded;
  for (const QSqlRecord& r : rows(db, "select idcase from stacion where repn = ? order by idcase", {repn}))
    loaded << r.value(0).toString();
  // The selected idcases, in order, show each selection rule at once: 5, 6, 9 and 11 are left out.
  EXPECT_EQ(loaded.join(","), "1,2,3,4,7,8,10");
  // Besides the count of loaded stays, no row may point at another report's repn.
  EXPECT_EQ(CaseRows::recordsOfAnotherReport(db), 0);

  const int a = run.idIll(1);
  // Upper-casing, padding of SERIA and NUMBER to fixed width, the "A09" form of "a09.", and 36
  // years with 36*12+9 = 441 months from birth on 1980-05-17 to a stay in March 2017 all show in
  // this one row.
  expectRow(one(db, "select * from stacion where id_ill = ?", {a}),
            {{"REPN", repn}, {"FAMILY", "ПЕТРОВ"}, {"NAME", "ПЕТР"}, {"FATHER", "ПЕТРОВИЧ"}, {"POL", 1},
             {"OBL", 1137}, {"G_S", 1}, {"DOKUMENT", 14}, {"KATEGOR", 1}, {"OTDELENIE", 1}, {"FIRST", 1},
             {"RW_RESULT", 0}, {"TRAVMA", 0}, {"BL1_FIRST", 0}, {"BL1_POVOD", 0}, {"BL1_POL", 0}, {"BL1_VOZR", 0},
             {"NAPRAVLEN", 1}, {"DISE_TIME", 1}, {"SOOTVTSTV", 1}, {"NUM_KARTA", 1}, {"AIDS_RESULT", 0},
             {"DR", QDate(1980, 5, 17)}, {"IN_STAC", QDate(2017, 3, 1)}, {"OUT_STAC", QDate(2017, 3, 10)},
             {"DZ", QDate(2017, 3, 10)}, {"BL1_START", QDate(1899, 12, 30)}, {"BL1_END", QDate(1899, 12, 30)},
             {"DATA_ZAPOL", QDate(2017, 3, 10)}, {"RESP", "РОССИЯ"}, {"HOUSE", "1"}, {"FLAT", "1"},
             {"POL_OBL", "1137"}, {"SOCIUM", "1"}, {"D_NOMBER", "1234567"}, {"IN_STAC_T", "10:00"},
             {"OUT_STAC_T", "12:00"}, {"KOD_LPU", "1"}, {"MCOD", "450001"},
             {"HASH", fixtures::stayHash("1", "450001", "14")}, {"RAION", "ЦЕНТРАЛЬНЫЙ"}, {"PUNCT", "ГОРОД"},
             {"STRIT", "ЛЕНИНА"}, {"COURP", ""}, {"D_SERIA", "45 01"}, {"FIO", "ПЕТРОВ П.П."}, {"NOMIB", "И1"},
             {"SERIA", "    AB 12"}, {"NUMBER", "          123456"}, {"POLIS", "0"}, {"NAPR_DIAG", "A09"},
             {"PROF_DIAG", ""}, {"COMP1", "T81.0"}, {"COMP2", ""}, {"ACCOMP1", ""}, {"ACCOMP2", "E11"},
             {"STAC_DIAGS", "A09.1"}, {"KOD_MESS", "1001001"}, {"SRES_LECHEN", 1}, {"SISHOD_LECE", 1},
             {"ACCOMP_L1", 0}, {"ACCOMP_L2", 0}, {"ACCOMP_L3", 0}, {"VOZRAST", 36}, {"VOZRASTM", 441},
             {"DATE_CONS", QDate(1899, 12, 30)}, {"CONSENT", ""}, {"F_PLACEW", ""}, {"F_OKSM", ""},
             {"F_STREET", 0}, {"F_NPUNKT", 0}, {"F_DELEGAT", 0}, {"F_STATUS", 0}, {"F_DOCS", 0}, {"VOV", 0},
             {"DATE_N", kNull}, {"DATE_E", kNull}, {"VPOLIS", 3}, {"DOPFOND", 1}, {"IDCASE", 1}, {"PR_NOV", 0},
             {"EMERGENCY", kNull}, {"INTOXICAT", kNull}, {"PENSION", kNull}, {"KDMTL", kNull},
             {"OCNCOSTMTL", kNull}, {"COPALLCOSTMTL", kNull}, {"MTLCOSTMTL", kNull},
             // after the load: newborn flag, record count, conversion
             {"NOVOR", 0}, {"MTLCNT", 2}, {"RSLT", 101}, {"ISHOD", 201}, {"PR_FED", 97}},
            "stay 1");

  // The records are ordered by NOM_MTL so that index 0 is the first treatment.
  const QList<QSqlRecord> records = rows(db, "select * from mtl where id_ill = ? order by nom_mtl", {a});
  ASSERT_EQ(records.size(), 2);
  // These values are the same for both records; each record's own values are checked separately
  // after them.
  const Expected common = {{"ID_ILL", a}, {"REPN", repn}, {"OTDELENIE", 1}, {"STAN_OBSL", 1}, {"STAN_LECEN", 1},
                           {"RES_LECHEN", 1}, {"ISHOD_LECE", 1}, {"KURACIA", 1}, {"EXTREN", 0}, {"INTENSIV", 0},
                           {"INTERRUPT", 0}, {"DREANIM", ""}, {"KASH_MES", 1}, {"DETECT", "1"}, {"VR_SPEC", "27"},
                           {"VR_FIO", "СМИРНОВ С.С."}, {"VIDMTL", 0}, {"APPEND", 0}, {"APP_KD", 0}, {"VMP_MET", 0},
                           {"KD", kNull}, {"KDOMS", kNull}, {"KDMES", kNull}, {"KDSVMES", kNull}, {"KDNOT", kNull},
                           {"OCNCOST", kNull}, {"DOPCOST", kNull}, {"COP1COST", kNull}, {"COP2COST", kNull},
                           {"COP3COST", kNull}, {"RSLT", 101}, {"ISHOD", 201}};
  expectRow(records[0], common, "record 1");
  // Profile 1 maps to OMS 11, bed 101 and federal 96. A treatment-level COMP1 of "t81.0" is
  // upper-cased, and REANIM 3 is kept.
  expectRow(records[0],
            {{"NOM_MTL", 1}, {"OPLAT", 1}, {"PROFILE", 1}, {"PR_OMS", 11}, {"PROFIL_BED", 101}, {"PR_FED", 96},
             {"STAC_DIAG", "A09"}, {"KOD_MES", "1001001"}, {"ACCOMP1", kNull}, {"MES_ACC1", kNull},
             {"ACCOMP_L1", kNull}, {"ACCOMP2", "I10"}, {"MES_ACC2", "5011001"}, {"ACCOMP_L2", 2},
             {"ACCOMP3", kNull}, {"COMP1", "T81.0"}, {"COMP2", kNull}, {"KOD_MES_IT", "3"}, {"REANIM", 3},
             {"STARTD", QDate(2017, 3, 1)}, {"FINISH", QDate(2017, 3, 5)}, {"KDGUZO", 4}, {"URMES", 1},
             {"VID_POM", 31}},
            "record 1");
  expectRow(records[1], common, "record 2");
  // The second treatment, of kind of care 5, is written with OPLAT 7. Profile 2 gives OMS 12, bed
  // 102 and federal 97 of the two codes seeded for 12.
  expectRow(records[1],
            {{"NOM_MTL", 2}, {"OPLAT", 7}, {"PROFILE", 2}, {"PR_OMS", 12}, {"PROFIL_BED", 102}, {"PR_FED", 97},
             {"STAC_DIAG", "I10"}, {"KOD_MES", "1234567890134567"}, {"ACCOMP2", kNull}, {"COMP1", kNull},
             {"KOD_MES_IT", ""}, {"REANIM", 0}, {"STARTD", QDate(2017, 3, 5)}, {"FINISH", QDate(2017, 3, 10)},
             {"KDGUZO", 5}, {"URMES", 5}, {"VID_POM", 5}},
            "record 2");

  // Further diagnoses: of the first record in the order ACCOMP1, COMP1, ACCOMP2, ...; of the stay
  // card by the conversion.
  const QList<QSqlRecord> diags =
      rows(db, "select status, diag, mes, vr_action, num from diags where mtl_id = ? and status in (22, 23) order by id",
           {records[0].value("ID")});
  // Ordered by id, the diagnoses come in the order COMP1 (status 22), then ACCOMP2 (status 23),
  // carrying its MES and level.
  ASSERT_EQ(diags.size(), 2);
  // NUM is the diagnosis's place, the order in which the registries list it.
  expectRow(diags[0], {{"STATUS", 22}, {"DIAG", "T81.0"}, {"MES", kNull}, {"VR_ACTION", kNull}, {"NUM", 1}}, "diag 1");
  expectRow(diags[1], {{"STATUS", 23}, {"DIAG", "I10"}, {"MES", "5011001"}, {"VR_ACTION", 2}, {"NUM", 2}}, "diag 2");
  // The second record carries no further diagnoses of its own.
  EXPECT_EQ(count(db, "select count(*) from diags where mtl_id = ? and status in (22, 23)", {records[1].value("ID")}), 0);
  const QList<QSqlRecord> stayDiags =
      rows(db, "select status, diag, num from diags where mtl_id = ? and status in (12, 13) order by status", {a});
  // Statuses 12 and 13 are keyed by the stay's id_ill, not by a record id.
  ASSERT_EQ(stayDiags.size(), 2);
  expectRow(stayDiags[0], {{"STATUS", 12}, {"DIAG", "T81.0"}, {"NUM", 1}}, "stay diag 12");
  expectRow(stayDiags[1], {{"STATUS", 13}, {"DIAG", "E11"}, {"NUM", 1}}, "stay diag 13");

  // Operations, with their treatment records: the one on the day record 1 ends goes to record 2.
  const QList<QSqlRecord> ops = rows(db, "select * from operat where id_ill = ? order by id", {a});
  // The operation on 5 March, the day record 1 ends and record 2 starts, goes to record 2; the one
  // on 3 March goes to record 1.
  ASSERT_EQ(ops.size(), 2);
  expectRow(ops[0],
            {{"REPN", repn}, {"OPER", "A16.01.001"}, {"COMPLIC", ""}, {"TIME_OPER", "10:00"}, {"FIO", "СИДОРОВ С.С."},
             {"USLUG", "A16.01.005"}, {"ANAESTHES", 0}, {"APP_ENDOK", 0}, {"APP_LASER", 0}, {"APP_KRIOG", 0},
             {"DATE_OPER", QDate(2017, 3, 5)}, {"NOM_MTL", 2}, {"COST", kNull}, {"IDDOKT", kNull}, {"PRVS", kNull},
             {"NPL", kNull}},
            "operation 1");
  expectRow(ops[1], {{"DATE_OPER", QDate(2017, 3, 3)}, {"ANAESTHES", 2}, {"NOM_MTL", 1}}, "operation 2");

  expectRow(one(db, "select * from mtlusl where id_ill = ?", {a}),
            {{"REPN", repn}, {"NOM_MTL", 2}, {"KOLVO", 3}, {"DOKAZ", QDate(2017, 3, 6)}, {"USLUG", "A16.12.004.009"},
             {"STAGE", 0}},
            "service");

  // Newborns: the twins are numbered 1 and 2 in the order of their stay ids; the month-old child
  // is not a newborn.
  const int b = run.idIll(2), c = run.idIll(3), d = run.idIll(4);
  // Only stay b's representative is read here; c and d have their own rows, so three stays carry
  // parents in all.
  expectRow(one(db, "select * from parents where id_ill = ?", {b}),
            {{"REPN", repn}, {"FAMILY", "СИДОРОВА"}, {"NAME", "МАРИЯ"}, {"FATHER", "ИВАНОВНА"}, {"SERIA", "45 02"},
             {"DR", QDate(1990, 1, 1)}, {"NUMBER", "654321"}, {"DOC_S", "45 02"}, {"DOC_N", "654321"},
             {"ADR", "ГОРОД, ЛЕНИНА 1-1"}, {"OBL", "1137"}, {"POLIS", kNull}, {"POL", kNull}, {"DOST", kNull}},
            "representative");
  // The twins differ only in their expected NOVOR codes. The month-old d gets 0, and b's age in
  // months is 0.
  EXPECT_EQ(count(db, "select novor from stacion where id_ill = ?", {b}), 21003171);
  EXPECT_EQ(count(db, "select novor from stacion where id_ill = ?", {c}), 11003172);
  EXPECT_EQ(count(db, "select novor from stacion where id_ill = ?", {d}), 0);
  EXPECT_EQ(count(db, "select vozrastm from stacion where id_ill = ?", {b}), 0);

  // A stay with a record of another payment kind brings it along; VMP_MET only for ВМП as
  // written: a ВМП record of kind of care 5 is written as rehabilitation, without its method.
  const int mixed = run.idIll(7);
  // Ordered by NOM_MTL, these rows follow the order of the treatments in the fixture.
  const QList<QSqlRecord> mixedRecords = rows(db, "select oplat, vmp_met from mtl where id_ill = ? order by nom_mtl", {mixed});
  ASSERT_EQ(mixedRecords.size(), 3);
  expectRow(mixedRecords[2], {{"OPLAT", 7}, {"VMP_MET", 0}}, "rehabilitation record");
  expectRow(mixedRecords[0], {{"OPLAT", 6}, {"VMP_MET", 123}}, "ВМП record");
  expectRow(mixedRecords[1], {{"OPLAT", 1}, {"VMP_MET", 0}}, "ОМС record");
  // Stay 8 was selected from January through REPEAT_UPL, and that shows here as PR_NOV 1.
  EXPECT_EQ(count(db, "select pr_nov from stacion where id_ill = ?", {run.idIll(8)}), 1);

  // Identity documents: the stay with a passport series of four characters.
  EXPECT_EQ(st.DocumentErrorCases, QStringList{QString::number(mixed)});

  // The local pass reports its own progress text, and no stay of the fixture may be turned away.
  EXPECT_TRUE(run.h.op.progressTexts.contains("Загрузка данных (мест.)..."));
  EXPECT_FALSE(run.h.actText().contains("Случай не загружен")) << run.h.actText().toStdString();
}

// A one-stay month registers the local report: counts and lists in the run state, and one REPORTS
// row whose period runs from the first to the last day of the month.
TEST(LoadDbfCases, RegistrationWritesTheReportRow) {
  MonthRun run({march(1, "Петров")});
  const RunState& st = run.h.ctx().st;
  ASSERT_GT(st.LocalRepn, 0);
  EXPECT_EQ(st.ReportCounts[0], 1);
  ASSERT_EQ(st.ReportLists[0].size(), 1u);
  EXPECT_EQ(st.ReportLists[0][0].Repn, st.LocalRepn);
  EXPECT_EQ(st.ReportLists[0][0].Tip, 1);
  EXPECT_EQ(st.CurLpuId, 1);
  const QSqlRecord r = one(run.db(), "select * from reports where repn = ?", {st.LocalRepn});
  // SUM_SF is the sum from the institution's books, and FILE_OSH is the act file's path.
  expectRow(r,
            {{"LPU", 1}, {"OPLAT", 1}, {"TIP_STAC", 1}, {"INOGOR", "0"}, {"DATE_BEG", QDate(2017, 3, 1)},
             {"DATE_END", QDate(2017, 3, 31)}, {"DATE_PRIN", kNull}, {"SUM_SF", 12345.67}, {"SEE1", 0}, {"SEE2", 0}, {"SEE3", 0}, {"FILE_OSH", st.ActFilePath},
             {"WHO_PRIN", reception::WorkstationName(QSysInfo::machineHostName())}, {"XMLREP", 0},
             {"UPLOADED", 0}},
            "REPORTS");
  // DATE_PR is stamped with the current time, so it is only checked to be within two minutes of
  // now.
  const QDateTime registered = r.value("DATE_PR").toDateTime();
  EXPECT_LE(qAbs(registered.secsTo(QDateTime::currentDateTime())), 120);
  EXPECT_EQ(count(run.db(), "select count(*) from reports"), 1);
}

// In forming mode (ReportMode 1), the report row keeps SUM_SF null, and the stay is still loaded.
TEST(LoadDbfCases, FormingStoresNoInvoiceSum) {
  RunHarness h;
  h.in.YearText = "2017";
  h.in.ReportMode = 1;
  ReportFolder folder({march(1, "Петров")});
  h.click(folder.path());
  const QSqlRecord r = one(h.fund.db(), "select sum_sf, who_prin from reports");
  EXPECT_TRUE(r.value(0).isNull());
  EXPECT_EQ(count(h.fund.db(), "select count(*) from stacion"), 1);
}

// When every stay is out-of-region, the act says so, and the local pass registers no report, loads
// nothing and leaves LocalRepn at 0.
TEST(LoadDbfCases, NoLocalPatientWritesItsLineAndNoReport) {
  Stay inog = march(1, "Иногородний");
  inog.polObl = "4501";
  MonthRun run({inog});
  const QStringList lines = run.h.actLines();
  EXPECT_TRUE(lines.contains(
      "В базе не найден ни один больной по местному населению, относящийся к выбранному периоду."))
      << run.h.actText().toStdString();
  // Nothing of the local part is registered or loaded.
  EXPECT_EQ(count(run.db(), "select count(*) from reports where inogor = '0'"), 0);
  EXPECT_EQ(count(run.db(), "select count(*) from stacion s join reports r on r.repn = s.repn where r.inogor = '0'"), 0);
  EXPECT_EQ(run.h.ctx().st.LocalRepn, 0);
}

// The stays are written without these optional columns. The load must then fill the defaults:
// nulls for most, 0 for DOPFOND and PR_NOV, VID_POM 32 for a ВМП record and 31 for an ОМС one.
TEST(LoadDbfCases, OptionalColumnsAbsentGiveTheirDefaults) {
  ReportOptions o;
  o.without["stacion.dbf"] = {"DATE_CONS", "CONSENT", "F_PLACEW", "F_OKSM", "F_STREET", "F_NPUNKT", "F_DELEGAT",
                              "F_STATUS", "F_DOCS", "VOV", "DOPFOND", "REPEAT_UPL"};
  o.without["mtl.dbf"] = {"VIDMTL", "VMP_MET", "VID_POM"};
  o.without["mtlusl.dbf"] = {"STAGE"};
  Stay s = march(1, "Петров");
  s.treatments = {Treatment{.oplat = 6}, Treatment{.oplat = 1}};
  // One service with all fixture defaults, so STAGE is the only missing value.
  s.services = {{}};
  Stay repeated = march(2, "Повторный", QDate(2017, 1, 5), QDate(2017, 1, 15));
  MonthRun run({s, repeated}, o);
  const int id = run.idIll(1);
  ASSERT_GT(id, 0) << run.h.actText().toStdString();
  expectRow(one(run.db(), "select * from stacion where id_ill = ?", {id}),
            {{"DATE_CONS", kNull}, {"CONSENT", kNull}, {"F_PLACEW", kNull}, {"F_OKSM", kNull}, {"F_STREET", kNull},
             {"F_NPUNKT", kNull}, {"F_DELEGAT", kNull}, {"F_STATUS", kNull}, {"F_DOCS", kNull}, {"VOV", kNull},
             {"DOPFOND", 0}, {"PR_NOV", 0}},
            "stay");
  const QList<QSqlRecord> recs = rows(run.db(), "select vidmtl, vmp_met, vid_pom from mtl where id_ill = ? order by nom_mtl", {id});
  ASSERT_EQ(recs.size(), 2);
  expectRow(recs[0], {{"VIDMTL", 0}, {"VMP_MET", 0}, {"VID_POM", 32}}, "ВМП record");
  expectRow(recs[1], {{"VIDMTL", 0}, {"VMP_MET", 0}, {"VID_POM", 31}}, "ОМС record");
  EXPECT_TRUE(one(run.db(), "select stage from mtlusl where id_ill = ?", {id}).value(0).isNull());
  // without REPEAT_UPL the stay of January is not selected
  EXPECT_EQ(count(run.db(), "select count(*) from stacion"), 1);
}

// Representatives are loaded from April 2009 on, services from January 2011 on. Each case uses a
// fresh harness and folder, so the counts never add up across cases.
TEST(LoadDbfCases, PeriodDecidesRepresentativesAndServices) {
  struct Case {
    int year, month;
    bool parents, services;
  } cases[] = {{2009, 3, false, false}, {2009, 4, true, false}, {2010, 12, true, false}, {2011, 1, true, true}};
  // ReportMode 1 is used so that no institution books are needed for these old periods.
  for (const Case& c : cases) {
    RunHarness h;
    h.in.YearText = QString::number(c.year);
    h.in.MonthIndex = c.month - 1;
    h.in.ReportMode = 1;
    Stay s;
    s.inStac = QDate(c.year, c.month, 2);
    s.outStac = QDate(c.year, c.month, 9);
    s.parents = {{}};
    s.services = {{}};
    ReportFolder folder({s});
    h.click(folder.path());
    ASSERT_EQ(count(h.fund.db(), "select count(*) from stacion"), 1) << h.actText().toStdString();
    EXPECT_EQ(count(h.fund.db(), "select count(*) from parents") == 1, c.parents) << c.year << "-" << c.month;
    EXPECT_EQ(count(h.fund.db(), "select count(*) from mtlusl") == 1, c.services) << c.year << "-" << c.month;
  }
}

// For a child born on 31 January, the comparison day is 28 February 2017. A child admitted on 27
// February is a newborn; one admitted on the 28th is not.
TEST(LoadDbfCases, NewbornBornOnTheThirtyFirstOfJanuary) {
  // The comparison day of a child born on 31 January is the last day of February.
  const QVariantMap mother{{"FAMILY", "Орлова"}, {"NAME", "Анна"}, {"DR", QDate(1991, 2, 2)}};
  Stay before = march(1, "Орлов", QDate(2017, 2, 27), QDate(2017, 2, 28));
  before.dr = QDate(2017, 1, 31);
  before.parents = {mother};
  Stay onTheDay = before;
  onTheDay.id = 2;
  onTheDay.name = "Петр";
  onTheDay.inStac = QDate(2017, 2, 28);
  onTheDay.parents = {{{"FAMILY", "Белова"}, {"NAME", "Анна"}, {"DR", QDate(1991, 2, 2)}}};
  // The third argument runs the month of February instead of March.
  MonthRun run({before, onTheDay}, {}, 2);
  ASSERT_EQ(count(run.db(), "select count(*) from stacion"), 2) << run.h.actText().toStdString();
  EXPECT_EQ(count(run.db(), "select novor from stacion where idcase = 1"), 13101171);
  EXPECT_EQ(count(run.db(), "select novor from stacion where idcase = 2"), 0);
}

// Columns are redefined as text so that values which cannot convert can be written. Each bad value
// turns its stay away with one act line, and the line names the case number: the given NOMIB "77",
// otherwise "И" followed by the id.
TEST(LoadDbfCases, ValuesThatDoNotConvertAreActFindings) {
  ReportOptions o;
  o.fields["mtl.dbf"] = {dbf::Field::text("PROFILE", 3)};
  o.fields["stacion.dbf"] = {dbf::Field::text("DR", 10), dbf::Field::text("HOUSE", 20)};
  Stay good = march(1, "Хороший");
  good.set = {{"DR", "17.05.1980"}};
  Stay badProfile = march(2, "Профилев");
  badProfile.nomib = "77";
  badProfile.set = {{"DR", "17.05.1980"}};
  badProfile.treatments = {Treatment{.set = {{"PROFILE", "AB"}}}};
  Stay badDate = march(3, "Датов");
  badDate.set = {{"DR", "31.02.1980"}};
  Stay longText = march(4, "Длинный");
  // Eleven characters against a column that takes at most 10.
  longText.set = {{"DR", "17.05.1980"}, {"HOUSE", "12345678901"}};
  Stay badMes = march(5, "Мэсов");
  badMes.set = {{"DR", "17.05.1980"}};
  // A MES code with a letter fails as "не число".
  badMes.treatments = {Treatment{.kodMes = "10A1001"}};
  MonthRun run({good, badProfile, badDate, longText, badMes}, o);
  const QStringList lines = run.h.actLines();
  for (const char* expected : {
           "Случай не загружен: ист.бол. 77, Профилев И.И.: mtl.dbf, поле PROFILE = \"AB\" - не число.",
           "Случай не загружен: ист.бол. И3, Датов И.И.: stacion.dbf, поле DR = \"31.02.1980\" - не дата.",
           "Случай не загружен: ист.бол. И4, Длинный И.И.: stacion.dbf, поле HOUSE = \"12345678901\" - длиннее 10 знаков.",
           "Случай не загружен: ист.бол. И5, Мэсов И.И.: mtl.dbf, поле KOD_MES = \"10A1001\" - не число.",
       })
    EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << "\n" << run.h.actText().toStdString();
  // Only the good stay is loaded, with nothing of the others left behind.
  EXPECT_EQ(count(run.db(), "select count(*) from stacion"), 1);
  // Only the good stay's single record remains; nothing of a turned-away stay is left in mtl.
  EXPECT_EQ(count(run.db(), "select count(*) from mtl"), 1);
  EXPECT_EQ(count(run.db(), "select count(*) from stacion where idcase = 1"), 1);
}

// A trigger failure on the second stay undoes the whole run. The first stay's parents and
// operations go too, as does the report row, and the act ends with the two closing lines.
TEST(LoadDbfCases, FailureInTheMiddleRollsTheRunBack) {
  RunHarness h;
  h.in.YearText = "2017";
  failWritingOfSbojny(h.fund);
  Stay before = march(1, "Первый");
  before.parents = {{}};
  before.operations = {{}};
  Stay failing = march(2, "Сбойный");
  Stay after = march(3, "Третий");
  ReportFolder folder({before, failing, after});
  fixtures::writeInstitutionBooks(folder.path(), 1, 100, 5);
  h.click(folder.path());
  for (const char* table : {"reports", "stacion", "mtl", "operat", "parents", "diags"})
    EXPECT_EQ(count(h.fund.db(), QStringLiteral("select count(*) from %1").arg(table)), 0) << table;
  const QStringList lines = h.actLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_TRUE(lines[lines.size() - 2].startsWith("Прием прерван из-за ошибки: ")) << h.actText().toStdString();
  EXPECT_EQ(lines.last(), "Изменения этого приема в базе данных отменены.");
  EXPECT_FALSE(h.op.messages.empty());
}

// Deleting a loaded stay removes its records and side rows in the database, including the
// diagnoses keyed by the stay and by each record.
TEST(LoadDbfCases, DeletedLoadedStayLeavesNothingBehind) {
  MonthRun run(fixtureMonth());
  const QSqlDatabase db = run.db();
  const int a = run.idIll(1);
  QList<int> records;
  // The record ids are taken before the delete, so their diagnoses can still be looked up
  // afterwards.
  for (const QSqlRecord& r : rows(db, "select id from mtl where id_ill = ?", {a})) records << r.value(0).toInt();
  ASSERT_EQ(records.size(), 2);
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec(QStringLiteral("delete from stacion where id_ill = %1").arg(a)));
  EXPECT_EQ(count(db, "select count(*) from mtl where id_ill = ?", {a}), 0);
  for (const char* t : {"operat", "parents", "mtlusl", "otpusk"})
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from %1 where id_ill = ?").arg(t), {a}), 0) << t;
  EXPECT_EQ(count(db, "select count(*) from diags where mtl_id = ? and status in (12, 13)", {a}), 0);
  for (int id : records) EXPECT_EQ(count(db, "select count(*) from diags where mtl_id = ? and status in (22, 23)", {id}), 0);
  // the other stays keep theirs
  EXPECT_EQ(count(db, "select count(*) from parents"), 3);
}

// An operation on the boundary day goes to the second record when the first is ОМС, and to the
// first when the first is ВМП (oplat 6). Dates strictly inside one record always go to that
// record.
TEST(LoadDbfCases, OperationOnTheDayBetweenTwoRecords) {
  struct Case {
    int firstOplat;
    int expectedRecord;
  } cases[] = {{1, 2}, {6, 1}};
  for (const Case& c : cases) {
    Stay s = march(1, "Операций");
    s.treatments = {Treatment{.oplat = c.firstOplat, .end = QDate(2017, 3, 5)},
                    Treatment{.oplat = 1, .start = QDate(2017, 3, 5)}};
    s.operations = {{{"DATA_OPER", QDate(2017, 3, 5)}}, {{"DATA_OPER", QDate(2017, 3, 7)}},
                    {{"DATA_OPER", QDate(2017, 3, 1)}}};
    // A fresh run for each case, so operat holds only this case's three rows.
    MonthRun run({s});
    const QList<QSqlRecord> ops = rows(run.db(), "select date_oper, nom_mtl from operat order by date_oper");
    ASSERT_EQ(ops.size(), 3) << run.h.actText().toStdString();
    EXPECT_EQ(ops[0].value(1).toInt(), 1) << c.firstOplat;  // on the first record's first day
    EXPECT_EQ(ops[1].value(1).toInt(), c.expectedRecord) << c.firstOplat;
    EXPECT_EQ(ops[2].value(1).toInt(), 2) << c.firstOplat;
  }
}

// The load writes the bed profiles, record counts, federal codes and operations' records as the
// statements and the conversion run after it would work them out; where the conversion's choice
// depends on the database's order (a tie of record numbers, a blank federal code), it is left to it.
TEST(LoadDbfCases, ValuesWrittenWithTheRowsAreThoseTheConversionGives) {
  // The first two treatments share NOM_MTL 1. The operations fall on the boundary day, on the last
  // day and on no date at all.
  Stay tie = march(1, "Равных");
  tie.treatments = {Treatment{.nomMtl = 1, .end = QDate(2017, 3, 5)},
                    Treatment{.nomMtl = 1, .profile = 2, .start = QDate(2017, 3, 5)},
                    Treatment{.nomMtl = 2, .profile = 3, .start = QDate(2017, 3, 5), .set = {{"VIDMTL", 1}}}};
  tie.operations = {{{"DATA_OPER", QDate(2017, 3, 5)}}, {{"DATA_OPER", QDate(2017, 3, 10)}}, {{"DATA_OPER", QVariant()}}};
  // Profile 3 has a null bed profile and two federal codes, 95 and null.
  Stay blankCode = march(2, "Пустых");
  blankCode.treatments = {Treatment{.end = QDate(2017, 3, 4), .set = {{"ISHOD_LECE", 2}}},
                          Treatment{.profile = 3, .start = QDate(2017, 3, 4)}};
  blankCode.set = {{"ISHOD_LECE", 2}, {"COMP1", "T81.0"}};
  blankCode.operations = {{{"DATA_OPER", QDate(2017, 3, 4)}}, {{"DATA_OPER", QDate(2017, 3, 4)}}};
  Stay plain = march(3, "Простых");
  plain.treatments = {Treatment{.profile = 2}};

  RunHarness h;
  h.in.YearText = "2017";
  h.in.MonthIndex = 2;
  seedReference(h.fund);
  // This reference is only for this test: bed type 3 with no bed profile, and an OMS code with one
  // real and one null federal code.
  h.fund.exec(
      "insert into lst_koiki (tip, name, oms, new_bed) values (3, 'Прочие', 13, null);\n"
      "insert into fed_to_tfoms (kod_old, kod_new) values (13, 95);\n"
      "insert into fed_to_tfoms (kod_old, kod_new) values (13, null);\n");
  ReportFolder folder({tie, blankCode, plain});
  fixtures::writeInstitutionBooks(folder.path(), 1, 100, 5);
  h.click(folder.path());
  const QSqlDatabase db = h.fund.db();
  const int repn = h.ctx().st.LocalRepn;
  ASSERT_EQ(count(db, "select count(*) from stacion where repn = ?", {repn}), 3) << h.actText().toStdString();

  // Serializes every loaded stay, record and operation, ordered by key, into one string so two
  // states can be compared whole.
  const auto written = [&] {
    QStringList out;
    for (const char* sql : {"select id_ill, mtlcnt, rslt, ishod, pr_fed from stacion where repn = ? order by 1",
                            "select id, profil_bed, rslt, ishod, pr_fed from mtl where repn = ? order by 1",
                            "select id, nom_mtl from operat where repn = ? order by 1"})
      for (const QSqlRecord& r : rows(db, sql, {repn})) {
        QStringList cells;
        for (int i = 0; i < r.count(); ++i) cells << norm(r.value(i));
        out << cells.join(',');
      }
    return out.join(' ');
  };
  const QString byLoad = written();
  // Clears what the load wrote, then recomputes the bed profiles and record counts with plain
  // statements before running the conversion.
  h.fund.exec(
      "update stacion set mtlcnt = null, rslt = null, ishod = null, pr_fed = null;\n"
      "update mtl set profil_bed = null, rslt = null, ishod = null, pr_fed = null;\n"
      "update operat set nom_mtl = null;\n"
      "update mtl m set m.profil_bed = (select l.new_bed from lst_koiki l where l.tip = m.profile);\n"
      "update stacion s set s.mtlcnt = (select max(m.nom_mtl) from mtl m where m.id_ill = s.id_ill);\n");
  // The procedure and the operation assignment run inside the run's transaction; written() reads
  // them on the same connection.
  ASSERT_TRUE(h.ctx().tx.begin());  // as the run converts it, in one transaction
  QSqlQuery q(db);
  q.prepare("execute procedure sp_conv_dbftoxml(?)");
  q.addBindValue(repn);
  ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  packages::AssignOperationsToRecords(h.ctx(), repn);
  // The rows recomputed by the statements and the conversion must equal what the load wrote.
  EXPECT_EQ(written().toStdString(), byLoad.toStdString());
  // the conversion still writes the stay's further diagnoses
  EXPECT_EQ(count(db, "select count(*) from diags where status = 12 and diag = 'T81.0'"), 1);
}

// The out-of-region pass differs in the policy codes kept, VMP_MET, operation codes and the
// document rule.
TEST(LoadDbfCases, OutOfRegionPassDifferences) {
  // Forming mode, with the out-of-region steps called directly: state first, then the transaction,
  // the report row with false, the load with 1, and the commit.
  RunHarness h;
  h.in.YearText = "2017";
  h.in.ReportMode = 1;
  Stay s = march(1, "Приезжий");
  s.polObl = "4501";
  s.polis = "1775";
  s.set = {{"DOKUMENT", 0}, {"OBL", 4501}};
  // The operation code starts with a Cyrillic letter and is read back with the Latin one.
  s.operations = {{{"USLUG", "А16.01.001"}}};  // Cyrillic А
  Stay home = march(2, "Местный");
  home.polObl = "4501";
  home.set = {{"DOKUMENT", 0}};
  ReportFolder folder({s, home});
  RunContext& ctx = h.newRun(folder.path());
  ctx.st.CurOplat = 1;
  ctx.st.PeriodBeg = QDate(2017, 3, 1);
  ctx.st.PeriodEnd = QDate(2017, 3, 31);
  ctx.tx.begin();
  reception::RegisterReportRow(ctx, false);
  LoadDbfCases(ctx, 1);
  ctx.db.commit();
  const int id = count(h.fund.db(), "select id_ill from stacion where idcase = 1");
  // The policy code "1775" is kept as given, VMP_MET stays null, and the stay with OBL 4501 is the
  // one document error.
  EXPECT_EQ(one(h.fund.db(), "select polis from stacion where id_ill = ?", {id}).value(0).toString(), "1775");
  EXPECT_TRUE(one(h.fund.db(), "select vmp_met from mtl where id_ill = ?", {id}).value(0).isNull());
  EXPECT_EQ(one(h.fund.db(), "select uslug from operat where id_ill = ?", {id}).value(0).toString(), "A16.01.001");
  EXPECT_EQ(ctx.st.DocumentErrorCases, QStringList{QString::number(id)});
  // The report is marked out-of-region and has no WHO_PRIN.
  const QSqlRecord report = one(h.fund.db(), "select inogor, who_prin from reports");
  EXPECT_EQ(report.value(0).toString().trimmed(), "1");
  EXPECT_TRUE(report.value(1).isNull());
  EXPECT_TRUE(h.op.progressTexts.contains("Загрузка данных (иног.)..."));
}

// The keys of the stays and records are those the key procedures give one call at a time,
// whether the database reserves them a batch at a time (GETID_ILL_RANGE, GETMTL_ID_RANGE) or
// lacks the range procedures; a stay that is not loaded takes none.
TEST(LoadDbfCases, KeysComeAsTheKeyProceduresGiveThem) {
  // Three hundred stays exceed one reserved batch of keys; stay 150 carries a MES that does not
  // convert.
  QList<Stay> stays;
  for (int i = 1; i <= 300; ++i) {  // more than a batch
    Stay s = march(i, "Ключев");
    s.nomib = QString::number(1000 + i);
    s.dr = QDate(1950, 1, 1).addDays(i);
    s.treatments = {Treatment{.end = QDate(2017, 3, 4)}, Treatment{.start = QDate(2017, 3, 4)}};
    if (i == 150) s.treatments = {Treatment{.kodMes = "10A1001"}};  // not loaded
    stays << s;
  }
  ReportFolder folder(stays);
  fixtures::writeInstitutionBooks(folder.path(), 1, 100, 5);
  QStringList keys[2];
  // The same folder is loaded twice, without the range procedures and with them; both loads must
  // give the same keys.
  for (int ranges : {0, 1}) {
    RunHarness h;
    h.in.YearText = "2017";
    seedReference(h.fund);
    if (!ranges) h.fund.exec("drop procedure GETID_ILL_RANGE;\ndrop procedure GETMTL_ID_RANGE;\n");
    // Restarting both sequences makes the expected keys predictable: 701, 702 and so on for stays,
    // and 4001 on for records.
    h.fund.exec("alter sequence GEN_ID_ILL restart with 700;\nalter sequence GEN_MTL_ID restart with 4000;\n");
    h.click(folder.path());
    int stayKey = 700, recordKey = 4000;
    for (const QSqlRecord& r :
         rows(h.fund.db(), "select s.idcase, s.id_ill, m.nom_mtl, m.id from stacion s join mtl m on m.id_ill = s.id_ill "
                           "order by s.id_ill, m.nom_mtl")) {
      // Rows are ordered by stay and then by record, so a stay's key is checked once, at its first
      // record.
      if (r.value(2).toInt() == 1) {
        EXPECT_EQ(r.value(1).toInt(), ++stayKey) << "stay " << r.value(0).toInt();
      }
      EXPECT_EQ(r.value(3).toInt(), ++recordKey) << "stay " << r.value(0).toInt();
      keys[ranges] << r.value(0).toString() + ':' + r.value(1).toString() + ':' + r.value(3).toString();
    }
    // 299 loaded stays; the one turned away takes no key, so the stay keys have no gap.
    EXPECT_EQ(stayKey, 700 + 299);
  }
  EXPECT_EQ(keys[0], keys[1]);
  // The turned-away stay leaves no key entry behind.
  EXPECT_FALSE(keys[0].join(',').contains(QStringLiteral("150:")));
}

namespace {

// A large report: stays with representatives, operations and services, stay 150 not loaded.
QList<Stay> largeMonth(int stays) {
  // Stay 400 fails to be written; 150 and 500 carry a MES that does not convert. Every seventh
  // stay has a representative, and every third has two operations.
  QList<Stay> out;
  for (int i = 1; i <= stays; ++i) {
    Stay s = march(i, i == 400 ? "Сбойный" : "Параллельный");
    s.nomib = QString::number(1000 + i);
    s.dr = QDate(1950, 1, 1).addDays(i);
    s.treatments = {Treatment{.end = QDate(2017, 3, 4)}, Treatment{.start = QDate(2017, 3, 4)}};
    if (i % 7 == 0) s.parents = {{}};
    if (i % 3 == 0) s.operations = {{}, {}};
    if (i == 150 || i == 500) s.treatments = {Treatment{.kodMes = "10A1001"}};  // not loaded
    out << s;
  }
  return out;
}

}  // namespace

// A stay of a large report that fails to be written leaves nothing of the report; the act tells
// the stays not loaded before it.
TEST(LoadDbfCases, LargeReportFailingToBeWrittenLeavesNothing) {
  RunHarness h;
  h.in.YearText = "2017";
  failWritingOfSbojny(h.fund);
  ReportFolder folder(largeMonth(600));
  fixtures::writeInstitutionBooks(folder.path(), 1, 100, 5);
  // The act names stay 150 (case 1150), which was turned away before the failure. It does not name
  // stay 500, which comes after the failure, and it gives the trigger's text.
  h.click(folder.path());
  for (const char* table : {"reports", "stacion", "mtl", "operat", "parents", "diags"})
    EXPECT_EQ(count(h.fund.db(), QStringLiteral("select count(*) from %1").arg(table)), 0) << table;
  const QString text = h.actText();
  EXPECT_TRUE(text.contains(QStringLiteral("ист.бол. 1150"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("ист.бол. 1500"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("сбой записи"))) << text.toStdString();
  const QStringList lines = h.actLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines.last(), "Изменения этого приема в базе данных отменены.");
}

// The received tables beside the records are read side by side: a broken one stops the run with
// its own error, that of the first in turn (operations before services) when two are broken, and
// nothing is loaded.
TEST(LoadDbfCases, BrokenSideTableStopsTheRunWithTheFirstErrorInTurn) {
  // Both side tables are cut to ten bytes. The act must name operat, not mtlusl, and nothing may
  // be loaded.
  RunHarness h;
  h.in.YearText = "2017";
  h.in.MonthIndex = 2;
  seedReference(h.fund);
  Stay stay = march(1, "Первый");
  stay.operations = {{}};
  ReportFolder folder({stay});
  fixtures::writeInstitutionBooks(folder.path(), 1, 100, 5);
  for (const char* table : {"operat.dbf", "mtlusl.dbf"}) {
    QFile f(QDir(folder.path()).filePath(QString::fromLatin1(table)));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << table;
    f.resize(10);
  }
  h.click(folder.path());
  const QString act = h.actText();
  EXPECT_TRUE(act.contains(QStringLiteral("Прием прерван из-за ошибки: "))) << act.toStdString();
  EXPECT_TRUE(act.contains(QStringLiteral("operat"), Qt::CaseInsensitive)) << act.toStdString();
  EXPECT_FALSE(act.contains(QStringLiteral("mtlusl"), Qt::CaseInsensitive)) << act.toStdString();
  for (const char* table : {"stacion", "mtl", "operat"})
    EXPECT_EQ(count(h.fund.db(), QStringLiteral("select count(*) from %1").arg(table)), 0) << table;
}
