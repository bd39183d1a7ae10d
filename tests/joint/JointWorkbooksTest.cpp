/*
 * Exercises the workbook mergers in joint: registers, invoices of each layout, one-channel
 * invoices and profile books. Each test merges a second part's workbook into a joint one and reads
 * the joint file back. Fixtures from jointtest write the workbooks. Cells are addressed as (row,
 * column), both counted from 1, so (15, 7) is G15, as the openpyxl check confirms. A failing merge
 * must raise JointStop with a fixed text and caption, and bytesOf shows the joint file is
 * unchanged byte for byte. Register tests also cover footers summed across parts, registers spread
 * over several sheets, and overflow past a sheet's row limit.
 */
#include "documents/DocumentCommon.h"
#include "fixtures/RegisterSheets.h"
#include "fixtures/Workbooks.h"
#include "joint/JointBooks.h"
#include "joint/JointStop.h"
#include "joint/JointWorkbooks.h"
#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using joint::InvoiceLayout;
using joint::JointStop;
using jointtest::Invoice;
using jointtest::Register;

namespace {

// Returns the whole file's contents, so a test can show that a failed merge wrote nothing.
QByteArray bytesOf(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

std::unique_ptr<workbook::BookReader> read(const QString& path) { return workbook::openBook(path); }

// Runs f, which must stop with that message (and caption); returns the stop's text.
template <class F>
QString stopText(F f) {
  // Only JointStop is caught, so any other exception fails the calling test. A normal return
  // yields "no stop", which makes the missing stop visible in the comparison.
  try {
    f();
  } catch (const JointStop& e) {
    return e.text() + QStringLiteral(" | ") + e.caption();
  }
  return QStringLiteral("no stop");
}

}  // namespace

TEST(JointWorkbooks, RegisterOfTheSecondInsurerAndThenOf2989) {
  QTemporaryDir dir;
  const QString joint = dir.filePath("sreestr1.xlsx");
  Register first;
  first.patients = {"АНДРЕЕВ", "БОРИСОВ"};
  first.footer = {100.5, 1.23456, 0, 0, 0, 5, 0, 0, 3, 4};
  ASSERT_EQ(jointtest::writeRegister(joint, first), 13);
  Register second;
  second.heading = "Реестр пролеченных больных, СМО 2779";
  second.patients = {"ВАСИЛЬЕВ", "ГРИГОРЬЕВ", "ДМИТРИЕВ"};
  second.footer = {50.25, 1, 0, 0, 0, 2, 0, 0, 1, 1.5};
  second.version = "версия другой программы";
  ASSERT_EQ(jointtest::writeRegister(dir.filePath("second.xlsx"), second), 14);

  // The arguments 7 and 4 suit a second part whose patients start at row 7, as second's do. The
  // merge returns the path it saved, here the joint path itself.
  EXPECT_EQ(joint::MergeRegisterBooks(joint, dir.filePath("second.xlsx"), 7, 4), joint);
  {
    auto b = read(joint);
    const workbook::SheetReader& s = b->activeSheet();
    EXPECT_EQ(s.text(7, 2), "АНДРЕЕВ");
    EXPECT_EQ(s.text(8, 2), "БОРИСОВ");
    // Heading of the second part in bold on the joint register's old footer row.
    EXPECT_EQ(s.text(9, 2), second.heading);
    EXPECT_TRUE(s.format(9, 2).bold);
    EXPECT_EQ(s.text(10, 2), "ВАСИЛЬЕВ");
    EXPECT_EQ(s.text(12, 2), "ДМИТРИЕВ");
    // The version line of the joint register two rows below where the second's would land.
    EXPECT_EQ(s.text(19, 2), first.version);
    // Second's version line, row 14 in its own book, moved down 3 rows with its patients, would be
    // row 17; that cell must stay empty.
    EXPECT_TRUE(s.isEmpty(17, 2));
    // Footer: sums of both, four decimals, empty cells as 0.
    EXPECT_DOUBLE_EQ(s.number(15, 7), 150.75);
    EXPECT_DOUBLE_EQ(s.number(15, 8), 2.2346);
    // Zero parts sum to a numeric 0, not a blank cell.
    EXPECT_EQ(s.value(15, 9).kind, workbook::CellKind::Number);
    EXPECT_EQ(s.number(15, 9), 0);
    EXPECT_EQ(s.number(15, 14), 7);
    EXPECT_EQ(s.number(16, 14), 7);
    EXPECT_EQ(s.number(16, 15), 0);
    EXPECT_DOUBLE_EQ(s.number(16, 17), 9.5);
    EXPECT_EQ(s.number(16, 18), 4);
    // This cell is 4 + 1.5, the last footer values of the two parts.
    EXPECT_DOUBLE_EQ(s.number(16, 19), 5.5);
  }

  // A register of 2989 starts at row 8 and its footer lands where the new footer is written.
  Register third;
  // The 2989 register starts one row lower, hence the arguments (8, 7) instead of (7, 4).
  third.firstRow = 8;
  third.heading = "СМО 2989";
  third.patients = {"ЕГОРОВ"};
  third.footer = {10, 0, 0, 0, 0, 0, 0, 0, 0.5, 0};
  ASSERT_EQ(jointtest::writeRegister(dir.filePath("third.xlsx"), third), 13);
  // This merges into an already merged book. The new heading takes row 15, the previous footer
  // row, and the footer moves to rows 17 and 18.
  joint::MergeRegisterBooks(joint, dir.filePath("third.xlsx"), 8, 7);

  // Read back by an independent reader.
  QString out;
  // openpyxl reads the saved file in a Python process, so this check does not depend on the
  // project's own workbook reader; cells use A1 notation.
  ASSERT_TRUE(fixtures::runPython("import openpyxl,sys\n"
                                  "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                  "for c in ['B10','B15','B16','B21','G17','N18','Q18','S18']: print(ws[c].value)\n",
                                  {joint}, &out))
      << out.toStdString();
  // G17 is 150.75 + 10 = 160.75. The joint version line moved from row 19 to row 21, pushed down
  // by the heading and the one patient.
  EXPECT_EQ(out.trimmed().split('\n'), QStringList({"ВАСИЛЬЕВ", "СМО 2989", "ЕГОРОВ", first.version, "160.75", "7",
                                                    "10", "5.5"}));
}

TEST(JointWorkbooks, RegisterWithoutVersionRowEndsAndLeavesTheJointFile) {
  QTemporaryDir dir;
  auto book = workbook::Workbook::create();
  book->active().setText(5, 2, "Версия 1");  // above row 8: not searched
  book->active().setText(9, 2, "ИВАНОВ");
  book->saveAs(dir.filePath("sreestr1.xlsx"));
  Register second;
  second.patients = {"ПЕТРОВ"};
  jointtest::writeRegister(dir.filePath("second.xlsx"), second);
  const QByteArray before = bytesOf(dir.filePath("sreestr1.xlsx"));
  // The joint book has no version line from row 8 down, so the merge stops with a message naming
  // it, and the file stays as it was.
  EXPECT_TRUE(stopText([&] { joint::MergeRegisterBooks(dir.filePath("sreestr1.xlsx"), dir.filePath("second.xlsx"), 7, 4); })
                  .contains("не найдена строка \"ВЕРСИЯ\""));
  EXPECT_EQ(bytesOf(dir.filePath("sreestr1.xlsx")), before);
}

TEST(JointWorkbooks, InvoicesOfEveryLayoutAddTheirCells) {
  // For each layout, the case gives the row of the total and the column of the money sum; the
  // count is in column 3 in all layouts.
  struct Case {
    InvoiceLayout layout;
    int total, money;
  };
  for (const Case& c : {Case{InvoiceLayout::Main, 17, 8}, Case{InvoiceLayout::AdditionalTariff, 18, 9},
                        Case{InvoiceLayout::Tr, 17, 9}}) {
    // Tags the case with its two numbers, e.g. 178 for Main.
    SCOPED_TRACE(c.total * 10 + c.money);
    QTemporaryDir dir;
    // With two invoices of one layout, 10 + 5 = 15, 1 + 2 = 3 and 1000.1 + 500.2 = 1500.3 are
    // expected in row 16 and again in the layout's total row.
    jointtest::writeInvoice(dir.filePath("joint.xlsx"), {c.layout, 10, 1, 1000.1});
    jointtest::writeInvoice(dir.filePath("second.xlsx"), {c.layout, 5, 2, 500.2});
    joint::MergeInvoiceBooks(c.layout, dir.filePath("joint.xlsx"), dir.filePath("second.xlsx"));
    auto b = read(dir.filePath("joint.xlsx"));
    const workbook::SheetReader& s = b->activeSheet();
    EXPECT_EQ(s.number(16, 3), 15);
    EXPECT_EQ(s.number(c.total, 3), 15);
    EXPECT_EQ(s.number(16, 5), 3);
    EXPECT_EQ(s.number(16, c.money), 1500.3);  // the general text of the sum
    EXPECT_EQ(s.number(c.total, c.money), 1500.3);
  }
}

TEST(JointWorkbooks, WrongInvoiceLayoutsEndWithTheirMessages) {
  QTemporaryDir dir;
  const QString joint = dir.filePath("joint.xlsx"), second = dir.filePath("second.xlsx");
  jointtest::writeInvoice(joint, {InvoiceLayout::Main});
  jointtest::writeInvoice(second, {InvoiceLayout::Main});
  {
    auto b = workbook::Workbook::open(second);
    // With "Итого" written at (17, 1), the second invoice is rejected as not of the Main layout.
    b->active().setText(17, 1, "Итого");
    b->saveAs(second);
  }
  const QByteArray before = bytesOf(joint);
  EXPECT_EQ(stopText([&] { joint::MergeInvoiceBooks(InvoiceLayout::Main, joint, second); }),
            "Неверный формат файла счет-фактуры! | Ошибка");
  EXPECT_EQ(bytesOf(joint), before);

  // A blank-only text counts as filled; an empty cell does not.
  jointtest::writeInvoice(second, {InvoiceLayout::AdditionalTariff});
  jointtest::writeInvoice(joint, {InvoiceLayout::AdditionalTariff});
  {
    auto b = workbook::Workbook::open(second);
    b->active().setString(16, 5, "  ");
    b->active().setText(18, 9, "");
    b->saveAs(second);
  }
  EXPECT_EQ(stopText([&] { joint::MergeInvoiceBooks(InvoiceLayout::AdditionalTariff, joint, second); }),
            "Неверный формат файла счет-фактуры! | Ошибка");

  // Here the joint invoice, not the second, is altered at (16, 1), and the non-attached layout
  // gives its own message.
  jointtest::writeInvoice(joint, {InvoiceLayout::NonAttached});
  jointtest::writeInvoice(second, {InvoiceLayout::NonAttached});
  {
    auto b = workbook::Workbook::open(joint);
    b->active().setText(16, 1, "Прочие услуги");
    b->saveAs(joint);
  }
  EXPECT_EQ(stopText([&] { joint::MergeInvoiceBooks(InvoiceLayout::NonAttached, joint, second); }),
            "Неверный формат файла счет-фактуры по неприкрепленному населению! | Ошибка");
}

TEST(JointWorkbooks, AttachedDayHospitalInvoiceIsCheckedByItsDaysOnly) {
  QTemporaryDir dir;
  // Each book holds only a day count at (16, 3) and money at (16, 8), and none of the rest of an
  // invoice.
  auto make = [&](const QString& path, int days) {
    auto b = workbook::Workbook::create();
    b->active().setNumber(16, 3, days);
    b->active().setNumber(16, 8, 100.5);
    b->saveAs(path);
  };
  make(dir.filePath("joint.xlsx"), 4);
  make(dir.filePath("second.xlsx"), 6);
  // Without the last argument, the full Main check rejects these books.
  EXPECT_EQ(stopText([&] {
              joint::MergeInvoiceBooks(InvoiceLayout::Main, dir.filePath("joint.xlsx"), dir.filePath("second.xlsx"));
            }),
            "Неверный формат файла счет-фактуры! | Ошибка");
  // With the last argument true, only the days are checked. The sums 4 + 6 = 10 and 100.5 + 100.5
  // = 201 land in row 16.
  joint::MergeInvoiceBooks(InvoiceLayout::Main, dir.filePath("joint.xlsx"), dir.filePath("second.xlsx"), true);
  auto b = read(dir.filePath("joint.xlsx"));
  EXPECT_EQ(b->activeSheet().number(16, 3), 10);
  EXPECT_EQ(b->activeSheet().number(16, 8), 201);
  EXPECT_EQ(b->activeSheet().number(17, 8), 0);
}

TEST(JointWorkbooks, NonAttachedInvoiceLosesTheRowsAboveItsSignatureOnce) {
  QTemporaryDir dir;
  const QString joint = dir.filePath("joint.xlsx");
  jointtest::writeInvoice(joint, {InvoiceLayout::NonAttached, 3, 1, 300, 20});
  jointtest::writeInvoice(dir.filePath("b.xlsx"), {InvoiceLayout::NonAttached, 2, 1, 200, 19});
  // After the first merge, the signature is at row 18 and the text "строка 19" is at row 17. Two
  // rows above the signature were removed from the joint book.
  joint::MergeInvoiceBooks(InvoiceLayout::NonAttached, joint, dir.filePath("b.xlsx"));
  {
    auto b = read(joint);
    const workbook::SheetReader& s = b->activeSheet();
    EXPECT_EQ(s.number(16, 3), 5);
    EXPECT_EQ(s.number(16, 8), 500);
    EXPECT_EQ(s.text(17, 2), "строка 19");
    EXPECT_EQ(s.text(18, 1), "Руководитель учреждения");
  }
  // The signature is row 18 now: a further merge deletes nothing (the data row stays).
  jointtest::writeInvoice(dir.filePath("c.xlsx"), {InvoiceLayout::NonAttached, 1, 1, 50, 17});
  // A further merge only adds: 5 + 1 = 6 and 500 + 50 = 550, with rows 17 and 18 as before.
  joint::MergeInvoiceBooks(InvoiceLayout::NonAttached, joint, dir.filePath("c.xlsx"));
  auto b = read(joint);
  const workbook::SheetReader& s = b->activeSheet();
  EXPECT_EQ(s.number(16, 3), 6);
  EXPECT_EQ(s.number(16, 8), 550);
  EXPECT_EQ(s.text(17, 2), "строка 19");
  EXPECT_EQ(s.text(18, 1), "Руководитель учреждения");
}

TEST(JointWorkbooks, OneChannelInvoiceWithAndWithoutTheSecond) {
  QTemporaryDir dir;
  const QString joint = dir.filePath("sfakt1_ON.xlsx");
  // This joint invoice holds only a day count at (16, 3), which fails the Main check.
  auto bad = workbook::Workbook::create();
  bad->active().setNumber(16, 3, 1);
  bad->saveAs(joint);
  const QByteArray before = bytesOf(joint);
  // Without the second invoice the joint one stays, its own check unreported.
  EXPECT_EQ(joint::MergeOneChannelInvoice(joint, QString(), false), joint);
  EXPECT_EQ(bytesOf(joint), before);

  jointtest::writeInvoice(dir.filePath("second.xlsx"), {InvoiceLayout::Main, 2, 1, 20});
  // Once a second invoice is given, the joint one is checked and rejected.
  EXPECT_EQ(stopText([&] { joint::MergeOneChannelInvoice(joint, dir.filePath("second.xlsx"), false); }),
            "Неверный формат файла счет-фактуры! | Ошибка");
  jointtest::writeInvoice(joint, {InvoiceLayout::Main, 3, 1, 30});
  // With a valid joint invoice, 3 + 2 = 5 and 30 + 20 = 50 land in total row 17, days in column 3
  // and money in column 8.
  joint::MergeOneChannelInvoice(joint, dir.filePath("second.xlsx"), false);
  auto b = read(joint);
  EXPECT_EQ(b->activeSheet().number(17, 3), 5);
  EXPECT_EQ(b->activeSheet().number(17, 8), 50);
}

TEST(JointWorkbooks, ProfilesAddCellByCellDownToTheTotalRow) {
  QTemporaryDir dir;
  const QString joint = dir.filePath("profils1.xlsx");
  // Three rows of seven numbers, the third being the total, fill rows 7 to 9 and columns 2 to 8;
  // the signature text sits at row 11.
  jointtest::writeProfiles(joint, {{1, 2, 3, 4, 5, 6, 7}, {0.1, 0, 0, 0, 0, 0, 1}, {1.1, 2, 3, 4, 5, 6, 8}});
  jointtest::writeProfiles(dir.filePath("b.xlsx"), {{1, 1, 1, 1, 1, 1, 1}, {0.2, 0, 0, 0, 0, 0, 0}, {1.2, 1, 1, 1, 1, 1, 1}});
  joint::MergeProfileBooks(joint, dir.filePath("b.xlsx"), true);
  {
    auto b = read(joint);
    const workbook::SheetReader& s = b->activeSheet();
    EXPECT_EQ(s.number(7, 2), 2);
    // 0.1 + 0.2 must read back as exactly 0.3, not the plain double sum 0.30000000000000004.
    EXPECT_EQ(s.number(8, 2), 0.3);
    EXPECT_EQ(s.number(9, 2), 2.3);
    EXPECT_EQ(s.number(9, 8), 9);
    EXPECT_EQ(s.text(11, 1), "Главный врач");
  }
  // A second part with fewer rows fails on its first empty cell.
  jointtest::writeProfiles(dir.filePath("short.xlsx"), {{1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}});
  const QByteArray before = bytesOf(joint);
  // With the last argument true, the empty cell gives the profile format message; with false, the
  // raw conversion error comes out with an empty caption.
  EXPECT_EQ(stopText([&] { joint::MergeProfileBooks(joint, dir.filePath("short.xlsx"), true); }),
            "Неверный формат файла профилей! | Ошибка");
  EXPECT_EQ(stopText([&] { joint::MergeProfileBooks(joint, dir.filePath("short.xlsx"), false); }),
            "'' is not a valid floating point value | ");
  // Neither failed attempt changed the joint file.
  EXPECT_EQ(bytesOf(joint), before);
}

TEST(JointWorkbooks, LegacyJointWorkbookIsSavedAsXlsx) {
  QTemporaryDir dir;
  const QString legacy = dir.filePath("sfakt1.xls");
  QString out;
  // xlwt writes a binary .xls with 0-based indexes, so (15, 0) is A16. That gives a stay row 16
  // with 7 days and 700.7, and a ВСЕГО total row 17.
  ASSERT_TRUE(fixtures::runPython("import sys, xlwt\n"
                                  "wb = xlwt.Workbook(encoding='cp1251')\n"
                                  "ws = wb.add_sheet('Счет')\n"
                                  "ws.write(15, 0, 'Стационар'); ws.write(15, 2, 7); ws.write(15, 4, 1)\n"
                                  "ws.write(15, 7, 700.7); ws.write(16, 0, 'ВСЕГО'); ws.write(16, 2, 7)\n"
                                  "ws.write(16, 7, 700.7)\n"
                                  "wb.save(sys.argv[1])\n",
                                  {legacy}, &out))
      << out.toStdString();
  jointtest::writeInvoice(dir.filePath("second.xlsx"), {InvoiceLayout::Main, 3, 1, 300.3});
  // The legacy joint file is converted: it is saved as sfakt1.xlsx in the same folder and the .xls
  // is removed. The totals are 7 + 3 = 10 and 700.7 + 300.3 = 1001.
  const QString saved = joint::MergeInvoiceBooks(InvoiceLayout::Main, legacy, dir.filePath("second.xlsx"));
  EXPECT_EQ(saved, dir.filePath("sfakt1.xlsx"));
  EXPECT_FALSE(QFile::exists(legacy));
  auto b = read(saved);
  EXPECT_EQ(b->activeSheet().text(17, 1), "ВСЕГО");
  EXPECT_EQ(b->activeSheet().number(17, 3), 10);
  EXPECT_EQ(b->activeSheet().number(17, 8), 1001);
}

namespace {

// Moves the register's rows from `from` on (its later patients, footer and version line) to a
// second sheet "<name> (2)" at the same rows: a register over two sheets.
void continueOnSecondSheet(const QString& path, int from) {
  auto book = workbook::Workbook::open(path);
  workbook::Sheet& s = book->active();
  workbook::Sheet& next = book->addSheet(s.name() + QStringLiteral(" (2)"), 0);
  // The used range is taken before the copy. The moved block starts at column 1 and runs to the
  // last used row and column.
  const workbook::Range used = s.usedRange();
  const workbook::Range moved(from, 1, used.row2, used.col2);
  s.copyRange(moved, next, from, 1);
  s.clear(moved);
  book->saveAs(path);
}

}  // namespace

// Registers over several sheets: the footer of each is found on its last sheet, the second's
// patients of all its sheets follow the joint one's on its last sheet, as on one sheet.
TEST(JointWorkbooks, RegistersOverSeveralSheetsMergeOnTheLastSheet) {
  QTemporaryDir dir;
  const QString joint = dir.filePath("sreestr1.xlsx");
  Register first;
  first.patients = {"АНДРЕЕВ", "БОРИСОВ"};
  first.footer = {100.5, 1.23456, 0, 0, 0, 5, 0, 0, 3, 4};
  ASSERT_EQ(jointtest::writeRegister(joint, first), 13);
  // The joint register is split at row 8. Its first sheet keeps the first patient, and the second
  // sheet holds the second patient, the footer and the version line.
  continueOnSecondSheet(joint, 8);
  Register second;
  second.heading = "Реестр пролеченных больных, СМО 2779";
  second.patients = {"ВАСИЛЬЕВ", "ГРИГОРЬЕВ", "ДМИТРИЕВ"};
  second.footer = {50.25, 1, 0, 0, 0, 2, 0, 0, 1, 1.5};
  ASSERT_EQ(jointtest::writeRegister(dir.filePath("second.xlsx"), second), 14);
  // The second part is split the same way: its first patient stays on one sheet and the rest move
  // to the next.
  continueOnSecondSheet(dir.filePath("second.xlsx"), 8);

  joint::MergeRegisterBooks(joint, dir.filePath("second.xlsx"), 7, 4);
  auto b = read(joint);
  ASSERT_EQ(b->sheetCount(), 2);
  const workbook::SheetReader& one = b->sheetAt(0);
  EXPECT_EQ(one.text(7, 2), "АНДРЕЕВ");
  // Nothing is added to the joint book's first sheet, which still ends at row 7.
  EXPECT_EQ(one.usedRange().row2, 7);
  const workbook::SheetReader& s = b->sheetAt(1);
  EXPECT_EQ(s.text(8, 2), "БОРИСОВ");
  EXPECT_EQ(s.text(9, 2), second.heading);
  EXPECT_EQ(s.text(10, 2), "ВАСИЛЬЕВ");
  EXPECT_EQ(s.text(11, 2), "ГРИГОРЬЕВ");
  EXPECT_EQ(s.text(12, 2), "ДМИТРИЕВ");
  EXPECT_EQ(s.text(19, 2), first.version);
  // The rows and sums match the single-sheet merge above.
  EXPECT_DOUBLE_EQ(s.number(15, 7), 150.75);
  EXPECT_EQ(s.number(15, 14), 7);
  EXPECT_DOUBLE_EQ(s.number(16, 19), 5.5);
}

// Two parts that each fit their sheet merged into more rows than a sheet holds: the joint register
// goes on in the next sheets "<name> (2)", "(3)" ..., each with the heading rows and the second
// part's heading row 4, every patient of both parts once and in order, and the footer on the last
// sheet the sum of both footers.
TEST(JointWorkbooks, RegisterMergedPastItsSheetGoesOnInTheNextSheets) {
  // This is the row count per sheet while ScopedSheetRowLimit is alive; both parts are written
  // before the limit takes effect.
  const int limit = 20;
  struct Case {
    int firstRow, versionShift;
  };
  // Each case is the (firstRow, versionShift) pair of the second part, the two layouts of the
  // first register test.
  for (const Case c : {Case{7, 4}, Case{8, 7}}) {
    SCOPED_TRACE(c.firstRow);
    QTemporaryDir dir;
    Register first;
    first.heading = "Реестр пролеченных больных, СМО 2778";
    for (int i = 0; i < 9; ++i) first.patients << QString("ПАЦИЕНТ А%1").arg(i);
    first.footer = {100.5, 1.25, 0, 0, 0, 5, 0, 0, 3, 4};
    Register second;
    second.heading = "Реестр пролеченных больных, СМО 2779";
    second.firstRow = c.firstRow;
    // Zero-padded numbers keep the names distinct and in order, from Б00 to Б24.
    for (int i = 0; i < 25; ++i) second.patients << QString("ПАЦИЕНТ Б%1").arg(i, 2, 10, QChar('0'));
    second.footer = {50.25, 1, 0, 0, 0, 2, 0, 0, 1, 1.5};
    const QString joint = dir.filePath("sreestr1.xlsx");
    // The joint part fits one sheet before the merge.
    ASSERT_LE(jointtest::writeRegister(joint, first), limit);
    const int vs = jointtest::writeRegister(dir.filePath("second.xlsx"), second);
    continueOnSecondSheet(dir.filePath("second.xlsx"), 20);  // the second part over two sheets itself

    fixtures::ScopedSheetRowLimit sheetRows(limit);
    joint::MergeRegisterBooks(joint, dir.filePath("second.xlsx"), c.firstRow, c.versionShift);
    // Checked after the merge: the second part's returned row lies beyond a single sheet's limit.
    ASSERT_GT(vs, limit);

    auto b = read(joint);
    // The merged run should have at least three sheets for 9 + 25 patients at 20 rows a sheet.
    const std::vector<const workbook::SheetReader*> sheets = documents::SheetsOfRun(*b);
    ASSERT_GE(sheets.size(), 3u);
    EXPECT_EQ(int(sheets.size()), b->sheetCount());
    QStringList patients;
    for (size_t k = 0; k < sheets.size(); ++k) {
      const workbook::SheetReader& s = *sheets[k];
      EXPECT_LE(s.usedRange().row2, limit) << k;
      if (k > 0) {
        EXPECT_EQ(s.name(), QString("%1 (%2)").arg(sheets[0]->name()).arg(k + 1));
        EXPECT_EQ(s.text(1, 2), "Приложение");
        EXPECT_EQ(s.text(6, 2), "Фамилия");
        EXPECT_EQ(s.text(4, 2), second.heading);
      }
      // Patients are collected from row 7 on, sheet by sheet, so a lost, repeated or reordered
      // patient shows in the joined list.
      for (int r = 7; r <= s.usedRange().row2; ++r)
        if (s.text(r, 2).startsWith("ПАЦИЕНТ")) patients << s.text(r, 2);
    }
    EXPECT_EQ(patients.join(", ").toStdString(), (first.patients + second.patients).join(", ").toStdString());

    const workbook::SheetReader& last = *sheets.back();
    // The version line is searched on the last sheet. The footer is 4 and 3 rows above it in both
    // cases, whatever the versionShift.
    const int v = last.findInColumn(2, first.version);
    ASSERT_GT(v, 0);
    EXPECT_DOUBLE_EQ(last.number(v - 4, 7), 150.75);
    // 1.25 + 1 = 2.25.
    EXPECT_DOUBLE_EQ(last.number(v - 4, 8), 2.25);
    EXPECT_EQ(last.number(v - 4, 14), 7);
    EXPECT_EQ(last.number(v - 3, 14), 7);
    EXPECT_DOUBLE_EQ(last.number(v - 3, 17), 9.5);
    EXPECT_EQ(last.number(v - 3, 18), 4);
    EXPECT_DOUBLE_EQ(last.number(v - 3, 19), 5.5);
    // findInColumn gives 0 when the text is absent, so no sheet before the last may carry the
    // version line.
    for (size_t k = 0; k + 1 < sheets.size(); ++k) EXPECT_EQ(sheets[k]->findInColumn(2, first.version), 0) << k;
  }
}
