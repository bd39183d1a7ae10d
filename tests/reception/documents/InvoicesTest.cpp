/*
 * These tests drive the invoice writers `WriteLocalInvoice`, `WriteOneChannelInvoices`,
 * `WriteAdditionalTariffInvoices` and `WriteOutOfRegionInvoices` over reports built through the
 * fixture, then open the saved workbooks and check cell texts, numbers and borders. Each test
 * first sets up rows with `addLocalReport`, `addOutOfRegionReports`, `rows.addStay`, `record` and
 * `setSlots`. It then sets fields of `ctx->st`, such as `XmlPackagesFound`, `CurRepn` and
 * `SavedLocalRepn`, and runs the writers through one `DocRun` over the shared context.
 * `XmlPackagesFound` moves the invoices from numbered names in the report folder to package-route
 * names in the temp and out-of-region folders. Problems come back as entries in `op.messages`,
 * which the tests count and compare; `pyCells` reads cells back with a second reader that does not
 * share the writer's code.
 */
#include "reception/documents/Documents.h"
#include "reception/documents/DocumentsFixture.h"
#include "support/HeldRows.h"

#include <QFile>
#include <QSqlQuery>

#include <array>
#include <functional>

using namespace documents;
using namespace doctest;

namespace {

// Adds nothing to `DocumentsTest`; it only groups these tests under their own suite name.
class InvoicesTest : public DocumentsTest {};

}  // namespace

// The first set of amounts on the report-folder route writes both the main invoice and the
// reserve's own workbook (`Sfakt_NSZ1`), and leaves `CurRepn` on the local report.
TEST_F(InvoicesTest, LocalInvoiceOfBothReservePassesOnTheDbaseRoute) {
  addLocalReport();
  DocRun d(*ctx);
  // `false` asks for the first set of amounts; the attached day-care test below shows `true`
  // switching the sums to `OCNCOST` + `DOPCOST`.
  ASSERT_TRUE(WriteLocalInvoice(d, false));
  EXPECT_EQ(ctx->st.CurRepn, localRepn);

  auto book = open(work(QStringLiteral("Sfakt1.xlsx")));
  ASSERT_TRUE(book);
  const workbook::Sheet& s = book->active();
  EXPECT_EQ(S(text(s, 3, 2)), "ОБУЗ \"Областная больница\" (стационарная медицинская помощь)");
  EXPECT_EQ(S(text(s, 4, 2)), "г. Иваново, ул. Мира, 1, тел. 30-20-10");
  EXPECT_EQ(S(text(s, 5, 2)), "40601810000000000001 Отделение Иваново");
  EXPECT_EQ(S(text(s, 6, 2)), "3728000001 / 370201001");
  EXPECT_EQ(S(text(s, 9, 2)), "ТФ ОМС Тормалской области");
  EXPECT_EQ(S(text(s, 10, 2)), "г. Иваново, ул. Багаева, 27, тел. 30-00-01");
  EXPECT_EQ(S(text(s, 12, 2)), "3728001234 / 370201001");
  EXPECT_EQ(S(text(s, 16, 1)), "Оказанная медицинская помощь с 01.03.2017 по 31.03.2017");
  EXPECT_EQ(S(text(s, 16, 2)), "к/дн.");
  // Records of payment kind 1 outside the reserve: bed days 26; net of one-channel and
  // modernisation money 2385.8766, accompanying 270.25.
  EXPECT_EQ(number(s, 16, 3), 26);
  // 2385.8766 + 270.25 = 2656.1266, written rounded to two decimals as 2656.13; the row's two
  // amount columns carry the same value.
  EXPECT_DOUBLE_EQ(number(s, 16, 5), 2656.13);
  EXPECT_DOUBLE_EQ(number(s, 16, 8), 2656.13);
  EXPECT_EQ(S(text(s, 17, 1)), "Всего");
  EXPECT_EQ(number(s, 17, 3), 26);
  EXPECT_DOUBLE_EQ(number(s, 17, 8), 2656.13);
  EXPECT_EQ(S(text(s, 19, 1)), "Руководитель");
  EXPECT_EQ(S(text(s, 19, 2)), "/Петров П.П./");
  EXPECT_EQ(S(text(s, 19, 5)), "Главный бухгалтер");
  EXPECT_EQ(S(text(s, 19, 6)), "/Сидорова С.С./");
  EXPECT_EQ(S(text(s, 21, 1)), "М.П.");
  // The total cell must keep the template's thin bottom border after the values are written.
  EXPECT_EQ(s.format(17, 8).bottom, workbook::Line::Thin);

  auto reserve = open(work(QStringLiteral("Sfakt_NSZ1.xlsx")));
  ASSERT_TRUE(reserve);
  // The reserve's records go only to this workbook: 4 bed days and 400 in total.
  EXPECT_EQ(number(reserve->active(), 16, 3), 4);
  EXPECT_DOUBLE_EQ(number(reserve->active(), 17, 8), 400);

  // The independent reader sees numbers where numbers were written.
  const auto py = pyCells(work(QStringLiteral("Sfakt1.xlsx")), {"B3", "C16", "H17", "A17", "F19"});
  // `pyCells` gives each cell as a type letter and value: `s:` for text, `n:` for a number. So
  // `n:26.0` proves the count was stored as a numeric cell, not as text.
  EXPECT_EQ(S(py.value("B3")), "s:ОБУЗ \"Областная больница\" (стационарная медицинская помощь)");
  EXPECT_EQ(S(py.value("C16")), "n:26.0");
  EXPECT_EQ(S(py.value("H17")), "n:2656.13");
  EXPECT_EQ(S(py.value("A17")), "s:Всего");
  EXPECT_EQ(S(py.value("F19")), "s:/Сидорова С.С./");
}

