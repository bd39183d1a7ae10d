/*
 * Tests the writing of one payer's documents: invoices, the bill, the profile and treated-patient
 * registers, and the modernisation and additional-tariff papers. Each test writes them for an
 * insurer and then reads the workbooks back from the report folder's temp subfolder or the work
 * folder. The fixture extends the documents fixture with two buyer rows, the local report and the
 * package route, and tests change rows, slots or run state before calling write. Checks cover file
 * names per route, cell texts and numbers, row heights, paging across sheets, and that accepting
 * mode writes nothing. A few cells are also read by a second reader through pyCells.
 */
#include "packages/PayerDocuments.h"
#include "packages/PayerDocumentSet.h"

#include "reception/documents/Documents.h"
#include "reception/documents/DocumentsFixture.h"

#include "fixtures/RegisterSheets.h"

#include <QDirIterator>
#include <QFile>
#include <QSqlQuery>

#include <cmath>

using namespace doctest;

namespace {

// The institution's full name, printed as supplier: compared in the main invoice's B3 and in the
// bill's A1.
const char* const kFname = "ОБУЗ \"Областная больница\"";

// Fixture for the payer documents: every test starts on the package route with the local report
// loaded and three TFOMS rows.
class PayerDocumentsTest : public DocumentsTest {
 protected:
  // The base SetUp must run first; after a fatal failure in it the rows and context cannot be
  // used, so nothing more is added.
  void SetUp() override {
    DocumentsTest::SetUp();
    if (HasFatalFailure()) return;
    // These two rows are the buyers' requisites: insurer 2778's invoices print the id 3 row (name,
    // address, phone, account, INN/KPP, BIK), and insurer 2779's print the id 2 row's name.
    rows.exec(QStringLiteral(
        "insert into tfoms (id, fname, indx, address, phone, inn, kpp, bank, p_c, bikbank) values "
        "(2, 'ООО \"Сарвель\"', '153002', 'пр. Ленина, 9', '30-00-02', '3702005678', '370201002', 'Банк-2', "
        "'40701810000000000002', '042406002')"));
    rows.exec(QStringLiteral(
        "insert into tfoms (id, fname, indx, address, phone, inn, kpp, bank, p_c, bikbank) values "
        "(3, 'ООО \"Велнормед-МС\"', '153003', 'ул. Красной Армии, 12', '30-00-03', '3702009012', '370201003', "
        "'Банк-3', '40701810000000000003', '042406003')"));
    // The package route is on, so files go to temp/<insurer>/ under payer-suffixed names;
    // FolderRouteNamesInTheWorkFolder turns it off.
    addLocalReport();
    ctx->st.XmlPackagesFound = true;
  }

  // Writes one payer's documents with 0 as the third argument; an empty work folder means the
  // report folder.
  void write(int insurer, const QString& workFolder = QString()) {
    packages::WritePayerDocuments(*ctx, PayerCondition::ForInsurer(insurer), 0,
                                  workFolder.isEmpty() ? report : workFolder);
  }

  // Path of a file in the insurer's scratch folder, e.g. payerFile(2778,
  // "Sreestr1(ОМС)_Велнор.xlsx") gives temp("2778/Sreestr1(ОМС)_Велнор.xlsx").
  QString payerFile(int insurer, const QString& name) const {
    return temp(QString::number(insurer) + QStringLiteral("/") + name);
  }

