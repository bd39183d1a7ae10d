/*
 * Builds the budget test harness and its fixtures. The constructor seeds the fund database with
 * reference rows: institution 1's details, bed profiles, licences, treatment standards, treatment
 * results and ICD-10 codes. click and phaseRun both make a run context from the RunHarness and
 * point it at the harness's BudgetIntake, so the run sees the intake's options. The free functions
 * give the one-record budget stay, the expected act header and a line-by-line comparison, and they
 * write the institution's invoice and register workbooks into a report folder.
 */
#include "budget/BudgetSupport.h"

#include "platform/workbook/Workbook.h"
#include "reception/RunStart.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

// Payment kind code 2 and input index 1 select the budget payment kind shown as "бюджет" in the
// act header.
BudgetHarness::BudgetHarness() {
  h.curOplat = 2;
  h.in.PaymentKindIndex = 1;
  // One multi-statement script. Standard 5351001 and diagnosis F20.0 are the ones BudgetRecord
  // uses, and the F20-F29 range of that standard covers the diagnosis.
  exec(QStringLiteral(
      "update lpu set urov='К', gs='g', name='Больница 1', adr='ул. Ленина, 1', phone_glv='11-22-33', p_c='4060', "
      "bank='Банк', inn='3700000001', kpp='370001001', bikbank='042406001', gl_vr='Петров Петр Петрович', "
      "gl_bx='Сидорова С.С.' where id=1;\n"
      "insert into profil (tip_prof, name) values (35, 'Психиатрия');\n"
      "insert into profil (tip_prof, name) values (40, 'Инфекционные');\n"
      "insert into lst_koiki (tip, name, oms, new_bed, age_kind, long_term) values (35, 'Психиатрические', 35, 72, 0, 1);\n"
      "insert into lst_koiki (tip, name, oms, new_bed, age_kind, long_term) values (40, 'Инфекционные', 40, 28, 0, 0);\n"
      "insert into lst_koiki (tip, name, oms, new_bed, age_kind, long_term) values (41, 'Прочие', 0, 0, 0, 0);\n"
      "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end, vozrast, ur_b) "
      "values (1, 1, 1, 35, 2, '2010-01-01', '2020-12-31', 0, 0);\n"
      "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end, vozrast, ur_b) "
      "values (2, 1, 1, 40, 3, '2010-01-01', '2020-12-31', 0, 0);\n"
      "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end, vozrast, ur_b) "
      "values (3, 1, 2, 40, 2, '2010-01-01', '2020-12-31', 0, 0);\n"
      "insert into mes (kod, srok, datefrom, nozolog, ur_g, ur_r, ur_k, costoblgb) "
      "values ('5351001', 30, '2010-01-01', 'F20-F29', '+', '+', '+', 45000);\n"
      "insert into mes (kod, srok, datefrom, nozolog, ur_g, ur_r, ur_k, costoblgb) "
      "values ('4401001', 10, '2010-01-01', 'A00-A09', '+', '+', '+', 19000);\n"
      "insert into mes (kod, srok, datefrom, nozolog, ur_g, ur_r, ur_k, costoblgb) "
      "values ('7401001', 8, '2010-01-01', 'A00-A09', '+', '+', '+', 6400);\n"
      "insert into res_lecen (mykey, name) values (1, 'Выздоровление');\n"
      "insert into res_lecen (mykey, name) values (6, 'Смерть');\n"
      "insert into mkb10 (code, name) values ('F20.0', 'Параноидная шизофрения');\n"
      "insert into mkb10 (code, name) values ('A01.0', 'Брюшной тиф');\n"));
}

// The budget intake is attached before the click, so the run reads the intake's options.
bool BudgetHarness::click(const QString& folder) {
  RunContext& c = h.newRun(folder);
  c.budget = &intake;
  return bbVornakClick(c);
}

// The payment kind and institution are set on the context before CalcRunPeriod, and Start runs
// before OpenAct. The returned run is ready for single phase calls such as WriteSummary.
std::unique_ptr<BudgetPhases> BudgetHarness::phaseRun(const QString& folder) {
  RunContext& c = h.newRun(folder);
  c.budget = &intake;
  c.st.CurOplat = 2;
  c.st.CurLpuId = c.in.LpuId;
  CalcRunPeriod(c);
  auto run = std::make_unique<BudgetPhases>(c, intake.options());
  run->Start();
  run->OpenAct();
  return run;
}