// On the package route the main invoice takes package names in the temp folder, while the
// additional-tariff workbooks keep their numbered names in the report folder.
TEST_F(InvoicesTest, AdditionalTariffInvoicesOfTheLocalReport) {
  addLocalReport();
  DocRun d(*ctx);
  ctx->st.XmlPackagesFound = true;  // still saved in the report folder
  ASSERT_TRUE(WriteLocalInvoice(d, false));

  auto ff = open(work(QStringLiteral("Sfakt1_FF.xlsx")));
  ASSERT_TRUE(ff);
  const workbook::Sheet& s = ff->active();
  // Only the start and end of the description are checked, so the text between them may change
  // without breaking the test.
  EXPECT_TRUE(text(s, 16, 1).startsWith(QStringLiteral("Оплата медицинской помощи по дополнительному тарифу на "
                                                       "поэтапный переход")));
  EXPECT_TRUE(text(s, 16, 1).endsWith(QStringLiteral("( бюджет ФФ ОМС). За период с 01.03.2017 по 31.03.2017")));
  EXPECT_EQ(number(s, 16, 3), 7);
  EXPECT_EQ(number(s, 16, 5), 10);
  EXPECT_EQ(number(s, 16, 9), 49);
  // The children's line repeats row 16's 7 days and 49, so every record summed here counts as a
  // child's.
  EXPECT_EQ(S(text(s, 17, 1)), "в том числе дети:");
  EXPECT_EQ(number(s, 17, 3), 7);
  EXPECT_EQ(number(s, 17, 9), 49);
  EXPECT_EQ(S(text(s, 18, 1)), "Всего");
  EXPECT_EQ(number(s, 18, 9), 49);
  EXPECT_EQ(S(text(s, 20, 5)), "Главный бухгалтер");
  EXPECT_EQ(S(text(s, 20, 7)), "/Сидорова С.С./");
  EXPECT_EQ(S(text(s, 22, 1)), "М.П.");

  EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("Sfakt1_TF.xlsx"))));  // no territorial money
  // The `_TR` invoice is written even without territorial money.
  auto tr = open(work(QStringLiteral("Sfakt1_TR.xlsx")));
  ASSERT_TRUE(tr);
  EXPECT_EQ(number(tr->active(), 16, 3), 32);  // bed days of every record of the report
  EXPECT_EQ(number(tr->active(), 16, 5), 12);
  EXPECT_EQ(number(tr->active(), 17, 9), 15.5);
  EXPECT_EQ(S(text(tr->active(), 19, 7)), "/Сидорова С.С./");

  // The package-route names of the invoice itself.
  EXPECT_TRUE(QFileInfo::exists(temp(QStringLiteral("Sfakt(ОМС).xlsx"))));
  EXPECT_TRUE(QFileInfo::exists(temp(QStringLiteral("Sfakt_NSZ(ОМС).xlsx"))));
  // No numbered copy of the main invoice is left in the report folder on this route.
  EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("Sfakt1.xlsx"))));
}

