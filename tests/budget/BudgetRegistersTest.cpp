#include "budget/BudgetSupport.h"

#include "budget/BudgetHelpers.h"
#include "common/ConversionError.h"

#include "fixtures/RegisterSheets.h"
#include "fixtures/Workbooks.h"
#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

using fixtures::ReportFolder;
using fixtures::Stay;
using fixtures::Treatment;

namespace {

const QString kVersion = "Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017";

Stay Named(const QString& family, const QString& nomib) {
  Stay s = BudgetStay();
  s.family = family;
  s.nomib = nomib;
  return s;
}

Stay Records(const QString& family, const QString& nomib, int count) {
  Stay s = Named(family, nomib);
  s.treatments.clear();
  const QDate days[] = {QDate(2014, 3, 3), QDate(2014, 3, 6), QDate(2014, 3, 9), QDate(2014, 3, 12)};
  for (int i = 0; i < count; ++i) {
    Treatment t = BudgetRecord();
    t.start = days[i];
    t.end = i + 1 == count ? QDate(2014, 3, 12) : days[i + 1];
    s.treatments << t;
  }
  return s;
}

// A report loaded and priced, ready for the comparison or the registers.
struct Priced {
  BudgetHarness t;
  std::unique_ptr<ReportFolder> folder;
  std::unique_ptr<BudgetPhases> run;
  Priced(const QList<Stay>& stays, int mode, qint64 invoice = 0) {
    t.h.in.ReportMode = mode;
    t.h.app.ReportVersionLine = kVersion;
    folder = std::make_unique<ReportFolder>(stays, BudgetOptions());
    run = t.phaseRun(folder->path());
    run->b.InvoiceSum = Money::fromRaw(invoice);
    run->RegisterReport();
    run->LoadStays();
    run->PriceStays();
  }
  QStringList lines() {
    run->act.close();
    return t.actLines().mid(BudgetHeader().size());
  }
};

// Templates of the three registers with marks in the blocks the run copies.
void WriteTemplates(const QString& dir, bool withRegister = true) {
  auto sfakt = workbook::Workbook::create();
  sfakt->active().setText(15, 1, "Вид помощи");
  sfakt->saveAs(QDir(dir).filePath("sfakt_budget.xlsx"));
  auto profils = workbook::Workbook::create();
  profils->active().setText(6, 1, "Профиль");
  profils->saveAs(QDir(dir).filePath("Profils.xlsx"));
  if (!withRegister) return;
  auto reestr = workbook::Workbook::create();
  workbook::Sheet& s = reestr->active();
  s.setText(7, 16, "шапка");
  s.setText(8, 19, "блок");
  reestr->saveAs(QDir(dir).filePath("sreestr.xlsx"));
}

}  // namespace

TEST(BudgetSums, DifferenceAfterTheBlockedSumIsZero) {
  // invoice 10 000.00, computed 9 900.00, blocked 100.00
  Priced p({Named("ОРЛОВ", "104")}, 0, 100000000);
  p.run->b.PricedCostTotal = Money::fromRaw(99000000);
  p.run->b.BudgetBlockingErrorSum = 100;
  p.run->ctx.st.ProducerVersionText = "  " + kVersion;
  p.run->CompareSums();
  ExpectLines(p.lines(), {"Обнаружена разница в сумме по ошибкам и в расчитанной сумме: 0"});
  EXPECT_TRUE(p.run->b.BudgetReportAcceptable);
  EXPECT_EQ(p.run->b.ReportInvoiceSum, Money::fromRaw(100000000));
  EXPECT_EQ(p.run->b.ComputedSum, Money::fromRaw(99000000));
}

TEST(BudgetSums, DifferenceWithoutInvoiceRunsNoSearch) {
  Priced p({Named("ОРЛОВ", "104")}, 0, 0);
  p.run->ctx.st.ProducerVersionText = "другая версия";
  p.run->CompareSums();
  ExpectLines(p.lines(), {"Обнаружена разница в сумме по ошибкам и в расчитанной сумме: -13500",  // halves away from 0
                          "Необходимо установить последнюю версию программы по формированию отчетов (Vornak v.7.8.18 "
                          "от 01.02.2017)."});
  EXPECT_FALSE(p.run->b.BudgetReportAcceptable);
}

