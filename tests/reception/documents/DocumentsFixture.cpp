/*
 * Gives the document tests a fund database seeded with reference rows, one institution and one
 * territorial fund row, and a temporary report folder with a temp subfolder. It also sets up a run
 * context in forming mode for March 2017. Tests then call addLocalReport and, where needed,
 * addOutOfRegionReports to insert reports, stays and priced records and to fill the state's slot
 * lists. After a document run they inspect results through files, open, text, number and pyCells.
 * Each test gets a fresh database, folder and context from SetUp.
 */
#include "reception/documents/DocumentsFixture.h"

#include "fixtures/Workbooks.h"

#include <QDirIterator>

namespace doctest {

void DocumentsTest::SetUp() {
  // A fatal failure here skips the test body, so no test runs against a missing database or
  // folder.
  ASSERT_TRUE(fund.ok()) << S(fund.error());
  ASSERT_TRUE(dir.isValid());
  rows.seedReference();
  // The address and the chief's name carry surrounding spaces, which SignatureName is shown to
  // trim.
  rows.exec(QStringLiteral(
      "update lpu set adr = 'г. Иваново, ул. Мира, 1  ', phone_glv = '30-20-10', p_c = '40601810000000000001', "
      "bank = 'Отделение Иваново', inn = '3728000001', kpp = '370201001', bikbank = '042406001', "
      "gl_vr = ' Петров Пётр Петрович ', gl_bx = 'Сидорова С.С.', attach = 0, mod_pc = '40101810', "
      "mod_rec_pay = 'УФК по области', mod_bank = 'Отделение', mod_bikbank = '042406009', mod_kbk = '39510202' "
      "where id = 1"));
  rows.exec(QStringLiteral(
      "insert into tfoms (id, fname, address, phone, inn, kpp, bank, p_c, bikbank) values (1, 'ТФОМС', "
      "'г. Иваново, ул. Багаева, 27', '30-00-01', '3728001234', '370201001', 'Отделение Иваново', "
      "'40404810000000000001', '042406001')"));

  report = dir.filePath(QStringLiteral("Отчет"));
  // The tests expect package-route documents in this temp subfolder and out-of-region ones in its
  // Иногородние subfolder.
  ASSERT_TRUE(QDir().mkpath(report + QStringLiteral("/temp")));
  app.ExcelTemplateDir = QStringLiteral(VORNAK_TEMPLATES_DIR);
  app.ReportVersionLine = QStringLiteral("Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017");

  // The context is built from the application state, data module, scripted operator and database
  // prepared above.
  ctx = std::make_unique<RunContext>(app, dm, op, fund.db());
  ctx->in.LpuId = 1;
  // Mode 1 forms documents. The tests show that mode 0 writes nothing.
  ctx->in.ReportMode = 1;
  ctx->in.HospitalType = 1;
  ctx->in.ReportFolder = report;
  RunState& st = ctx->st;
  st.PeriodBeg = QDate(2017, 3, 1);
  st.PeriodEnd = QDate(2017, 3, 31);
  st.CurOplat = 1;
  st.DayUnitText = QStringLiteral("к/дн.");
  st.OutputBaseDir = report + QStringLiteral("/");
  st.RegistryKindName = QStringLiteral("ОМС");
}

int DocumentsTest::record(int idIll, int kd, double ocncost, double dopcost, double onech,
                          const CaseRows::Values& more) {
  // The defaults copy kd into KD, KDOMS and KDMES, ocncost into OCNCOST and OCNCOSTPOMES, and
  // dopcost into DOPCOST and COP1COST. The other money and day fields start at zero.
  CaseRows::Values v{{"KD", kd},
                     {"KDOMS", kd},
                     {"KDMES", kd},
                     {"KDSVMES", 0},
                     {"KDNOT", 0},
                     {"OCNCOST", ocncost},
                     {"OCNCOSTPOMES", ocncost},
                     {"OCNCOSTSVMES", 0.0},
                     {"DOPCOST", dopcost},
                     {"ONECH_COST", onech},
                     {"MOD_FFOMS_COST", 0},
                     {"MOD_TFOMS_COST", 0},
                     {"MOD_TRAIN_COST", 0},
                     {"MOD_KD", 0},
                     {"COP1COST", dopcost},
                     {"COP2COST", 0.0},
                     {"COP3COST", 0.0}};
  // Keys are upper-cased and inserted over the defaults, so an override such as {"MOD_TRAIN_COST",
  // 15.5} replaces the default 0.
  for (auto it = more.begin(); it != more.end(); ++it) v.insert(it.key().toUpper(), it.value());
  // Returns whatever CaseRows::addRecord returns for the new record.
  return rows.addRecord(idIll, v);
}

// S1: an adult with three records (profiles 5, 8, 5), one-channel money, accompanying
//     diagnoses (one with standard "0") and training money; a 16-digit policy number.
// S2: a child (insurer 2779, social group 05) with federal-fund modernisation money.
// S3: a stay paid from the reserve (DOPFOND 1).
// S4: a stay whose only record has another payment kind.
// S5: a stay without an institution code, its record of a profile missing in PROFIL.
void DocumentsTest::addLocalReport() {
  localRepn = rows.addReport();
  s1 = rows.addStay(localRepn, {{"FAMILY", QStringLiteral("ИВАНОВ")}, {"SERIA", QString()}});
  record(s1, 10, 1000.50, 200.25, 100.1234,
         {{"ACCOMP1", QStringLiteral("I11")},
          {"MES_ACC1", QStringLiteral("5011001")},
          {"ACCOMP_L1", 3},
          {"ACCOMP2", QStringLiteral("J18.9")},
          {"MES_ACC2", QStringLiteral("0")},
          {"ACCOMP_L2", 1}});
  // This record carries CaseRows::kUnlicensedProfile as its PR_OMS value.
  record(s1, 5, 500, 0, 50, {{"PR_OMS", CaseRows::kUnlicensedProfile}});
  record(s1, 3, 300, 0, 0, {{"MOD_TRAIN_COST", 15.5}});
  s2 = rows.addStay(localRepn, {{"FAMILY", QStringLiteral("ПЕТРОВА")},
                                {"NAME", QStringLiteral("АННА")},
                                {"FATHER", QStringLiteral("СЕРГЕЕВНА")},
                                {"DR", QDate(2010, 1, 1)},
                                {"POLIS", QStringLiteral("2779")},
                                {"SOCIUM", QStringLiteral("05")},
                                {"NUMBER", QStringLiteral("123456789012345")}});
  record(s2, 7, 700, 70, 0, {{"MOD_FFOMS_COST", 49}, {"MOD_KD", 7}});
  s3 = rows.addStay(localRepn, {{"FAMILY", QStringLiteral("СИДОРОВ")}, {"DOPFOND", 1}});
  record(s3, 4, 400, 0, 0);
  s4 = rows.addStay(localRepn, {{"FAMILY", QStringLiteral("КОЗЛОВ")}});
  record(s4, 2, 999, 0, 0, {{"OPLAT", 6}});
  s5 = rows.addStay(localRepn, {{"FAMILY", QStringLiteral("ЯКОВЛЕВ")},
                                {"POLIS", QStringLiteral("2779")},
                                {"MCOD", QVariant()},
                                {"SOCIUM", QStringLiteral("01")}});
  // PR_OMS 99 is the profile the comment above describes as missing from PROFIL.
  record(s5, 1, 100, 0, 0, {{"PR_OMS", 99}});

  // List 0 gets this single report, and both the current and saved local report numbers point at
  // it, as the document run reads them.
  setSlots(0, {{localRepn, 1}});
  ctx->st.SavedLocalRepn = localRepn;
  ctx->st.CurRepn = localRepn;
}

// Report 1 (round-the-clock): O1 of insurer 2990 (amounts on half kopecks, one-channel and
// federal-fund money), O2 of the other territories' insurer 1775. Report 2 (day hospital): O3.
void DocumentsTest::addOutOfRegionReports() {
  // Every out-of-region report carries INOGOR "1". The day-hospital report copies this map and
  // adds TIP_STAC 2.
  const CaseRows::Values inog{{"INOGOR", QStringLiteral("1")}};
  inogRepn1 = rows.addReport(inog);
  o1 = rows.addStay(inogRepn1, {{"FAMILY", QStringLiteral("АЛЕКСЕЕВ")},
                                {"POLIS", QStringLiteral("2990")},
                                {"POL_OBL", QStringLiteral("1145")}});
  // MOD_KD equals the record's five bed days, alongside the federal-fund money of 30.
  record(o1, 5, 1234.565, 10.005, 20, {{"MOD_FFOMS_COST", 30}, {"MOD_KD", 5}});
  o2 = rows.addStay(inogRepn1, {{"FAMILY", QStringLiteral("БОРИСОВ")},
                                {"POLIS", QStringLiteral("1775")},
                                {"POL_OBL", QStringLiteral("1150")}});
  record(o2, 2, 100, 0, 0);
  CaseRows::Values dayCare = inog;
  dayCare.insert(QStringLiteral("TIP_STAC"), 2);
  inogRepn2 = rows.addReport(dayCare);
  o3 = rows.addStay(inogRepn2, {{"FAMILY", QStringLiteral("ВАСИЛЬЕВ")},
                                {"POLIS", QStringLiteral("2990")},
                                {"POL_OBL", QStringLiteral("1145")}});
  record(o3, 3, 50, 0, 0);
  // List 1 holds both reports, with second members 1 and 2 matching their hospital types.
  setSlots(1, {{inogRepn1, 1}, {inogRepn2, 2}});
}

// The count is set to the list's length so every slot is read.
void DocumentsTest::setSlots(int list, const std::vector<rRepn>& slots) {
  ctx->st.ReportLists[list] = slots;
  ctx->st.ReportCounts[list] = int(slots.size());
}

QStringList DocumentsTest::files(const QString& folder) const {
  // The extra sort() orders names by plain QString comparison, the order in which the tests write
  // their expected lists.
  QStringList out = QDir(folder).entryList(QDir::Files, QDir::Name);
  out.sort();
  return out;
}

std::unique_ptr<workbook::Workbook> DocumentsTest::open(const QString& path) {
  // A missing file records a non-fatal failure naming the path and returns null, so callers must
  // check the result.
  EXPECT_TRUE(QFileInfo::exists(path)) << S(path);
  if (!QFileInfo::exists(path)) return nullptr;
  return workbook::Workbook::open(path);
}

double DocumentsTest::number(const workbook::Sheet& s, int row, int col) {
  const workbook::CellValue v = s.value(row, col);
  // A non-number cell records a failure naming the cell and its text, but its number field is
  // still returned.
  EXPECT_EQ(v.kind, workbook::CellKind::Number) << S(workbook::cellName(row, col)) << " holds " << S(v.text);
  return v.number;
}

bool DocumentsTest::isText(const workbook::Sheet& s, int row, int col) {
  return s.value(row, col).kind == workbook::CellKind::Text;
}

QMap<QString, QString> DocumentsTest::pyCells(const QString& path, const QStringList& cells) {
  // The script prints one "ref, tab, tag:value" line per cell. bool is tested before int because
  // Python's bool is an int subtype, and numbers go through float, so 12 prints as "n:12.0".
  const QString script = QStringLiteral(R"PY(
import sys, datetime, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
out = []
for ref in sys.argv[2:]:
    v = ws[ref].value
    if v is None:
        t = 'e:'
    elif isinstance(v, bool):
        t = 'b:' + str(v)
    elif isinstance(v, (int, float)):
        t = 'n:' + repr(float(v))
    elif isinstance(v, (datetime.datetime, datetime.date)):
        t = 'd:' + v.strftime('%Y-%m-%d')
    else:
        t = 's:' + str(v)
    out.append(ref + '\t' + t)
sys.stdout.buffer.write('\n'.join(out).encode('utf-8'))
)PY");
  QString output;
  QMap<QString, QString> result;
  const bool ok = fixtures::runPython(script, QStringList{path} + cells, &output);
  EXPECT_TRUE(ok) << S(output);
  // If the script fails, an empty map is returned after the failure is recorded with its output.
  if (!ok) return result;
  for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // Each line is split at its first tab, the cell reference on the left and the tagged value on
    // the right.
    const int tab = line.indexOf(QLatin1Char('\t'));
    result.insert(line.left(tab), line.mid(tab + 1));
  }
  return result;
}

}  // namespace doctest