// A zero, negative or sub-kopeck total saves no workbook. Here 0.004 and 0.005 are not saved,
// while 0.015 keeps a nonzero total and is saved. In every case the writer still returns true.
TEST_F(InvoicesTest, InvoiceSavedOnlyWhenItsTotalRoundsAboveZero) {
  struct Case {
    double amount;
    bool saved;
  } cases[] = {{0.004, false}, {0.005, false}, {0.015, true}, {-5, false}, {0, false}};
  for (const Case& c : cases) {
    // Each case adds a fresh report and makes it the only slot of population 0, so no earlier
    // case's records enter the sum.
    const int repn = rows.addReport();
    // The third and fourth arguments of `record` are `OCNCOST` and `DOPCOST`, as the day-care
    // test's 680 and 830 show.
    record(rows.addStay(repn), 1, c.amount, 0, 0);
    setSlots(0, {{repn, 1}});
    ctx->st.SavedLocalRepn = repn;
    DocRun d(*ctx);
    ASSERT_TRUE(WriteLocalInvoice(d, false));
    // The amount is streamed into the failure message to name the case that broke.
    EXPECT_EQ(QFileInfo::exists(work(QStringLiteral("Sfakt1.xlsx"))), c.saved) << c.amount;
    // The record is outside the reserve, so no reserve invoice may appear in any case.
    EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("Sfakt_NSZ1.xlsx"))));
  }
}

// An attached institution with hospital type 2 takes the first set's cost from `COST_TRP` instead
// of `OCNCOST`. The institution name also gets the day-care suffix.
TEST_F(InvoicesTest, AttachedDayCareInstitutionReadsTheTransferCost) {
  rows.exec(QStringLiteral("update lpu set attach = 1 where id = 1"));
  ctx->in.HospitalType = 2;
  ctx->st.DayUnitText = QStringLiteral("п/дн.");
  const int repn = rows.addReport({{"TIP_STAC", 2}});
  const int stay = rows.addStay(repn);
  // `OCNCOST` 800, `DOPCOST` 30, `COST_TRP` 650: the two sets must differ so each one's source can
  // be told apart.
  record(stay, 4, 800, 30, 100, {{"COST_TRP", 650}});
  const int foreign = rows.addStay(repn, {{"MCOD", QVariant()}});  // no institution code: not counted
  record(foreign, 1, 50, 0, 0, {{"COST_TRP", 40}});
  // The slot's hospital type 2 gives the workbook its number: `Sfakt2`, not `Sfakt1`.
  setSlots(0, {{repn, 2}});
  ctx->st.SavedLocalRepn = repn;

  DocRun d(*ctx);
  ASSERT_TRUE(WriteLocalInvoice(d, false));
  auto first = open(work(QStringLiteral("Sfakt2.xlsx")));
  ASSERT_TRUE(first);
  // 650 + 30; the stay without an institution code adds none of its 40.
  EXPECT_DOUBLE_EQ(number(first->active(), 17, 8), 680);  // COST_TRP + DOPCOST
  EXPECT_EQ(S(text(first->active(), 3, 2)), "ОБУЗ \"Областная больница\" (дневной стационар при поликлинике)");

  // Writing again overwrites `Sfakt2.xlsx` in place, so the book is reopened to read the new
  // values.
  ASSERT_TRUE(WriteLocalInvoice(d, true));  // the second set: OCNCOST + DOPCOST
  auto second = open(work(QStringLiteral("Sfakt2.xlsx")));
  ASSERT_TRUE(second);
  // 800 + 30, again without the uncoded stay.
  EXPECT_DOUBLE_EQ(number(second->active(), 17, 8), 830);
}