// The report of the current program whose invoice sum is zero: the difference alone, no search.
TEST(BudgetSums, DifferenceWithoutInvoiceOfTheCurrentProgramRunsNoSearch) {
  Priced p({Named("ОРЛОВ", "104")}, 0, 0);
  WriteRegister(p.folder->path(), 1, {{"104", "ОРЛОВ И.И.", "17.05.1980", "14000.5"}}, kVersion);
  p.run->ctx.st.ProducerVersionText = kVersion;
  p.run->CompareSums();
  ExpectLines(p.lines(), {"Обнаружена разница в сумме по ошибкам и в расчитанной сумме: -13500"});
  EXPECT_FALSE(p.run->b.BudgetReportAcceptable);
}

TEST(BudgetSums, PatientsWhoseSumsDifferAreListed) {
  // ПЕТРОВ: two records, 4500 + 9000; ОРЛОВ and НЕТУ: 13500 each; invoice 41 000.50
  Priced p({Records("ПЕТРОВ", "101", 2), Named("ОРЛОВ", "104"), Named("НЕТУ", "105")}, 0, 410005000);
  WriteRegister(p.folder->path(), 1,
                {{"101", "ПЕТРОВ И.И.", "17.05.1980", "7500"},
                 {"", "", "", "6000"},
                 {"ИТОГО", "ПЕТРОВ И.И.", "17.05.1980", "13500"},
                 {"104", "ОРЛОВ И.И.", "17.05.1980", "14000.5"}},
                kVersion);
  p.run->ctx.st.ProducerVersionText = kVersion;
  p.run->CompareSums();
  ExpectLines(p.lines(),
              {"Обнаружена разница в сумме по ошибкам и в расчитанной сумме: 500.5",
               "В связи с этим проведено сравнение реестров пролеченных больных, предоставленного ЛПУ и",
               "сформированного в МИАЦ.", "Получены следующие результаты:", QString(92, '-'),
               "|  Ист.бол.|                  Фамилия И.О.|    Сумма в ЛПУ|   Сумма в МИАЦ|Разница в суммах|",
               QString(92, '-'), "|       104|                    ОРЛОВ И.И.|        14000.5|          13500|           500.5|",
               QString(92, '-'), "|" + QString(68, ' ') + "ИТОГО|           500.5|", QString(92, '-')});
  EXPECT_EQ(p.t.h.op.progressTexts.last(), "Поиск разницы в суммах... ");
}

