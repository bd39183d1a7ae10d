/*
 * Exercises the checks run on a report folder before anything is accepted. Each test builds a
 * RunHarness, sets the chosen year, zero-based month and mode (0 accepts and needs the institution
 * workbooks, 1 forms without them), then writes a ReportFolder of tables from Stay records.
 * ReportOptions can drop whole files or single columns. After clicking the folder, the act's
 * lines, the operator messages and the run state are compared. Fatal findings end the act with a
 * rule and the signature line, while duplicate, overlap and checksum findings are listed in a
 * fixed order.
 */
#include "fixtures/InstitutionBooks.h"
#include "fixtures/ReportFolder.h"
#include "platform/workbook/Workbook.h"
#include "reception/PreTests.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using fixtures::ReportFolder;
using fixtures::ReportOptions;
using fixtures::Stay;
using fixtures::Treatment;

namespace {

const QStringList kHeader = {
    "Акт первичного технологического контроля",
    "версия программы: Vornak v.7.8.18 от 01.02.2017",
    "",
    "ЛПУ: ГБУЗ \"Областная больница\".",
    "Вид оплаты: ",
    "Отчет за период с 01.03.2014 по 31.03.2014.",
    "Тип стационара: круглосуточный.",
    "Дата приема: 03.02.2017. Время приема: 9:05:07",
    "",
    "База данных: fund.fdb",
    "",
};

void expectLines(const QStringList& actual, const QStringList& expected) {
  for (int i = 0; i < std::max(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual.value(i, "<none>").toStdString(), expected.value(i, "<none>").toStdString()) << "line " << i + 1;
}

// The two lines written when the tables hold neither duplicates nor overlapping stays.
const QStringList kNoDuplicates = {
    "Двойных записей в базе не обнаружено.",
    "В базе не обнаружено случаев госпитализации с перекрытием сроков по выбранному типу стационара.",
};

}  // namespace

TEST(PreTests, MissingRequiredFileEndsWithFatalA) {
  // April 2014 requires parents.dbf.
  RunHarness h;
  // Index 3 is April, a month that needs parents.dbf.
  h.in.MonthIndex = 3;
  h.in.ReportMode = 1;  // forming: no institution workbooks
  Stay s;
  s.inStac = QDate(2014, 4, 1);
  s.outStac = QDate(2014, 4, 10);
  ReportOptions o;
  o.parents = false;
  ReportFolder folder({s}, o);
  h.click(folder.path());
  QStringList expected = kHeader;
  expected[5] = "Отчет за период с 01.04.2014 по 30.04.2014.";
  // After the missing file come a blank, the fatal sentence, a blank, a rule of 65 '=' and the
  // signature. Forming gets the "формирование/прием" wording.
  expected << "Отсутствует файл parents.dbf."
           << ""
           << "Дальнейший формирование/прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы."
           << "" << QString(65, '=') << "" << "Подпись экономиста:";
  expectLines(h.actLines(), expected);
  // The act is written into the report folder itself.
  EXPECT_EQ(h.ctx().st.ActFilePath, QDir(folder.path()).filePath("Кр0302_0905.txt"));
  ASSERT_EQ(h.op.acts.size(), 1);
  // A fatal stop produces exactly one act and one beep.
  EXPECT_EQ(h.op.beeps, 1);
}

TEST(PreTests, RequiredFilesDependOnThePeriod) {
  // From the cases: January 2009 passes with neither file, and April 2009 fails without
  // parents.dbf even though mtlusl.dbf is present. January and May 2010 fail without mtlusl.dbf,
  // but June 2010 passes without it.
  struct Case {
    int year, month;
    bool parents, mtlusl;
    bool fatal;
  } cases[] = {
      {2009, 1, false, false, false}, {2009, 4, false, true, true}, {2010, 1, true, false, true},
      {2010, 5, true, false, true},   {2010, 6, true, false, false},
  };
  for (const auto& c : cases) {
    RunHarness h;
    h.in.YearText = QString::number(c.year);
    // Subtracts one because MonthIndex is zero-based.
    h.in.MonthIndex = c.month - 1;
    h.in.ReportMode = 1;
    Stay s;
    s.inStac = QDate(c.year, c.month, 1);
    s.outStac = QDate(c.year, c.month, 5);
    ReportOptions o;
    o.parents = c.parents;
    o.mtlusl = c.mtlusl;
    ReportFolder folder({s}, o);
    h.click(folder.path());
    EXPECT_EQ(h.actText().contains("не найдены все необходимые файлы"), c.fatal) << c.year << "-" << c.month;
  }
}

TEST(PreTests, WrongStructureEndsWithFatalB) {
  // Each pass drops one column: VR_SPEC from mtl.dbf, HASH from stacion.dbf. The fatal sentence is
  // split so that the table's name sits on the following line.
  for (const QString table : {"mtl.dbf", "stacion.dbf"}) {
    RunHarness h;
    h.in.ReportMode = 1;
    ReportOptions o;
    o.without[table] = {table == "mtl.dbf" ? "VR_SPEC" : "HASH"};
    ReportFolder folder({Stay{}}, o);
    h.click(folder.path());
    const QStringList lines = h.actLines();
    const int at = lines.indexOf("Формирование и прием отчета не возможен, в связи с тем, что не верная");
    ASSERT_GE(at, 0) << table.toStdString();
    EXPECT_EQ(lines.value(at + 1), "структура файла " + table);
    EXPECT_EQ(lines.last(), "Подпись экономиста:");
  }
}

// Only the local stay is listed, once, although just one of its two treatments lacks a payment
// kind. The out-of-region stay's zero oplat raises nothing.
TEST(PreTests, LocalStayWithoutPaymentKindEndsWithFatalC) {
  RunHarness h;
  h.in.ReportMode = 1;
  Stay local;
  local.nomib = "123";
  local.family = "ПЕТРОВ";
  local.name = "ПЕТР";
  local.father = "ПЕТРОВИЧ";
  local.treatments = {Treatment{.oplat = 1}, Treatment{.oplat = 0}};
  Stay inog;
  inog.polObl = "4501";
  inog.treatments = {Treatment{.oplat = 0}};
  ReportFolder folder({local, inog});
  h.click(folder.path());
  expectLines(h.actLines(),
              kHeader + QStringList{"", "Формирование и прием отчета не возможен, в связи с тем, что",
                                    "не у всех больных заполнен вид оплаты в mtl.dbf.", "", QString(75, '-'),
                                    "|       Ист.бол.|             Фамилия|            Имя|            Отчество|",
                                    QString(75, '-'),
                                    "|            123|              ПЕТРОВ|           ПЕТР|            ПЕТРОВИЧ|",
                                    QString(75, '-'), "", "Подпись экономиста:"});
}

TEST(PreTests, AcceptingWithoutRegisterWorkbookEndsWithFatalD) {
  // ReportMode keeps its default of accepting, so sreestr1 is required. With neither the .xlsx nor
  // the .xls present, the fatal sentence uses the "прием" wording alone.
  RunHarness h;
  ReportFolder folder({Stay{}});
  h.click(folder.path());
  expectLines(h.actLines(),
              kHeader + QStringList{"Отсутствует файл sreestr1.xlsx или sreestr1.xls", "",
                                    "Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы.",
                                    "", QString(65, '='), "", "Подпись экономиста:"});
}

// A stay of blank ID is one value among the IDs: one such stay is no double, two are.
TEST(PreTests, BlankIdsAreDoubleOnlyWhenRepeated) {
  for (const int blanks : {1, 2}) {
    RunHarness h;
    h.in.ReportMode = 1;
    // The default stay keeps its own ID. The blank-ID stays are added after it with different
    // surnames, so only their IDs can coincide.
    QList<Stay> stays{Stay{}};
    for (int i = 0; i < blanks; ++i) {
      Stay s;
      s.family = i ? QStringLiteral("ПЕТРОВ") : QStringLiteral("СИДОРОВ");
      s.set = {{"ID", QVariant()}};
      stays << s;
    }
    ReportFolder folder(stays);
    h.click(folder.path());
    // One null ID is unique among the IDs; two equal null IDs are reported as doubles.
    EXPECT_EQ(h.actText().contains(QStringLiteral("Обнаружены двойные ID.")), blanks == 2) << blanks;
  }
}

TEST(PreTests, PassingFolderWritesOnlyTheCheckLines) {
  RunHarness h;
  h.in.ReportMode = 1;
  Stay s;
  s.nomib = "101";  // a number, as case histories of 2014 are loaded
  ReportFolder folder({s});
  h.click(folder.path());
  // The checks of the tables write only their two lines; the later phases follow them.
  expectLines(h.actLines().mid(0, kHeader.size() + kNoDuplicates.size()), kHeader + kNoDuplicates);
  ASSERT_EQ(h.op.acts.size(), 1);
}

TEST(PreTests, WarningsDuplicatesOverlapsAndChecksumTable) {
  RunHarness h;
  h.in.ReportMode = 1;
  Stay a;  // a and b share the id and the case-history number and overlap
  a.id = 7;
  a.nomib = "55";
  a.family = "АБРАМОВ";
  a.inStac = QDate(2014, 3, 1);
  a.outStac = QDate(2014, 3, 11);
  Stay b = a;
  b.inStac = QDate(2014, 3, 10);
  b.outStac = QDate(2014, 3, 20);
  // c shares a's name and dates but neither its id nor its case-history number. This makes c a
  // duplicate record with a bad checksum.
  Stay c = a;  // same dates as a (duplicate), wrong checksum
  c.id = 8;
  c.nomib = "56";
  c.hash = "0123456789ABCDEF0123456789ABCDEF";
  Stay d;  // out-of-region record hashed without the policy passes
  d.id = 9;
  d.polObl = "4501";
  d.family = "ЯКОВЛЕВ";
  // The hash is computed with an empty policy, and polObl "4501" lets that pass, so d appears
  // nowhere in the act.
  d.hash = fixtures::stayHash("9", d.mcod, "");
  ReportFolder folder({a, b, c, d});
  h.click(folder.path());
  const QString bar = "|--------|---------------------------|-----------------------------------------------------------|";
  // The expected order is: double IDs, then the repeated case-history number 55, then the
  // duplicate record printed once, then the three overlapping stays. Last comes the unidentified
  // table, which holds only c, with initials and the reason right-aligned.
  expectLines(h.actLines().mid(kHeader.size()), {
      "В Н И М А Н И Е !",
      "Обнаружены двойные ID.",
      "Прием отчета Н Е В О З М О Ж Е Н даже если ошибки будут не найдены и суммы предоставленные ЛПУ и посчитанные в ТФ ОМС сойдутся.",
      "В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. Прием отчета будет Н Е В О З М О Ж Е Н.",
      "Номера историй болезни: 55.",
      "Обнаружены двойные записи в базе:",
      QString(76, '-'),
      "|             Фамилия|            Имя|       Отчество|Дата пост.| Дата вып.|",
      QString(76, '-'),
      "|             АБРАМОВ|           ИВАН|       ИВАНОВИЧ|01.03.2014|11.03.2014|",
      QString(76, '-'),
      "В базе обнаружены случаи госпитализации с перекрытием сроков лечения:",
      QString(102, '-'),
      "|  Ист.бол.|             Фамилия|            Имя|       Отчество|Дата рожд.| ТС|Дата пост.| Дата вып.|",
      QString(102, '-'),
      "|        55|             АБРАМОВ|           ИВАН|       ИВАНОВИЧ|17.05.1980|  1|01.03.2014|11.03.2014|",
      QString(102, '-'),
      "|        56|             АБРАМОВ|           ИВАН|       ИВАНОВИЧ|17.05.1980|  1|01.03.2014|11.03.2014|",
      QString(102, '-'),
      "|        55|             АБРАМОВ|           ИВАН|       ИВАНОВИЧ|17.05.1980|  1|10.03.2014|20.03.2014|",
      QString(102, '-'),
      "",
      "Дальнейший формирование/прием отчета не возможен, в связи с тем, что обнаружены записи ",
      "не прошедшие идентификацию в ТФ ОМС:",
      bar,
      "| № И.Б. |           ФИО             |                          Причина                          |",
      bar,
      "|      56|               АБРАМОВ И.И.|                          Неверная контрольная сумма записи|",
      bar,
      "",
  });
}

TEST(PreTests, UnidentifiedReasons) {
  // The arguments are tip, id "1", mcod, the policy value "2778", the hash and polObl. An empty
  // expected reason means the record passes.
  const QString good = fixtures::stayHash("1", "450001", "2778");
  const QString noPolicy = fixtures::stayHash("1", "450001", "");
  struct Case {
    int tip;
    const char* mcod;
    QString hash;
    const char* polObl;
    const char* reason;
  } cases[] = {
      {1, "450001", good, "1137", ""},
      {2, "", good, "1137", "Запись не имеет кода прикрипления (МКОД)"},
      {1, "", fixtures::stayHash("1", "", "2778"), "1137", ""},
      {1, "450001", "", "1137", "Запись не проходила страховую идентификацию в ТФ ОМС"},
      {1, "450001", noPolicy, "4501", ""},
      {1, "450001", noPolicy, "1137", "Неверная контрольная сумма записи"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reception::UnidentifiedReason(c.tip, "1", c.mcod, "2778", c.hash, c.polObl), QString(c.reason))
        << c.tip << " " << c.mcod << " " << c.polObl;
}

// The program's own register writes its version line below the stays, about 21 rows a stay: in
// a register of 600 stays it lies past row 12,000 and is found all the same, so the act asks for
// no newer version.
TEST(PreTests, VersionLineBelowALargeRegisterIsFound) {
  RunHarness h;
  ReportFolder folder({Stay{}});
  fixtures::writeInstitutionBooks(folder.path(), 1, 100, 5);
  QList<fixtures::BookCell> cells{{2, 2, QStringLiteral("Реестр пролеченных больных")}};
  // Rows start at 8 and step by 21 per stay. After 600 stays the next row is 8 + 600·21 = 12608,
  // so the version line lands on row 12614.
  int row = 8;
  for (int i = 0; i < 600; ++i, row += 21)
    cells << fixtures::BookCell{row, 2, QString::number(1000 + i)} << fixtures::BookCell{row, 3, QStringLiteral("ИВАНОВ И.И.")}
          << fixtures::BookCell{row, 14, 100.5};
  const int versionRow = row + 6;
  // Makes sure the line really lies beyond row 9999.
  ASSERT_GT(versionRow, 9999);
  cells << fixtures::BookCell{versionRow, 2, h.app.ReportVersionLine};
  fixtures::writeBook(folder.file(QStringLiteral("sreestr1.xlsx")), cells);
  h.click(folder.path());
  // The version is read from the register and matches the application's own line, so no update is
  // demanded.
  EXPECT_EQ(h.ctx().st.ProducerVersionText, h.app.ReportVersionLine);
  EXPECT_FALSE(h.actText().contains(QStringLiteral("Необходимо установить последнюю версию"))) << h.actText().toStdString();
}

// A register over several sheets has its version line on the last one ("Реестр (2)", ...).
TEST(PreTests, VersionLineOnTheLastSheetOfARegisterIsFound) {
  RunHarness h;
  ReportFolder folder({Stay{}});
  fixtures::writeInstitutionBooks(folder.path(), 1, 100, 5);
  const QString path = folder.file(QStringLiteral("sreestr1.xlsx"));
  fixtures::writeBook(path, {{2, 2, QStringLiteral("Реестр пролеченных больных")}, {8, 3, QStringLiteral("ИВАНОВ И.И.")}});
  {
    // Two sheets are added, named after the active sheet with " (2)" and " (3)". Only the last of
    // them carries the version line at row 20, column 2.
    auto book = workbook::Workbook::open(path);
    const QString name = book->active().name();
    book->addSheet(name + QStringLiteral(" (2)"), 0).setText(8, 3, QStringLiteral("ПЕТРОВ П.П."));
    workbook::Sheet& last = book->addSheet(name + QStringLiteral(" (3)"), 0);
    last.setText(8, 3, QStringLiteral("СИДОРОВ С.С."));
    last.setText(20, 2, h.app.ReportVersionLine);
    book->saveAs(path);
  }
  h.click(folder.path());
  EXPECT_EQ(h.ctx().st.ProducerVersionText, h.app.ReportVersionLine);
  EXPECT_FALSE(h.actText().contains(QStringLiteral("Необходимо установить последнюю версию"))) << h.actText().toStdString();
}

// The register workbook is read while the tables are checked: a damaged one still stops the run
// before anything the later checks find is written, as when it was read first.
TEST(PreTests, DamagedRegisterWorkbookStopsTheRunBeforeLaterFindings) {
  // Each pass also gives the tables a fault of its own: a missing mtl.dbf column, or a stacion.dbf
  // column whose absence breaks the duplicate-stays statement.
  for (const bool wrongStructure : {false, true}) {
    RunHarness h;
    ReportOptions o;
    if (wrongStructure) o.without["mtl.dbf"] = {"VR_SPEC"};
    else o.without["stacion.dbf"] = {"RES_LECEN"};  // the duplicate stays' statement fails too
    Stay a, b;  // the same id twice: a finding of the checks after the workbook's
    a.id = b.id = 7;
    b.nomib = "2";
    ReportFolder folder({a, b}, o);
    fixtures::writeInstitutionBooks(folder.path(), 1, 100, 5);
    QFile book(folder.file(QStringLiteral("sreestr1.xlsx")));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Overwrites the workbook with bytes that do not form a readable workbook, so reading
    // sreestr1.xlsx fails.
    book.write("PK\x03\x04 not a workbook");
    book.close();
    h.click(folder.path());
    const QString act = h.actText();
    // Neither the structure fault nor the duplicate ID reaches the act. The workbook's failure
    // stops the run first, and its message names the file.
    EXPECT_FALSE(act.contains(QStringLiteral("структура файла"))) << wrongStructure;
    EXPECT_FALSE(act.contains(QStringLiteral("Обнаружены двойные ID."))) << wrongStructure;
    ASSERT_FALSE(h.op.messages.empty()) << wrongStructure;
    EXPECT_TRUE(h.op.messages.back().text.contains(QStringLiteral("sreestr1.xlsx")))
        << h.op.messages.back().text.toStdString();
  }
}

// The duplicate and overlapping stays are read before the workbook's reading is taken: a statement
// of theirs that fails ends the run with its own error once the workbook has been read whole.
TEST(PreTests, FailedDuplicateStaysStatementEndsTheRunAfterTheWorkbook) {
  RunHarness h;
  ReportOptions o;
  // Here the workbook is valid. The missing RES_LECEN column makes the duplicate-stays statement
  // fail, and that error, naming the column, ends the run without the no-duplicates line.
  o.without["stacion.dbf"] = {"RES_LECEN"};
  ReportFolder folder({Stay{}}, o);
  fixtures::writeInstitutionBooks(folder.path(), 1, 100, 5);
  h.click(folder.path());
  ASSERT_FALSE(h.op.messages.empty());
  const QString text = h.op.messages.back().text;
  EXPECT_TRUE(text.contains(QStringLiteral("RES_LECEN"), Qt::CaseInsensitive)) << text.toStdString();
  EXPECT_FALSE(h.actText().contains(QStringLiteral("Двойных записей")));
}