// One-channel invoices come in pairs, one for the local population and one for the out-of-region
// population, and the run ends with `CurRepn` on the out-of-region report.
TEST_F(InvoicesTest, OneChannelInvoicesOfBothPopulations) {
  addLocalReport();
  addOutOfRegionReports();
  ctx->st.SavedInogRepn = inogRepn1;
  DocRun d(*ctx);
  ASSERT_TRUE(WriteOneChannelInvoices(d, false));
  EXPECT_EQ(ctx->st.CurRepn, inogRepn1);

  auto local = open(work(QStringLiteral("Sfakt1_ON.xlsx")));
  ASSERT_TRUE(local);
  const workbook::Sheet& s = local->active();
  EXPECT_EQ(number(s, 16, 3), 30);  // every record of payment kind 1, the reserve's too
  for (int row : {16, 17})
    for (int col : {5, 8}) EXPECT_DOUBLE_EQ(number(s, row, col), 150.1234);  // four decimals, not rounded
  EXPECT_EQ(S(text(s, 17, 1)), "Всего");
  EXPECT_EQ(S(text(s, 19, 6)), "/Сидорова С.С./");

  auto inogBook = open(work(QStringLiteral("Sfakti1_ON.xlsx")));
  ASSERT_TRUE(inogBook);
  const workbook::Sheet& t = inogBook->active();
  EXPECT_EQ(S(text(t, 3, 2)), "ОБУЗ \"Областная больница\" (стационарная медицинская помощь, иногородние)");
  EXPECT_EQ(S(text(t, 16, 1)), "СМО ДРУГИХ ТЕРРИТОРИЙ с 01.03.2017 по 31.03.2017");
  // The other-territories row is written even when its sum is zero.
  EXPECT_EQ(number(t, 16, 8), 0);
  EXPECT_EQ(S(text(t, 17, 1)), "СМО ДРУГОГО РЕГИОНА с 01.03.2017 по 31.03.2017");
  EXPECT_EQ(number(t, 17, 3), 8);  // both out-of-region reports
  EXPECT_DOUBLE_EQ(number(t, 17, 8), 20);
  EXPECT_EQ(S(text(t, 18, 1)), "Всего");
  EXPECT_DOUBLE_EQ(number(t, 18, 8), 20);
  EXPECT_EQ(S(text(t, 20, 5)), "Главный бухгалтер");
  EXPECT_EQ(S(text(t, 22, 1)), "М.П.");

  // The second time, on the package route: the report folder's copies go, the out-of-region
  // invoice lands in the out-of-region folder, which is made for it.
  ctx->st.XmlPackagesFound = true;
  // On the package route the report-folder copies from the first write must be removed, not left
  // next to the new files.
  ASSERT_TRUE(WriteOneChannelInvoices(d, true));
  EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("Sfakt1_ON.xlsx"))));
  EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("Sfakti1_ON.xlsx"))));
  EXPECT_TRUE(QFileInfo::exists(temp(QStringLiteral("Sfakt(ОМС)_ON.xlsx"))));
  // The out-of-region invoice goes only to the out-of-region folder, never to temp.
  EXPECT_TRUE(QFileInfo::exists(inog(QStringLiteral("Sfakti(ОМС)_ON.xlsx"))));
  EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("Sfakti(ОМС)_ON.xlsx"))));
}

// Without a saved local report no one-channel invoice is written, but the writer still returns
// true.
TEST_F(InvoicesTest, OneChannelInvoicesNeedTheLocalReportAndMoney) {
  addLocalReport();
  addOutOfRegionReports();
  ctx->st.SavedInogRepn = inogRepn1;
  DocRun d(*ctx);

  ctx->st.SavedLocalRepn = 0;  // neither document
  ASSERT_TRUE(WriteOneChannelInvoices(d, false));
  // `files(report)` lists the report folder, so an empty list means nothing at all was saved.
  EXPECT_EQ(files(report), QStringList());

  ctx->st.SavedLocalRepn = localRepn;
  setSlots(1, {});  // the first time: no out-of-region slot, no out-of-region invoice
  ASSERT_TRUE(WriteOneChannelInvoices(d, false));
  EXPECT_EQ(files(report), QStringList{QStringLiteral("Sfakt1_ON.xlsx")});

  rows.exec(QStringLiteral("update mtl set onech_cost = 0"));  // no money: nothing is saved
  ASSERT_TRUE(WriteOneChannelInvoices(d, true));
  // Both folders stay empty: the earlier `Sfakt1_ON.xlsx` is gone and nothing new is saved.
  EXPECT_EQ(files(report), QStringList());
  EXPECT_EQ(files(report + QStringLiteral("/temp")), QStringList());
}