TEST(BudgetRegisters, ThreeWorkbooksFromTheTemplates) {
  QTemporaryDir templates;
  WriteTemplates(templates.path());
  Stay social = Named("ОРЛОВ", "104");
  social.set["SOCIUM"] = "05";
  Priced p({Records("ПЕТРОВ", "101", 3), social}, 1);
  p.t.h.app.ExcelTemplateDir = templates.path();
  p.t.exec("insert into tfoms (id, address, phone, p_c, bank, inn, kpp, bikbank) values "
           "(4, ' г. Иваново ', '32-00-00', '4020', 'Отделение', '3728001111', '370201001', '042406001')");
  // an old output and the institution's own workbook of that name are replaced
  QFile old(QDir(p.folder->path()).filePath("sfakt1.xls"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();
  p.run->WriteRegisters();
  EXPECT_FALSE(QFile::exists(old.fileName()));

  auto sfakt = workbook::openBook(QDir(p.folder->path()).filePath("Sfakt1.xlsx"));
  const auto& f = sfakt->activeSheet();
  EXPECT_EQ(f.text(1, 1), "Сводный реестр № _____ от  ___________");
  EXPECT_EQ(f.text(3, 2), "ГБУЗ \"Областная больница\" (стационарная медицинская помощь)");
  EXPECT_EQ(f.text(4, 2), "ул. Ленина, 1, тел. 11-22-33");
  EXPECT_EQ(f.text(6, 2), "3700000001/370001001");
  EXPECT_EQ(f.text(10, 2), "г. Иваново, тел. 32-00-00");
  EXPECT_EQ(f.text(16, 1), "Оказанная медицинская помощь с 01.03.2014 по 31.03.2014");
  EXPECT_EQ(f.number(16, 3), 18);  // nine days of each stay
  EXPECT_EQ(f.number(16, 5), 18);
  EXPECT_EQ(f.number(17, 9), 27000);
  EXPECT_EQ(f.text(19, 2), "Петров П.П.");
  EXPECT_EQ(f.text(19, 9), "Сидорова С.С.");
  EXPECT_EQ(f.text(15, 1), "Вид помощи");  // template content stays

  auto profils = workbook::openBook(QDir(p.folder->path()).filePath("Profils1.xlsx"));
  const auto& pr = profils->activeSheet();
  EXPECT_EQ(pr.text(3, 1), "Больница 1 (стационарная медицинская помощь)");
  EXPECT_EQ(pr.text(7, 1), "Психиатрия");
  EXPECT_EQ(pr.number(7, 2), 18);
  EXPECT_EQ(pr.text(7, 4), "27000.00");
  EXPECT_EQ(pr.number(7, 7), 4);  // records
  EXPECT_EQ(pr.number(7, 8), 1);  // of them with a social status of the list
  EXPECT_EQ(pr.text(8, 1), "Итого:");
  EXPECT_EQ(pr.number(8, 7), 4);

  // ОРЛОВ sorts first: one record at rows 8-13; ПЕТРОВ from 14: records at 14, 20, 26,
  // subtotal at 32-34; the totals after it
  auto reestr = workbook::openBook(QDir(p.folder->path()).filePath("Sreestr1.xlsx"));
  const auto& r = reestr->activeSheet();
  EXPECT_EQ(r.text(8, 2), "104");
  EXPECT_EQ(r.text(8, 3), "ОРЛОВ И.И.");
  EXPECT_EQ(r.text(8, 4), "17.05.1980");
  EXPECT_EQ(r.number(8, 14), 13500);
  EXPECT_EQ(r.text(9, 5), "F20.0");
  EXPECT_EQ(r.text(9, 6), "5351001");
  EXPECT_EQ(r.number(9, 7), 9);
  EXPECT_EQ(r.text(9, 12), "Психиатр");
  EXPECT_EQ(r.text(9, 13), "Выздоров");
  EXPECT_EQ(r.text(14, 19), "блок");  // the stay block copied for the next stay
  EXPECT_EQ(r.text(14, 2), "101");
  EXPECT_EQ(r.text(20, 2), "101");
  // Further records copy the template's record block: not the row of the column headings above it.
  EXPECT_EQ(r.text(20, 16), "");
  EXPECT_EQ(r.text(26, 2), "101");
  EXPECT_EQ(r.text(32, 2), "ИТОГО");
  EXPECT_EQ(r.text(32, 3), "ПЕТРОВ И.И.");
  EXPECT_EQ(r.number(32, 7), 9);
  EXPECT_EQ(r.number(32, 14), 13500);
  EXPECT_EQ(r.text(33, 3), "в т.ч. по основн.");
  EXPECT_EQ(r.text(34, 3), "в т.ч. по сопутств.");
  EXPECT_TRUE(r.format(33, 3).italic);
  EXPECT_EQ(r.format(33, 3).fontSize, 8);
  EXPECT_EQ(r.text(36, 3), "Итого:");
  EXPECT_EQ(r.number(36, 14), 27000);
  EXPECT_EQ(r.text(38, 3), " в т.ч. по сопутств.");
  EXPECT_EQ(r.text(41, 2), kVersion);

  // read once more by an independent reader
  QString out;
  ASSERT_TRUE(fixtures::runPython(
      "import openpyxl,sys\n"
      "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
      "print(ws['B3'].value); print(ws['I17'].value); print(ws['B19'].value)\n",
      {QDir(p.folder->path()).filePath("Sfakt1.xlsx")}, &out))
      << out.toStdString();
  EXPECT_EQ(out.trimmed().split('\n'),
            QStringList({"ГБУЗ \"Областная больница\" (стационарная медицинская помощь)", "27000", "Петров П.П."}));
}

// The summary register written into the program's own template: a heading above every cell of
// the table the run writes, nothing beyond the table's nine columns, the signature row within them
// on the page's width, a subtitle for budget-paid care, and the sums of the database.
TEST(BudgetRegisters, SummaryRegisterIsLaidOutForItsCells) {
  Priced p({Records("ПЕТРОВ", "101", 3), Named("ОРЛОВ", "104")}, 1);
  p.t.h.app.ExcelTemplateDir = QStringLiteral(VORNAK_TEMPLATES_DIR);
  p.run->WriteRegisters();
  const QString path = QDir(p.folder->path()).filePath("Sfakt1.xlsx");
  auto book = workbook::openBook(path);
  ASSERT_TRUE(book);
  const auto& s = book->activeSheet();
  EXPECT_LE(s.usedRange().col2, 9);
  // Every cell of the table holds what its heading says.
  const struct {
    int col;
    const char* heading;
  } columns[] = {{1, "Наименование"}, {3, "койко-дн"}, {5, "Ставка"}, {9, "Сумма"}};
  for (int r = 16; r <= 17; ++r)
    for (int c = 1; c <= 9; ++c) {
      if (s.text(r, c).isEmpty()) continue;
      bool headed = false;
      for (const auto& column : columns) headed = headed || (column.col == c && s.text(14, c).contains(column.heading));
      EXPECT_TRUE(headed) << r << "," << c << ": " << s.text(r, c).toStdString() << " under "
                          << s.text(14, c).toStdString();
    }
  QSqlQuery q(p.t.h.fund.db());
  ASSERT_TRUE(q.exec("select sum(m.kdoms), sum(m.ocncost + m.dopcost) from mtl m where m.oplat = 2"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(s.number(16, 3), q.value(0).toDouble());
  EXPECT_EQ(s.number(17, 3), q.value(0).toDouble());
  EXPECT_EQ(s.number(16, 5), 18);
  EXPECT_DOUBLE_EQ(s.number(16, 9), q.value(1).toDouble());
  EXPECT_DOUBLE_EQ(s.number(17, 9), q.value(1).toDouble());

  // Read by an independent reader: the headings, the merged cells of the table, the page.
  QString out;
  ASSERT_TRUE(fixtures::runPython(
      "import openpyxl,sys\n"
      "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
      "print(ws['A2'].value); print(ws['E14'].value); print(ws['I14'].value); print(ws['I16'].value)\n"
      "print(ws['I16'].number_format); print(ws['B19'].value); print(ws['I19'].value)\n"
      "print(' '.join(sorted(str(m) for m in ws.merged_cells.ranges if m.min_row == 16)))\n"
      "print(ws.max_column, ws.page_setup.fitToWidth, ws.sheet_properties.pageSetUpPr.fitToPage)\n",
      {path}, &out))
      << out.toStdString();
  EXPECT_EQ(out.trimmed().split('\n'),
            QStringList({"за медицинскую помощь, оплачиваемую за счёт средств бюджета", "Ставка, %", "Сумма, руб.",
                         QString::number(q.value(1).toDouble()), "0.00", "Петров П.П.", "Сидорова С.С.",
                         "A16:B16 C16:D16 E16:H16", "9 1 True"}));
}

TEST(BudgetRegisters, MissingTemplateSkipsOnlyItsWorkbook) {
  QTemporaryDir templates;
  WriteTemplates(templates.path(), false);
  Priced p({Named("ОРЛОВ", "104")}, 1);
  p.t.h.app.ExcelTemplateDir = templates.path();
  p.run->WriteRegisters();
  EXPECT_TRUE(QFile::exists(QDir(p.folder->path()).filePath("Sfakt1.xlsx")));
  EXPECT_TRUE(QFile::exists(QDir(p.folder->path()).filePath("Profils1.xlsx")));
  EXPECT_FALSE(QFile::exists(QDir(p.folder->path()).filePath("Sreestr1.xlsx")));
  EXPECT_TRUE(p.t.h.op.messages.empty());
}

// Each further record and each further stay starts from the template's own block: no block holds
// the column numbers or another patient's data, and every column of the record rows adds up to
// the register's footer.
TEST(BudgetRegisters, EachRecordBlockHoldsOnlyItsOwnPatient) {
  struct Patient {
    const char* family;
    const char* nomib;
    int records;
  };
  const Patient patients[] = {{"АНДРЕЕВ", "201", 2}, {"БОРИСОВ", "202", 3}, {"ВАСИЛЬЕВ", "203", 2}};
  QList<Stay> stays;
  for (const Patient& p : patients) stays << Records(p.family, p.nomib, p.records);
  Priced p(stays, 1);
  p.t.h.app.ExcelTemplateDir = QStringLiteral(VORNAK_TEMPLATES_DIR);
  p.run->WriteRegisters();
  const QString path = QDir(p.folder->path()).filePath("Sreestr1.xlsx");
  auto book = workbook::openBook(path);
  ASSERT_TRUE(book);
  const auto& r = book->activeSheet();

  std::vector<int> recordRows;
  int row = 8;
  for (const Patient& patient : patients) {
    SCOPED_TRACE(patient.family);
    for (int k = 0; k < patient.records; ++k, row += 6) {
      recordRows.push_back(row);
      EXPECT_EQ(r.text(row, 2), patient.nomib) << row;
      EXPECT_TRUE(r.text(row, 3).startsWith(patient.family)) << row;
      for (int c = 5; c <= 16; ++c) {
        if (c != 14) {
          EXPECT_EQ(r.text(row, c), "") << row << ":" << c;
        }
      }
      for (int i = 1; i < 6; ++i)
        for (int c = 2; c <= 4; ++c) EXPECT_EQ(r.text(row + i, c), "") << row + i << ":" << c;
    }
    EXPECT_EQ(r.text(row, 2), "ИТОГО");
    EXPECT_TRUE(r.text(row, 3).startsWith(patient.family));
    row += 3;
  }
  const int footer = row + 1;
  ASSERT_EQ(r.text(footer, 3), "Итого:");
  for (int c = 7; c <= 16; ++c) {
    double records = 0, total = 0;
    for (int start : recordRows)
      for (int i = 0; i < 6; ++i) records += r.number(start + i, c);
    for (int i = 0; i < 3; ++i) total += r.number(footer + i, c);
    EXPECT_NEAR(records, total, 0.005) << "column " << c;
    if (c == 14) {
      EXPECT_GT(total, 0);
    }
  }
}

// A register longer than a sheet goes on in the next sheets of the workbook: each with the
// headings, every stay whole on one sheet, in order, the totals and version line after the last
// stay on the last sheet; the records' totals over all sheets are the footer's and the
// database's. A sheet the register fits writes it on one sheet.
TEST(BudgetRegisters, TreatedRegisterLongerThanASheetGoesOnInTheNextSheets) {
  QList<Stay> stays;
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    const QString family = QStringLiteral("Ш%1").arg(i, 2, 10, QLatin1Char('0'));
    stays << Records(family, QString::number(300 + i), 1 + i % 3);
    for (int k = 0; k <= i % 3; ++k) expected.push_back((family + QStringLiteral(" И.И.")).toStdString());
  }
  Priced p(stays, 1);
  p.t.h.app.ExcelTemplateDir = QStringLiteral(VORNAK_TEMPLATES_DIR);
  QSqlQuery q(p.t.h.fund.db());
  ASSERT_TRUE(q.exec("select sum(m.ocncost + m.dopcost) from mtl m where m.oplat = 2"));
  ASSERT_TRUE(q.next());
  const double database = q.value(0).toDouble();
  ASSERT_GT(database, 0);
  const QString path = QDir(p.folder->path()).filePath("Sreestr1.xlsx");

  p.run->WriteRegisters();
  const auto whole = fixtures::ReadRegisterSheets(*workbook::openBook(path));
  ASSERT_EQ(whole.sheets, 1);
  for (const int limit : {whole.lastRow, 60}) {
    SCOPED_TRACE(limit);
    fixtures::ScopedSheetRowLimit sheetRows(limit);
    p.run->WriteRegisters();
    auto book = workbook::openBook(path);
    ASSERT_TRUE(book);
    const fixtures::RegisterSheets r = fixtures::ReadRegisterSheets(*book);
    EXPECT_EQ(r.sheets == 1, limit == whole.lastRow);
    EXPECT_EQ(book->sheetCount(), r.sheets);
    EXPECT_LE(r.lastRow, limit);
    EXPECT_TRUE(r.headingsRepeated);
    fixtures::ExpectStaysWholeAndOneFooter(r, expected, database);
    EXPECT_EQ(book->sheetAt(r.sheets - 1).text(r.footerRow + 5, 2), kVersion);
  }
}

// Register amounts read as the reception reads them; one that cannot be read is named in Russian
// with its record.
TEST(BudgetSums, RegisterAmountsWithADecimalComma) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"12.50", 12.5}, {" 12,50 ", 12.5}, {"1 234,56", 1234.56}, {"300", 300}, {"-0,5", -0.5}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(budget::RegisterAmountValue(QString::fromUtf8(c.text)), c.value) << c.text;
  try {
    budget::RegisterAmountOf("12,5О", "101", "ПЕТРОВ ");
    ADD_FAILURE() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.message().toStdString(),
              "сумма \"12,5О\" в реестре пролеченных больных не читается как число (ист.бол. 101, ПЕТРОВ)");
  }
}

// A blocking pass that stopped leaves no difference to tell: the act says so, never 0.
TEST(BudgetSums, NoDifferenceIsToldAfterAStoppedBlockingPass) {
  Priced p({Named("ОРЛОВ", "104")}, 0, 135000000);
  p.run->b.PricedCostTotal = Money::fromRaw(135000000);
  p.run->b.BudgetBlockingStopped = true;
  p.run->ctx.st.ProducerVersionText = kVersion;
  p.run->CompareSums();
  ExpectLines(p.lines(), {"Обнаружена разница в сумме по ошибкам и в расчитанной сумме: не подсчитано: проверка ошибок "
                          "прервана"});
  EXPECT_FALSE(p.run->b.BudgetReportAcceptable);
}