// Binds are positional. A failing query records a non-fatal test failure and returns a null
// QVariant, and so does a query that yields no row. Only the first column of the first row is
// returned.
QVariant BudgetHarness::scalar(const QString& sql, const QVariantList& binds) {
  QSqlQuery q(h.fund.db());
  q.prepare(sql);
  for (const QVariant& v : binds) q.addBindValue(v);
  if (!q.exec()) {
    ADD_FAILURE() << q.lastError().text().toStdString() << "\n" << sql.toStdString();
    return {};
  }
  return q.next() ? q.value(0) : QVariant();
}

// Payment kind 2, profile 35 and standard 5351001 match the seeded licence and standard, so the
// record can be priced under the tariff seeded for it.
fixtures::Treatment BudgetRecord() {
  fixtures::Treatment t;
  t.oplat = 2;
  t.profile = 35;
  t.kodMes = QStringLiteral("5351001");
  t.stacDiag = QStringLiteral("F20.0");
  return t;
}

fixtures::Stay BudgetStay() {
  fixtures::Stay s;
  s.treatments = {BudgetRecord()};
  // The stay-level diagnosis and standard repeat those of its single record.
  s.set[QStringLiteral("STAC_DIAG")] = QStringLiteral("F20.0");
  s.set[QStringLiteral("KOD_MES")] = QStringLiteral("5351001");
  return s;
}

fixtures::ReportOptions BudgetOptions() {
  fixtures::ReportOptions o;
  o.otpusk = true;
  o.parents = false;
  return o;
}

// Ten lines, matching the dates and file name of the RunHarness defaults. BudgetSummaryTest strips
// exactly this many lines from the act.
QStringList BudgetHeader() {
  return {
      "Акт первичного технологического контроля",
      "",
      "ЛПУ: ГБУЗ \"Областная больница\".",
      "Вид оплаты: бюджет",
      "Отчет за период с 01.03.2014 по 31.03.2014.",
      "Тип стационара: круглосуточный.",
      "Дата приема: 03.02.2017. Время приема: 9:05:07",
      "",
      "База данных: fund.fdb",
      "",
  };
}

void ExpectLines(const QStringList& actual, const QStringList& expected) {
  for (int i = 0; i < std::max(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual.value(i, "<none>").toStdString(), expected.value(i, "<none>").toStdString()) << "line " << i + 1;
}

// The invoice's label, bed-days and sum all go on row 17, in columns 1, 3 and 9. The file is named
// sfaktN.xlsx after n.
void WriteInvoice(const QString& folder, int n, const QString& label, const QString& days, const QString& sum) {
  auto book = workbook::Workbook::create();
  workbook::Sheet& s = book->active();
  s.setText(17, 1, label);
  s.setText(17, 3, days);
  s.setText(17, 9, sum);
  book->saveAs(QDir(folder).filePath(QStringLiteral("sfakt%1.xlsx").arg(n)));
}

void WriteRegister(const QString& folder, int n, const QList<QStringList>& rows, const QString& version) {
  auto book = workbook::Workbook::create();
  workbook::Sheet& s = book->active();
  // Register data rows start at row 7. The "ИТОГО" total row follows the last data row, and the
  // version, if given, goes three rows below it in column 2.
  int r = 7;
  for (const QStringList& row : rows) {
    // columns 2 (case history or ИТОГО), 3 (name), 4 (birth date), 14 (sum)
    s.setString(r, 2, row.value(0));
    s.setString(r, 3, row.value(1));
    s.setString(r, 4, row.value(2));
    // The sum cell is written only when a sum is given, so an empty string leaves the cell empty.
    if (!row.value(3).isEmpty()) s.setText(r, 14, row.value(3));
    ++r;
  }
  s.setString(r, 3, QStringLiteral("ИТОГО"));
  if (!version.isEmpty()) s.setString(r + 3, 2, version);
  book->saveAs(QDir(folder).filePath(QStringLiteral("sreestr%1.xlsx").arg(n)));
}