// A negative one-channel total is no invoice; the second out-of-region one-channel invoice that
// cannot be saved is reported and the run goes on.
TEST_F(InvoicesTest, OneChannelInvoicesNegativeTotalAndFailedSecondSave) {
  // A negative one-channel total saves no invoice. A failed save of the second out-of-region
  // invoice is reported, and the run goes on.
  addLocalReport();
  addOutOfRegionReports();
  ctx->st.SavedInogRepn = inogRepn1;
  DocRun d(*ctx);
  // Only the nonzero costs are turned negative, so the records that had none still add nothing.
  rows.exec(QStringLiteral("update mtl set onech_cost = -5 where onech_cost <> 0"));
  ASSERT_TRUE(WriteOneChannelInvoices(d, false));
  EXPECT_EQ(files(report), QStringList());

  rows.exec(QStringLiteral("update mtl set onech_cost = 5 where onech_cost <> 0"));
  ctx->st.XmlPackagesFound = true;
  ASSERT_TRUE(QDir().mkpath(inog(QStringLiteral("Sfakti(ОМС)_ON.xlsx"))));  // a folder in the way
  ASSERT_TRUE(WriteOneChannelInvoices(d, true));
  // The failed save adds exactly one message, and the writer still returns true.
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(S(op.messages[0].text), "Ошибка в строке - 18396");
  // The local one-channel invoice is still saved beside the failure.
  EXPECT_TRUE(QFileInfo::exists(temp(QStringLiteral("Sfakt(ОМС)_ON.xlsx"))));
}

// Territorial-fund modernisation money gets its own additional invoice, in both populations.
TEST_F(InvoicesTest, TerritorialFundInvoicesOfBothPopulations) {
  // Territorial-fund modernisation money in either population produces its own `_TF` invoice.
  addLocalReport();
  addOutOfRegionReports();
  rows.exec(QStringLiteral("update mtl set mod_tfoms_cost = 21.5, mod_kd = 10 where id_ill = %1 and kd = 10").arg(s1));
  rows.exec(QStringLiteral("update mtl set mod_tfoms_cost = 12.25 where id_ill = %1").arg(o1));
  DocRun d(*ctx);
  // `CurRepn` picks the report whose invoices are written. With an out-of-region report and
  // `true`, the call writes the `Sfakti` files.
  ctx->st.CurRepn = localRepn;
  ASSERT_TRUE(WriteAdditionalTariffInvoices(d, false));
  ctx->st.CurRepn = inogRepn1;
  ASSERT_TRUE(WriteAdditionalTariffInvoices(d, true));

  const struct {
    const char* file;
    double code, amount;
    int bedDays;
  } cases[] = {{"Sfakt1_TF.xlsx", 11, 21.5, 17}, {"Sfakti1_TF.xlsx", 14, 12.25, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto tf = open(work(QString::fromUtf8(c.file)));
    ASSERT_TRUE(tf);
    const workbook::Sheet& s = tf->active();
    EXPECT_TRUE(text(s, 16, 1).endsWith(QStringLiteral("( бюджет ТФ ОМС). За период с 01.03.2017 по 31.03.2017")))
        << S(text(s, 16, 1));
    EXPECT_EQ(number(s, 16, 3), c.bedDays);
    EXPECT_EQ(number(s, 16, 5), c.code);
    EXPECT_DOUBLE_EQ(number(s, 16, 9), c.amount);
    EXPECT_EQ(S(text(s, 18, 1)), "Всего");
    EXPECT_DOUBLE_EQ(number(s, 18, 9), c.amount);
  }
}

// `WriteOutOfRegionInvoices` writes one invoice per out-of-region slot, numbered by slot, with the
// insurers of each slot as separate rows.
TEST_F(InvoicesTest, OutOfRegionInvoicesOnePerSlot) {
  addOutOfRegionReports();
  ctx->st.XmlPackagesFound = true;
  ctx->st.CurRepn = inogRepn1;
  DocRun d(*ctx);
  ASSERT_TRUE(WriteOutOfRegionInvoices(d));

  // Exactly the two slot invoices land in the out-of-region temp folder, and nothing else.
  EXPECT_EQ(files(report + QStringLiteral("/temp/Иногородние")),
            (QStringList{QStringLiteral("Sfakti1(ОМС).xlsx"), QStringLiteral("Sfakti2(ОМС).xlsx")}));
  auto first = open(inog(QStringLiteral("Sfakti1(ОМС).xlsx")));
  ASSERT_TRUE(first);
  const workbook::Sheet& s = first->active();
  EXPECT_EQ(S(text(s, 1, 1)), "СЧЕТ № _____ от \"31.03.2017 \"");
  EXPECT_EQ(S(text(s, 3, 2)), "ОБУЗ \"Областная больница\" (стационарная медицинская помощь)");
  EXPECT_EQ(S(text(s, 16, 1)), "СМО ДРУГИХ ТЕРРИТОРИЙ с 01.03.2017 по 31.03.2017");
  EXPECT_EQ(S(text(s, 16, 2)), "к/дн.");
  EXPECT_DOUBLE_EQ(number(s, 16, 8), 100);
  // 1234.565 - 20 - 30 + 10.005, summed before rounding.
  EXPECT_EQ(S(text(s, 17, 1)), "СМО ДРУГОГО РЕГИОНА с 01.03.2017 по 31.03.2017");
  EXPECT_DOUBLE_EQ(number(s, 17, 5), 1194.57);
  EXPECT_EQ(S(text(s, 18, 1)), "Всего");
  EXPECT_EQ(number(s, 18, 3), 7);
  // The total is the sum of both insurer rows: 100 + 1194.57 = 1294.57.
  EXPECT_DOUBLE_EQ(number(s, 18, 8), 1294.57);
  EXPECT_EQ(S(text(s, 21, 6)), "Главный бухгалтер");
  EXPECT_EQ(S(text(s, 21, 8)), "/Сидорова С.С./");
  EXPECT_EQ(S(text(s, 23, 1)), "М.П.");

  auto second = open(inog(QStringLiteral("Sfakti2(ОМС).xlsx")));
  ASSERT_TRUE(second);
  EXPECT_EQ(S(text(second->active(), 3, 2)), "ОБУЗ \"Областная больница\" (дневной стационар при поликлинике)");
  EXPECT_EQ(S(text(second->active(), 16, 2)), "п/дн.");

  // Its federal-fund invoice carries the modernisation account.
  auto ff = open(work(QStringLiteral("Sfakti1_FF.xlsx")));
  ASSERT_TRUE(ff);
  const workbook::Sheet& f = ff->active();
  EXPECT_EQ(S(text(f, 1, 1)), "СЧЕТ № _____ от \"31.03.2017 \"");
  EXPECT_EQ(S(text(f, 5, 2)), "40101810 УФК по области Отделение");
  EXPECT_EQ(S(text(f, 7, 2)), "042406009");
  EXPECT_EQ(S(text(f, 8, 1)), "КБК");
  EXPECT_EQ(S(text(f, 8, 2)), "39510202");
  EXPECT_EQ(number(f, 16, 5), 13);
  EXPECT_EQ(number(f, 18, 9), 30);
  EXPECT_EQ(S(text(f, 20, 9)), "/Сидорова С.С./");
  // This out-of-region population has no territorial money, so no `_TF` invoice is written.
  EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("Sfakti1_TF.xlsx"))));
}