  // Every file below the report folder, relative to it, sorted.
  QStringList allFiles() const {
    QStringList out;
    QDirIterator it(report, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(report).relativeFilePath(it.next());
    // Sorting makes the comparison independent of the order the directory iterator returns files
    // in.
    out.sort();
    return out;
  }
};

// On the package route insurer 2778 gets exactly six files in its own folder plus the bill in
// temp; any extra or missing file fails the list comparison.
TEST_F(PayerDocumentsTest, InsurerDocumentsOnThePackageRoute) {
  write(2778);
  EXPECT_EQ(allFiles(), (QStringList{
                            QStringLiteral("temp/2778/Profils(ОМС)_Велнор.xlsx"),
                            QStringLiteral("temp/2778/Profils_NCZ(ОМС)_Велнор.xlsx"),
                            QStringLiteral("temp/2778/Sfakt(ОМС)_Велнор_ON.xlsx"),
                            QStringLiteral("temp/2778/Sfakt1(ОМС)_Велнор.xlsx"),
                            QStringLiteral("temp/2778/Sfakt_NSZ1(ОМС)_Велнор.xlsx"),
                            QStringLiteral("temp/2778/Sreestr1(ОМС)_Велнор.xlsx"),
                            QStringLiteral("temp/Счет(ОМС).xlsx"),
                        }));
  // An empty message list means no template was missing and nothing was reported to the operator.
  EXPECT_TRUE(op.messages.empty());

  // Main invoice: the insurer's stays outside the reserve, its requisites as the buyer.
  auto book = open(payerFile(2778, QStringLiteral("Sfakt1(ОМС)_Велнор.xlsx")));
  ASSERT_TRUE(book);
  const workbook::Sheet& s = book->active();
  EXPECT_EQ(S(text(s, 1, 1)), "СЧЕТ-ФАКТУРА № ____ от \" 31.03.2017 \"");
  EXPECT_EQ(S(text(s, 3, 2)), std::string(kFname) + " (стационарная медицинская помощь)\nУФК по области\nКБК 39510202");
  EXPECT_EQ(S(text(s, 5, 2)), "40601810000000000001 Отделение Иваново");
  EXPECT_EQ(S(text(s, 6, 1)), "Грузоотправитель и его адрес");
  EXPECT_EQ(S(text(s, 7, 1)), "Грузополучатель и его адрес");
  EXPECT_EQ(S(text(s, 8, 1)), "К платежно-расчетному документу №");
  EXPECT_EQ(S(text(s, 9, 2)), "ООО \"Велнормед-МС\"");
  EXPECT_EQ(S(text(s, 10, 2)), "ул. Красной Армии, 12, тел. 30-00-03");
  EXPECT_EQ(S(text(s, 11, 2)), "40701810000000000003 Банк-3");
  EXPECT_EQ(S(text(s, 12, 2)), "3702009012 / 370201003");
  EXPECT_EQ(S(text(s, 13, 2)), "042406003");
  // Stay S1: (1000.50 - 100.1234) + (500 - 50) + (300 - 15.5) net, 200.25 accompanying.
  EXPECT_EQ(number(s, 16, 3), 18);
  // Traced: 900.3766 + 450 + 284.5 + 200.25 = 1835.1266, printed as 1835.13 in the price (column
  // 5), the sum (column 8) and the total row 17.
  EXPECT_DOUBLE_EQ(number(s, 16, 5), 1835.13);
  EXPECT_DOUBLE_EQ(number(s, 16, 8), 1835.13);
  EXPECT_DOUBLE_EQ(number(s, 17, 8), 1835.13);
  EXPECT_EQ(S(text(s, 19, 6)), "Главный бухгалтер");
  EXPECT_EQ(S(text(s, 19, 8)), "/Сидорова С.С./");

  // The reserve invoice holds the reserve-paid stay alone: 4 bed-days and 400 in its total row.
  auto reserve = open(payerFile(2778, QStringLiteral("Sfakt_NSZ1(ОМС)_Велнор.xlsx")));
  ASSERT_TRUE(reserve);
  EXPECT_EQ(number(reserve->active(), 17, 3), 4);
  EXPECT_DOUBLE_EQ(number(reserve->active(), 17, 8), 400);

  // The one-channel money is the fund's: its buyer is the first row of TFOMS.
  auto on = open(payerFile(2778, QStringLiteral("Sfakt(ОМС)_Велнор_ON.xlsx")));
  ASSERT_TRUE(on);
  EXPECT_EQ(S(text(on->active(), 9, 2)), "ТФОМС");
  // 22 bed-days is the sum of the main invoice's 18 and the reserve's 4; the money, 150.1234, is
  // compared unrounded.
  EXPECT_EQ(number(on->active(), 17, 3), 22);
  EXPECT_DOUBLE_EQ(number(on->active(), 17, 8), 150.1234);

  // The bill covers both invoice passes: 1835.13 + 400.00 over 18 + 4 bed-days.
  auto bill = open(temp(QStringLiteral("Счет(ОМС).xlsx")));
  ASSERT_TRUE(bill);
  const workbook::Sheet& b = bill->active();
  EXPECT_EQ(S(text(b, 1, 1)), kFname);
  EXPECT_EQ(S(text(b, 7, 1)), "ИНН 3728000001     \\КПП 370201001");
  EXPECT_EQ(S(text(b, 13, 1)), "СЧЕТ № ___ от \" 31.03.2017 \"");
  EXPECT_EQ(S(text(b, 15, 1)), "Вид оказанной медицинской помощи: стационарная медицинская помощь");
  EXPECT_EQ(S(text(b, 16, 1)), "Плательщик: ООО \"Велнормед-МС\"");
  EXPECT_EQ(S(text(b, 21, 2)), "с 01.03.2017г. по 31.03.2017г.");
  // 22 bed-days = 18 from the main invoice + 4 from the reserve invoice.
  EXPECT_EQ(number(b, 20, 6), 22);
  // 2235.13 = 1835.13 + 400.00, and the words on row 26 spell out the same amount.
  EXPECT_DOUBLE_EQ(number(b, 23, 8), 2235.13);
  EXPECT_EQ(S(text(b, 25, 1)), "Всего наименований 1, на сумму 2235.13");
  EXPECT_EQ(S(text(b, 26, 1)), "две тысячи двести тридцать пять рублей 13 копеек");
  EXPECT_EQ(S(text(b, 28, 1)), "Руководитель учреждения__________________(Петров П.П.)");

  // The second reader tags text cells "s:" and numbers "n:", and prints whole numbers as floats,
  // hence "n:18.0".
  const auto py = pyCells(payerFile(2778, QStringLiteral("Sfakt1(ОМС)_Велнор.xlsx")), {"B9", "C16", "H17"});
  EXPECT_EQ(S(py.value("B9")), "s:ООО \"Велнормед-МС\"");
  EXPECT_EQ(S(py.value("C16")), "n:18.0");
  EXPECT_EQ(S(py.value("H17")), "n:1835.13");
  const auto pyBill = pyCells(temp(QStringLiteral("Счет(ОМС).xlsx")), {"A16", "H23"});
  EXPECT_EQ(S(pyBill.value("A16")), "s:Плательщик: ООО \"Велнормед-МС\"");
  EXPECT_EQ(S(pyBill.value("H23")), "n:2235.13");
}

// The supplier's name, account and budget code in B3 of the invoices: the row holds every line
// the text takes at the width of its merged cells, for the longest institution name of the demo.
TEST_F(PayerDocumentsTest, SupplierNameFitsItsRow) {
  // The longest name the test uses: long enough that B3 needs several lines at its merged width.
  rows.exec(QStringLiteral("update lpu set fname='Областное бюджетное учреждение здравоохранения "
                           "\"Кинешемская центральная районная больница\"' where id=1"));
  write(2779);
  // The insurer's main invoice and the federal additional-tariff invoice in the work folder share
  // the B3 layout, so each is checked the same way.
  for (const QString& file : {payerFile(2779, QStringLiteral("Sfakt1(ОМС)_КРВ.xlsx")), work(QStringLiteral("Sfakt1_FF.xlsx"))}) {
    SCOPED_TRACE(S(file));
    auto book = open(file);
    ASSERT_TRUE(book);
    const workbook::Sheet& s = book->active();
    // A column width in characters times 7 pixels times 0.75 points per pixel; a column 10
    // characters wide gives 52.5 points.
    double width = 0;  // in points, a column character being 7 pixels
    // Only the merge that starts at B3 is summed, so the width is that of the cell the text wraps
    // in.
    for (const workbook::Range& m : s.merges())
      if (m.row1 == 3 && m.col1 == 2)
        for (int c = m.col1; c <= m.col2; ++c) width += s.columnWidth(c) * 7 * 0.75;
    ASSERT_GT(width, 0);
    // Lines at the least a letter of the font takes (half its size); each line at least the size.
    const double size = s.format(3, 2).fontSize;
    int lines = 0;
    for (const QString& paragraph : text(s, 3, 2).split('\n'))
      lines += std::max(1, int(std::ceil(paragraph.size() * size * 0.5 / width)));
    // At least four lines proves the name really wraps, so the height check below is meaningful.
    EXPECT_GE(lines, 4);
    // 1.2 × the font size per line is the least height that keeps every line visible.
    EXPECT_GE(s.rowHeight(3), lines * size * 1.2);
  }
}

// A day-care report added as a second slot must be counted in the bill alongside the first slot's
// report.
TEST_F(PayerDocumentsTest, TheBillCoversEverySlot) {
  CaseRows::Values dayCare{{"TIP_STAC", 2}};
  const int second = rows.addReport(dayCare);
  // ОРЛОВ's stay gets 6 bed-days at 250 with no deductions.
  record(rows.addStay(second, {{"FAMILY", QStringLiteral("ОРЛОВ")}}), 6, 250, 0, 0);
  // Both reports are in part 0's slots, numbered 1 and 2.
  setSlots(0, {{localRepn, 1, {}, {}, {}}, {second, 2, {}, {}, {}}});
  write(2778);
  auto bill = open(temp(QStringLiteral("Счет(ОМС).xlsx")));
  ASSERT_TRUE(bill);
  EXPECT_EQ(number(bill->active(), 20, 6), 28);                // 18 + 4 + 6
  EXPECT_DOUBLE_EQ(number(bill->active(), 23, 8), 2485.13);  // 1835.13 + 400 + 250
}

// Insurer 2779 gets its main invoice and the federal additional-tariff invoice, but no bill, no
// modernisation bill and no territorial invoice.
TEST_F(PayerDocumentsTest, SecondInsurerHasNoBillsAndGetsItsAdditionalTariffInvoice) {
  write(2779);
  const QStringList files = allFiles();
  EXPECT_TRUE(files.contains(QStringLiteral("temp/2779/Sfakt1(ОМС)_КРВ.xlsx"))) << S(files.join(", "));
  EXPECT_TRUE(files.contains(QStringLiteral("Sfakt1_FF.xlsx")));
  EXPECT_FALSE(files.contains(QStringLiteral("temp/Счет(ОМС).xlsx")));
  EXPECT_FALSE(files.contains(QStringLiteral("Modern1_FF.xlsx")));
  EXPECT_FALSE(files.contains(QStringLiteral("Sfakt1_TF.xlsx")));  // no territorial money

  auto book = open(payerFile(2779, QStringLiteral("Sfakt1(ОМС)_КРВ.xlsx")));
  ASSERT_TRUE(book);
  EXPECT_EQ(S(text(book->active(), 9, 2)), "ООО \"Сарвель\"");

  // Federal additional-tariff money of the child S2: the child row equals the total.
  auto ff = open(work(QStringLiteral("Sfakt1_FF.xlsx")));
  ASSERT_TRUE(ff);
  const workbook::Sheet& s = ff->active();
  EXPECT_EQ(S(text(s, 5, 2)), "40101810 УФК по области Отделение");
  EXPECT_EQ(S(text(s, 8, 1)), "КБК");
  EXPECT_EQ(S(text(s, 10, 1)), "Покупатель");
  EXPECT_EQ(S(text(s, 10, 2)), "ООО \"Сарвель\"");
  // Only the start and end of the long service text are compared; its middle is not fixed by this
  // test.
  EXPECT_TRUE(text(s, 16, 1).startsWith(QStringLiteral("Оплата медицинской помощи по дополнительному тарифу на "
                                                        "поэтапный переход")));
  EXPECT_TRUE(text(s, 16, 1).endsWith(QStringLiteral("( бюджет ФФ ОМС). За период с 01.03.2017 по 31.03.2017")));
  EXPECT_EQ(number(s, 16, 3), 7);
  EXPECT_EQ(number(s, 16, 5), 4);
  EXPECT_EQ(number(s, 16, 9), 49);
  EXPECT_EQ(number(s, 17, 9), 49);
  EXPECT_EQ(number(s, 18, 9), 49);
  EXPECT_EQ(S(text(s, 17, 1)), "в том числе дети:");
  EXPECT_EQ(S(text(s, 20, 9)), "/Сидорова С.С./");
}

// Moving S2 to insurer 2778 and giving it a territorial modernisation cost of 21 makes 2778
// receive both the modernisation bill and the territorial invoice.
TEST_F(PayerDocumentsTest, ModernisationBillAndTerritorialInvoiceOfTheFirstInsurer) {
  rows.exec(QStringLiteral("update stacion set polis = '2778' where id_ill = ?"), {s2});
  rows.exec(QStringLiteral("update mtl set mod_tfoms_cost = 21 where id_ill = ?"), {s2});
  write(2778);
  // The modernisation bill's total is 49 both on its line (row 21) and in the total (row 22), and
  // the sum in words matches it.
  auto modern = open(work(QStringLiteral("Modern1_FF.xlsx")));
  ASSERT_TRUE(modern);
  const workbook::Sheet& m = modern->active();
  EXPECT_EQ(S(text(m, 3, 1)), "Адрес: г. Иваново, ул. Мира, 1. Тел. 30-20-10");
  EXPECT_EQ(S(text(m, 7, 1)), "ИНН 3728000001 \\ КПП 370201001");
  EXPECT_EQ(S(text(m, 7, 6)), "Сч. №40101810");
  EXPECT_EQ(S(text(m, 18, 1)), "Адрес: 153003, ул. Красной Армии, 12");
  EXPECT_EQ(S(text(m, 21, 5)), "к/дн");
  EXPECT_EQ(number(m, 21, 8), 49);
  EXPECT_EQ(number(m, 22, 8), 49);
  EXPECT_EQ(S(text(m, 26, 1)), "Всего наименований 1 на сумму 49 рублей");
  EXPECT_EQ(S(text(m, 27, 1)), "сорок девять рублей 00 копеек");
  EXPECT_EQ(S(text(m, 29, 5)), "Петров П.П.");

  auto tf = open(work(QStringLiteral("Sfakt1_TF.xlsx")));
  ASSERT_TRUE(tf);
  const workbook::Sheet& s = tf->active();
  EXPECT_TRUE(text(s, 16, 1).contains(QStringLiteral("поэтапный переходк оказанию")));
  EXPECT_EQ(S(text(s, 12, 1)), "Р/счет №");
  EXPECT_EQ(S(text(s, 13, 2)), "042406003");
  EXPECT_EQ(number(s, 16, 5), 5);
  EXPECT_EQ(number(s, 16, 9), 21);
}

// On the folder route files go straight into the given work folder with a numeric suffix instead
// of the payer's name.
TEST_F(PayerDocumentsTest, FolderRouteNamesInTheWorkFolder) {
  ctx->st.XmlPackagesFound = false;
  const QString copy = dir.filePath(QStringLiteral("copy"));
  ASSERT_TRUE(QDir().mkpath(copy));
  write(2778, copy);
  EXPECT_EQ(files(copy), (QStringList{QStringLiteral("Profils1.xlsx"), QStringLiteral("Profils_NCZ1.xlsx"),
                                      QStringLiteral("Sfakt1.xlsx"), QStringLiteral("Sfakt1_ON.xlsx"),
                                      QStringLiteral("Sfakt_NSZ1.xlsx"), QStringLiteral("Sreestr1.xlsx"),
                                      QStringLiteral("Счет1.xlsx")}));
  // The payer's scratch folder is made, and stays empty.
  EXPECT_TRUE(QFileInfo(temp(QStringLiteral("2778"))).isDir());
  EXPECT_TRUE(files(temp(QStringLiteral("2778"))).isEmpty());
}

// A template folder holding only sfakt.xlsx: the one-channel template is missing, so the routine
// reports it once and stops before saving anything.
TEST_F(PayerDocumentsTest, MissingOneChannelTemplateEndsTheRoutine) {
  QTemporaryDir templates;
  // Only the main invoice template is copied; the one-channel template sfakt_on.xlsx is left out
  // on purpose.
  QFile::copy(QStringLiteral(VORNAK_TEMPLATES_DIR "/sfakt.xlsx"), templates.filePath(QStringLiteral("sfakt.xlsx")));
  app.ExcelTemplateDir = templates.path();
  write(2778);
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_TRUE(op.messages[0].text.startsWith(QStringLiteral("Не найден файл-шаблон ")));
  EXPECT_TRUE(op.messages[0].text.contains(QStringLiteral("sfakt_on.xlsx (папка шаблонов задана ключом ExcelPath")))
      << op.messages[0].text.toStdString();
  // The message caption marks it as an error, and the scratch folder stays empty.
  EXPECT_EQ(S(op.messages[0].caption), "Ошибка");
  EXPECT_TRUE(files(temp(QStringLiteral("2778"))).isEmpty());

  // Without a one-channel report number the template is not looked for.
  op.messages.clear();
  // With no saved one-channel report number the one-channel invoice is skipped, so the main
  // invoice is written from sfakt.xlsx alone.
  ctx->st.SavedLocalRepn = 0;
  write(2778);
  EXPECT_TRUE(op.messages.empty());
  EXPECT_TRUE(QFileInfo::exists(payerFile(2778, QStringLiteral("Sfakt1(ОМС)_Велнор.xlsx"))));
}

// Amounts at the two-decimal edge: 0.004 and 0.005 give no main invoice, while 0.015 gives one.
TEST_F(PayerDocumentsTest, InvoiceSavedOnlyWhenItsTotalRoundsAboveZero) {
  struct Case {
    double amount;
    bool saved;
  };
  for (const Case c : {Case{0.004, false}, Case{0.005, false}, Case{0.015, true}}) {
    SCOPED_TRACE(c.amount);
    // Each case wipes the reports so its single stay is the only money counted.
    rows.exec(QStringLiteral("delete from reports"));
    const int repn = rows.addReport();
    const int stay = rows.addStay(repn);
    record(stay, 1, c.amount, 0, 0);
    setSlots(0, {{repn, 1, {}, {}, {}}});
    // No one-channel report, so the one-channel template is not needed here.
    ctx->st.SavedLocalRepn = 0;
    // The previous case's file is removed so that a stale invoice cannot make the check pass.
    QFile::remove(payerFile(2778, QStringLiteral("Sfakt1(ОМС)_Велнор.xlsx")));
    write(2778);
    EXPECT_EQ(QFileInfo::exists(payerFile(2778, QStringLiteral("Sfakt1(ОМС)_Велнор.xlsx"))), c.saved);
  }
}

// The profile register lists every profile of the reports, even ones without this payer's records,
// and ends with an "Итого:" row.
TEST_F(PayerDocumentsTest, ProfileRegisterListsEveryProfileOfTheReports) {
  write(2779);
  auto book = open(payerFile(2779, QStringLiteral("Profils(ОМС)_КРВ.xlsx")));
  ASSERT_TRUE(book);
  const workbook::Sheet& s = book->active();
  EXPECT_EQ(S(text(s, 1, 1)), "Реестр коек по профилю с 01.03.2017 по 31.03.2017");
  EXPECT_EQ(S(text(s, 3, 1)), "Областная больница (стационарная медицинская помощь, местное население)");
  // Profiles 5 and 8 (S1, insurer 2778: no records of this payer) and 99 (S5, no name).
  EXPECT_EQ(S(text(s, 7, 1)), "Терапия");
  EXPECT_EQ(number(s, 7, 2), 7);
  EXPECT_DOUBLE_EQ(number(s, 7, 4), 770);
  EXPECT_DOUBLE_EQ(number(s, 7, 5), 700);
  EXPECT_DOUBLE_EQ(number(s, 7, 6), 70);
  EXPECT_EQ(number(s, 7, 7), 1);
  EXPECT_EQ(number(s, 7, 8), 1);  // social group "05"
  EXPECT_EQ(S(text(s, 8, 1)), "Хирургия");
  EXPECT_EQ(number(s, 8, 2), 0);
  EXPECT_DOUBLE_EQ(number(s, 8, 4), 0);
  EXPECT_EQ(S(text(s, 9, 1)), "");
  EXPECT_EQ(number(s, 9, 7), 1);
  EXPECT_EQ(number(s, 9, 8), 0);  // social group "01"
  EXPECT_EQ(S(text(s, 10, 1)), "Итого:");
  EXPECT_EQ(number(s, 10, 2), 8);
  EXPECT_DOUBLE_EQ(number(s, 10, 4), 870);
  // The totals row ends with a thin bottom border.
  EXPECT_EQ(s.format(10, 8).bottom, workbook::Line::Thin);
  // No reserve-paid stay of this payer: no "_NCZ" register.
  EXPECT_FALSE(QFileInfo::exists(payerFile(2779, QStringLiteral("Profils_NCZ(ОМС)_КРВ.xlsx"))));
}

// The treated-patient register writes six rows per record and a total block per patient, and
// leaves out patients with no record of the payment kind.
TEST_F(PayerDocumentsTest, RegisterOfTreatedPatientsBlocks) {
  write(2778);
  const QString path = payerFile(2778, QStringLiteral("Sreestr1(ОМС)_Велнор.xlsx"));
  auto book = open(path);
  ASSERT_TRUE(book);
  const workbook::Sheet& s = book->active();
  EXPECT_EQ(S(text(s, 1, 1)), "Реестр пролеченных больных с 01.03.2017 по 31.03.2017");
  EXPECT_EQ(S(text(s, 4, 1)), "ВЕЛНОРМЕД");
  EXPECT_TRUE(s.format(4, 1).bold);

  // ИВАНОВ: three records of six rows from row 8, then his total block.
  EXPECT_EQ(S(text(s, 8, 3)), "ИВАНОВ И.И.");
  EXPECT_DOUBLE_EQ(number(s, 8, 14), 1200.75);
  EXPECT_DOUBLE_EQ(number(s, 9, 14), 1000.5);
  EXPECT_EQ(S(text(s, 11, 5)), "I11");
  EXPECT_TRUE(text(s, 11, 6).startsWith(QStringLiteral("5011001")));
  EXPECT_EQ(S(text(s, 12, 5)), "");  // standard "0": printed blank ...
  EXPECT_EQ(S(text(s, 12, 6)), "");
  EXPECT_EQ(number(s, 11, 14), 200.25);
  EXPECT_EQ(S(text(s, 14, 3)), "ИВАНОВ И.И.");
  EXPECT_EQ(S(text(s, 15, 12)), "Хирургия");
  EXPECT_EQ(S(text(s, 20, 3)), "ИВАНОВ И.И.");
  EXPECT_EQ(S(text(s, 26, 2)), "ИТОГО");
  EXPECT_EQ(number(s, 26, 7), 18);
  // The total block's parts add up to its first row: 1800.5 + 200.25 = 2000.75.
  EXPECT_DOUBLE_EQ(number(s, 26, 14), 2000.75);
  EXPECT_DOUBLE_EQ(number(s, 27, 14), 1800.5);
  EXPECT_DOUBLE_EQ(number(s, 28, 14), 200.25);
  EXPECT_TRUE(s.format(27, 3).italic);
  EXPECT_EQ(s.format(27, 3).fontSize, 8);

  // КОЗЛОВ has no record of the payment kind: СИДОРОВ takes the next block, nine rows below.
  EXPECT_EQ(S(text(s, 29, 3)), "СИДОРОВ И.И.");
  EXPECT_DOUBLE_EQ(number(s, 29, 14), 0);     // paid from the reserve ...
  EXPECT_DOUBLE_EQ(number(s, 30, 19), 400);   // ... whose share is column 19
  EXPECT_EQ(s.format(29, 1).top, workbook::Line::Thin);

  // Footer below the last block.
  EXPECT_EQ(S(text(s, 36, 3)), "Итого:");
  // 22 bed-days = 18 for ИВАНОВ + 4 for СИДОРОВ; the money in column 14 stays 2000.75 because
  // СИДОРОВ is paid from the reserve (column 19).
  EXPECT_EQ(number(s, 36, 7), 22);
  EXPECT_DOUBLE_EQ(number(s, 36, 14), 2000.75);
  EXPECT_DOUBLE_EQ(number(s, 37, 14), 1800.5);
  EXPECT_DOUBLE_EQ(number(s, 37, 19), 400);
  EXPECT_EQ(S(text(s, 38, 3)), " в т.ч. по сопутств.");
  // The program's version line sits four rows below the footer's first row.
  EXPECT_EQ(S(text(s, 40, 2)), S(app.ReportVersionLine));

  const auto py = pyCells(path, {"C8", "N26", "C29", "S37", "C36"});
  EXPECT_EQ(S(py.value("C8")), "s:ИВАНОВ И.И.");
  EXPECT_EQ(S(py.value("N26")), "n:2000.75");
  EXPECT_EQ(S(py.value("C29")), "s:СИДОРОВ И.И.");
  EXPECT_EQ(S(py.value("S37")), "n:400.0");
  EXPECT_EQ(S(py.value("C36")), "s:Итого:");
}

// The alphabetically last stay has no record of the payment kind: the block copied for it is left
// in place above the footer, and shows nothing of another patient.
TEST_F(PayerDocumentsTest, ABlockLeftInPlaceAboveTheFooterIsEmpty) {
  // ЯРЦЕВ sorts last and his only record has payment kind 6, so his block is copied but never
  // filled.
  record(rows.addStay(localRepn, {{"FAMILY", QStringLiteral("ЯРЦЕВ")}}), 2, 777, 0, 0, {{"OPLAT", 6}});
  write(2778);
  // The general register, written by documents::WriteTreatedRegister, goes through the same checks
  // as the payer's register.
  documents::DocRun d(*ctx);
  ASSERT_TRUE(documents::WriteTreatedRegister(d, 0));
  for (const QString& path : {payerFile(2778, QStringLiteral("Sreestr1(ОМС)_Велнор.xlsx")), temp(QStringLiteral("Sreestr(ОМС).xlsx"))}) {
    SCOPED_TRACE(S(path));
    auto book = open(path);
    ASSERT_TRUE(book);
    const workbook::Sheet& s = book->active();
    // The footer is searched from the first data row, row 8, with a bound of 200 rows so a missing
    // footer fails instead of looping.
    int footer = 8;
    while (footer < 200 && text(s, footer, 3) != QStringLiteral("Итого:")) ++footer;
    ASSERT_LT(footer, 200);
    // The row just above the footer must be blank in all 19 columns.
    for (int c = 1; c <= 19; ++c) EXPECT_TRUE(s.isEmpty(footer - 1, c)) << c << ": " << S(text(s, footer - 1, c));
    for (int r = footer; r < footer + 3; ++r)
      for (int c : {1, 2, 4, 5, 6}) EXPECT_TRUE(s.isEmpty(r, c)) << r << ":" << c << ": " << S(text(s, r, c));
    // No row above the footer may carry the skipped patient's name.
    for (int r = 8; r < footer; ++r) EXPECT_NE(S(text(s, r, 3)), "ЯРЦЕВ И.И.") << r;
  }
}

// An insurer's register longer than a sheet goes on in the next sheets of the workbook: each with
// the headings, every stay whole on one sheet, in order, the footer after the last stay on the
// last sheet; the records' totals over all sheets are the footer's and the database's. A sheet
// the register fits writes it as before.
TEST_F(PayerDocumentsTest, RegisterLongerThanASheetGoesOnInTheNextSheets) {
  // The base stays' rows come first: ИВАНОВ's three records and СИДОРОВ's one.
  std::vector<std::string> expected{"ИВАНОВ И.И.", "ИВАНОВ И.И.", "ИВАНОВ И.И.", "СИДОРОВ И.И."};
  // 14 stays Ш00…Ш13, each with 1 + i % 3 records of 100·i + k; e.g. Ш04 has two, 401 and 402, and
  // each second record gets 0.5 in the next field.
  for (int i = 0; i < 14; ++i) {
    const QString family = QStringLiteral("Ш%1").arg(i, 2, 10, QLatin1Char('0'));
    const int id = rows.addStay(localRepn, {{"FAMILY", family}});
    for (int k = 1; k <= 1 + i % 3; ++k) {
      record(id, 1, 100 * i + k, k == 2 ? 0.5 : 0, 0);
      expected.push_back(S(family + QStringLiteral(" И.И.")));
    }
  }
  // The database total of insurer 2778's records of payment kind 1: dopcost always, and ocncost
  // only when the stay is not dopfond = 1.
  QSqlQuery q(fund.db());
  ASSERT_TRUE(q.exec(QStringLiteral("select sum(iif(s.dopfond = 1, 0, m.ocncost) + m.dopcost) from mtl m "
                                    "join stacion s on s.id_ill = m.id_ill where m.oplat = 1 and s.polis = '2778'")));
  ASSERT_TRUE(q.next());
  const double database = q.value(0).toDouble();
  const QString path = payerFile(2778, QStringLiteral("Sreestr1(ОМС)_Велнор.xlsx"));

  // A first write without a limit must fit one sheet; its last row becomes the first limit tried.
  write(2778);
  const auto whole = fixtures::ReadRegisterSheets(*open(path));
  ASSERT_EQ(whole.sheets, 1);
  // A limit equal to that last row must still give one sheet, while 70 rows forces the register
  // onto several.
  for (const int limit : {whole.lastRow, 70}) {
    SCOPED_TRACE(limit);
    // Lowers the sheet row limit for this pass of the loop.
    fixtures::ScopedSheetRowLimit sheetRows(limit);
    write(2778);
    auto book = open(path);
    ASSERT_TRUE(book);
    const fixtures::RegisterSheets r = fixtures::ReadRegisterSheets(*book);
    // One sheet exactly when the limit is the unpaged register's last row.
    EXPECT_EQ(r.sheets == 1, limit == whole.lastRow);
    EXPECT_EQ(book->sheetCount(), r.sheets);
    EXPECT_LE(r.lastRow, limit);
    EXPECT_TRUE(r.headingsRepeated);
    fixtures::ExpectStaysWholeAndOneFooter(r, expected, database);
    // On the last sheet the version line is four rows below the footer's first row.
    EXPECT_EQ(S(book->sheet(r.sheets - 1).text(r.footerRow + 4, 2)), S(app.ReportVersionLine));
  }
}

// ReportMode 0 is the accepting mode: no document is written anywhere below the report folder.
TEST_F(PayerDocumentsTest, AcceptingWritesNothing) {
  ctx->in.ReportMode = 0;
  write(2778);
  EXPECT_TRUE(allFiles().isEmpty());
}

}  // namespace