// A failed save of one slot's invoice adds one message, and the next slot is still written.
TEST_F(InvoicesTest, FailedSaveOfAnOutOfRegionInvoiceIsReportedAndTheRunGoesOn) {
  addOutOfRegionReports();
  ctx->st.XmlPackagesFound = true;
  // A directory at the target path makes saving that file fail.
  ASSERT_TRUE(QDir().mkpath(inog(QStringLiteral("Sfakti1(ОМС).xlsx"))));  // a folder in the way
  DocRun d(*ctx);
  ASSERT_TRUE(WriteOutOfRegionInvoices(d));
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(S(op.messages[0].text), "Ошибка в строке - 17400");
  // The failure message has no caption, unlike the template errors below.
  EXPECT_TRUE(op.messages[0].caption.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(inog(QStringLiteral("Sfakti2(ОМС).xlsx"))));
}

// Missing template folders, missing template files and unreadable templates each stop a local
// writer with a message. The out-of-region writer skips without one.
TEST_F(InvoicesTest, MissingTemplatesAndFolder) {
  addLocalReport();
  DocRun d(*ctx);

  app.ExcelTemplateDir.clear();
  // A cleared template folder makes the local invoice return false, with an error message and the
  // progress display hidden.
  EXPECT_FALSE(WriteLocalInvoice(d, false));
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(S(op.messages[0].text), "Не найден путь к файлам шаблонам! Прдолжение невозможно.");
  EXPECT_EQ(S(op.messages[0].caption), "Ошибка");
  EXPECT_EQ(op.messages[0].icon, MsgIcon::Error);
  EXPECT_FALSE(op.progressVisible);

  // The out-of-region invoices skip silently.
  addOutOfRegionReports();
  // The out-of-region writer returns true and adds no message.
  EXPECT_TRUE(WriteOutOfRegionInvoices(d));
  EXPECT_EQ(op.messages.size(), 1u);

  // No template folder (no Vornak.ini beside the program): the message names the key and the file.
  app.ExcelPathIni = QStringLiteral("/opt/vornak/Vornak.ini");
  EXPECT_FALSE(WriteOneChannelInvoices(d, false));
  ASSERT_EQ(op.messages.size(), 2u);
  EXPECT_EQ(S(op.messages[1].text), "Не найден файл-шаблон sfakt_on.xlsx: папка шаблонов не задана. Укажите её в ключе "
                                    "ExcelPath раздела [Options] файла /opt/vornak/Vornak.ini (файла нет).");
  // The message is dropped, and the ini path cleared, so the next case's counts start from one
  // message again.
  op.messages.pop_back();
  app.ExcelPathIni.clear();

  QTemporaryDir empty;
  app.ExcelTemplateDir = empty.path();
  // An existing but empty template folder gets a message that names the missing file's full path.
  EXPECT_FALSE(WriteOneChannelInvoices(d, false));
  ASSERT_EQ(op.messages.size(), 2u);
  EXPECT_EQ(S(op.messages[1].text), S(QStringLiteral("Не найден файл-шаблон ") + empty.path() +
                                      QStringLiteral("/sfakt_on.xlsx (папка шаблонов задана ключом ExcelPath файла Vornak.ini).")));
  EXPECT_EQ(S(op.messages[1].caption), "Ошибка");

  // A template that is no workbook.
  QFile bad(empty.filePath(QStringLiteral("sfakt.xlsx")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a workbook");
  bad.close();
  // A file that is not a valid workbook stops the writer with its own message, and leaves no file
  // in the report folder.
  EXPECT_FALSE(WriteLocalInvoice(d, false));
  ASSERT_EQ(op.messages.size(), 3u);
  EXPECT_EQ(S(op.messages[2].text), "Выгрузка в Excel не возможна!");
  EXPECT_EQ(S(op.messages[2].caption), "Ошибка!");
  EXPECT_EQ(files(report), QStringList());
}

// Document writing in a run that holds its commits: what stops it is told once the run's written
// rows are let go.
TEST_F(InvoicesTest, WhatStopsTheDocumentsWaitsForTheRunsRowsToBeLetGo) {
  // While the run holds its written rows, a stopping message is kept back, and it shows up only
  // once the transaction is rolled back.
  addLocalReport();
  DocRun d(*ctx);
  QTemporaryDir templates;
  QFile bad(templates.filePath(QStringLiteral("sfakt.xlsx")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a workbook");
  bad.close();
  const struct {
    QString templateDir;
    std::function<bool()> write;
    const char* told;
  } cases[] = {
      {QString(), [&d] { return WriteLocalInvoice(d, false); }, "Не найден путь к файлам шаблонам! Прдолжение невозможно."},
      {templates.path(), [&d] { return WriteOneChannelInvoices(d, false); }, "Не найден файл-шаблон "},
      {templates.path(), [&d] { return WriteLocalInvoice(d, false); }, "Выгрузка в Excel не возможна!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    op.messages.clear();
    // An empty folder, a folder with only the bad `sfakt.xlsx`, and that same folder for the local
    // invoice give the three different stops.
    app.ExcelTemplateDir = c.templateDir;
    // `HoldWrittenRows` is set again each time, because the rollback at the end of each case lets
    // the held rows go.
    HoldWrittenRows(ctx->tx);
    EXPECT_FALSE(c.write());
    EXPECT_TRUE(op.messages.empty());
    ctx->tx.rollback();
    ASSERT_EQ(op.messages.size(), 1u);
    // The match is by prefix only, since the template message goes on with the folder's path.
    EXPECT_TRUE(op.messages[0].text.startsWith(QString::fromUtf8(c.told))) << S(op.messages[0].text);
  }
}

// A desk of seven reports of hospital types 2, 2, 2, 1, 3, 3, 1 in each population: the
// institution's additional-tariff invoices (federal, territorial, training) sum every report, as
// the database does, children's rows included.
TEST_F(InvoicesTest, AdditionalTariffInvoicesOfADeskOfSevenReportsSumThemAll) {
  // Seven reports per population, each with one stay and one record, so every invoice sum must
  // cover all seven reports and not only the first.
  std::vector<rRepn> local, inog;
  for (int k = 1; k <= 7; ++k) {
    const quint8 type = quint8(std::array{2, 2, 2, 1, 3, 3, 1}[size_t(k - 1)]);
    const int l = rows.addReport({{"TIP_STAC", type}});
    // Every other stay is a child's.
    const QDate born = k % 2 ? QDate(1980, 1, 1) : QDate(2010, 1, 1);
    record(rows.addStay(l, {{"DR", born}}), k, 100 * k, 0, 0,
           {{"MOD_FFOMS_COST", k + 0.5}, {"MOD_TFOMS_COST", 2 * k}, {"MOD_TRAIN_COST", 3 * k + 0.25}, {"MOD_KD", k}});
    local.push_back({l, type});
    const int i = rows.addReport({{"TIP_STAC", type}, {"INOGOR", QStringLiteral("1")}});
    // The out-of-region stays carry `POLIS` and `POL_OBL` and double the bed days, so their sums
    // differ from the local ones.
    record(rows.addStay(i, {{"DR", born}, {"POLIS", QStringLiteral("2990")}, {"POL_OBL", QStringLiteral("1145")}}),
           2 * k, 100 * k, 0, 0, {{"MOD_FFOMS_COST", 5 * k}, {"MOD_TFOMS_COST", 7 * k + 0.5}, {"MOD_KD", 2 * k}});
    inog.push_back({i, type});
  }
  setSlots(0, local);
  setSlots(1, inog);
  // The local report set is both the saved and the current report, so `WriteLocalInvoice` writes
  // the local `_FF`, `_TF` and `_TR` files.
  ctx->st.SavedLocalRepn = ctx->st.CurRepn = local.front().Repn;
  DocRun d(*ctx);
  ASSERT_TRUE(WriteLocalInvoice(d, false));
  ctx->st.CurRepn = inog.front().Repn;
  ASSERT_TRUE(WriteAdditionalTariffInvoices(d, true));

  // The database's sum of a population's records.
  auto db = [&](const QString& expression, const std::vector<rRepn>& slots, bool children = false) {
    QStringList list;
    for (const rRepn& slot : slots) list << QString::number(slot.Repn);
    QSqlQuery q(fund.db());
    // The children's filter is `vozrast < 18`, applied on the stay table joined by `id_ill`.
    EXPECT_TRUE(q.exec(QStringLiteral("select sum(%1) from mtl m join stacion s on s.id_ill = m.id_ill "
                                      "where m.repn in (%2)%3")
                           .arg(expression, list.join(','), children ? " and s.vozrast < 18" : "")));
    EXPECT_TRUE(q.next());
    return q.value(0).toDouble();
  };
  const struct {
    const char* file;
    const char* amount;  // of the invoice's rows 16 and the total row
    const char* days;
    const std::vector<rRepn>& slots;
    int totalRow;
  } cases[] = {
      {"Sfakt1_FF.xlsx", "m.mod_ffoms_cost", "m.mod_kd", local, 18},
      {"Sfakt1_TF.xlsx", "m.mod_tfoms_cost", "m.mod_kd", local, 18},
      {"Sfakt1_TR.xlsx", "m.mod_train_cost", "m.kdoms", local, 17},
      {"Sfakti1_FF.xlsx", "m.mod_ffoms_cost", "m.mod_kd", inog, 18},
      {"Sfakti1_TF.xlsx", "m.mod_tfoms_cost", "m.mod_kd", inog, 18},
  };
  // The sum of 3k + 0.25 for k = 1 to 7 is 84 + 1.75 = 85.75, which proves the reference query
  // covers every report.
  ASSERT_DOUBLE_EQ(db("m.mod_train_cost", local), 85.75);  // not the first report's 3.25
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto book = open(work(QString::fromUtf8(c.file)));
    ASSERT_TRUE(book);
    const workbook::Sheet& s = book->active();
    const double amount = db(QString::fromUtf8(c.amount), c.slots);
    EXPECT_DOUBLE_EQ(number(s, 16, 9), amount);
    EXPECT_DOUBLE_EQ(number(s, c.totalRow, 9), amount);
    EXPECT_EQ(number(s, 16, 3), db(QString::fromUtf8(c.days), c.slots));
    // Only the invoices whose total is in row 18 have a children's line in row 17; `_TR` has its
    // total in row 17 and no such line.
    if (c.totalRow == 18) {
      EXPECT_DOUBLE_EQ(number(s, 17, 9), db(QString::fromUtf8(c.amount), c.slots, true));
      EXPECT_EQ(number(s, 17, 3), db("m.mod_kd", c.slots, true));
    }
  }
}
