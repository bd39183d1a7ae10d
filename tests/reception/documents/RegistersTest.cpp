#include "reception/documents/Documents.h"
#include "reception/documents/DocumentsFixture.h"

using namespace documents;
using namespace doctest;

namespace {

class RegistersTest : public DocumentsTest {};

}  // namespace

TEST_F(RegistersTest, ProfileRegisterSumsByCareProfile) {
  addLocalReport();
  DocRun d(*ctx);
  ASSERT_TRUE(WriteProfileRegister(d, 0, true));

  auto book = open(work(QStringLiteral("Profils1.xlsx")));
  ASSERT_TRUE(book);
  const workbook::Sheet& s = book->active();
  EXPECT_EQ(S(text(s, 1, 1)), "Реестр коек по профилю с 01.03.2017 по 31.03.2017");
  EXPECT_EQ(S(text(s, 3, 1)), "Областная больница (стационарная медицинская помощь, местное население)");
  struct Row {
    const char* name;
    double kd, kdoms, total, main, dop, records, social;
  } expected[] = {
      {"Терапия", 20, 20, 2270.75, 2000.50, 270.25, 3, 3},  // social groups 00 and 05
      {"Хирургия", 5, 5, 500, 500, 0, 1, 1},
      {"", 1, 1, 100, 100, 0, 1, 0},  // a profile missing in PROFIL; social group 01
      {"Итого:", 26, 26, 2870.75, 2600.50, 270.25, 5, 4},
  };
  for (int i = 0; i < 4; ++i) {
    const int row = 7 + i;
    const Row& e = expected[i];
    EXPECT_EQ(S(text(s, row, 1)), e.name) << row;
    const double values[] = {e.kd, e.kdoms, e.total, e.main, e.dop, e.records, e.social};
    for (int col = 2; col <= 8; ++col) EXPECT_DOUBLE_EQ(number(s, row, col), values[col - 2]) << row << "," << col;
  }
  EXPECT_EQ(S(text(s, 10, 4)), "2870.75");
  EXPECT_EQ(s.format(10, 8).right, workbook::Line::Thin);
  EXPECT_TRUE(s.isEmpty(11, 1));

  // The reserve pass: its own workbook; the second set and the package route name it so too.
  auto reserve = open(work(QStringLiteral("Profils_NCZ1.xlsx")));
  ASSERT_TRUE(reserve);
  EXPECT_EQ(number(reserve->active(), 8, 7), 1);
  ctx->st.XmlPackagesFound = true;
  ASSERT_TRUE(WriteProfileRegister(d, 0, false));
  EXPECT_EQ(files(report), QStringList());
  EXPECT_EQ(files(report + QStringLiteral("/temp")),
            (QStringList{QStringLiteral("Profils(ОМС).xlsx"), QStringLiteral("Profils_NCZ(ОМС).xlsx")}));

  const auto py = pyCells(temp(QStringLiteral("Profils(ОМС).xlsx")), {"A7", "A9", "D10", "G10", "A11"});
  EXPECT_EQ(S(py.value("A7")), "s:Терапия");
  EXPECT_EQ(S(py.value("A9")), "e:");
  EXPECT_EQ(S(py.value("D10")), "n:2870.75");
  EXPECT_EQ(S(py.value("G10")), "n:5.0");
  EXPECT_EQ(S(py.value("A11")), "e:");
}

TEST_F(RegistersTest, ProfileRegisterWithoutRecordsAndRounding) {
  const int repn = rows.addReport();
  record(rows.addStay(repn), 2, 0.004, 0, 0);
  setSlots(0, {{repn, 1}});
  DocRun d(*ctx);
  ASSERT_TRUE(WriteProfileRegister(d, 0, true));  // the first set rounds 0.004 to nothing
  EXPECT_EQ(files(report), QStringList());
  ASSERT_TRUE(WriteProfileRegister(d, 0, false));  // the second one does not round
  EXPECT_EQ(files(report), QStringList{QStringLiteral("Profils1.xlsx")});

  setSlots(0, {});  // no report: "Итого:" in row 7, nothing saved
  ASSERT_TRUE(WriteProfileRegister(d, 0, false));
  EXPECT_EQ(files(report), QStringList());
}

TEST_F(RegistersTest, OutOfRegionProfileRegister) {
  addOutOfRegionReports();
  ctx->st.XmlPackagesFound = true;
  DocRun d(*ctx);
  ASSERT_TRUE(WriteProfileRegister(d, 1, false));
  auto book = open(inog(QStringLiteral("Profilsi(ОМС).xlsx")));
  ASSERT_TRUE(book);
  const workbook::Sheet& s = book->active();
  EXPECT_EQ(S(text(s, 3, 1)), "Областная больница (стационарная медицинская помощь, иногороднее население)");
  EXPECT_EQ(S(text(s, 8, 1)), "Итого:");
  EXPECT_EQ(number(s, 8, 2), 10);  // the records of both out-of-region reports
  EXPECT_DOUBLE_EQ(number(s, 8, 4), 1394.57);

  setSlots(1, {});  // no out-of-region report: skipped
  QFile::remove(inog(QStringLiteral("Profilsi(ОМС).xlsx")));
  ASSERT_TRUE(WriteProfileRegister(d, 1, false));
  EXPECT_EQ(files(report + QStringLiteral("/temp/Иногородние")), QStringList());
}

TEST_F(RegistersTest, LocalRegisterOfTreatedPatients) {
  addLocalReport();
  DocRun d(*ctx);
  ASSERT_TRUE(WriteTreatedRegister(d, 0));

  const QString path = work(QStringLiteral("Sreestr1.xlsx"));
  auto book = open(path);
  ASSERT_TRUE(book);
  const workbook::Sheet& s = book->active();
  EXPECT_EQ(S(text(s, 1, 1)), "Реестр пролеченных больных с 01.03.2017 по 31.03.2017");
  EXPECT_EQ(S(text(s, 3, 1)), "Областная больница (стационарная медицинская помощь, местное население)");

  // ИВАНОВ: three records at rows 8, 14 and 20, his total lines at 26 to 28.
  EXPECT_TRUE(s.isEmpty(8, 1));
  EXPECT_EQ(S(text(s, 8, 2)), S(QString::number(s1)));
  EXPECT_EQ(S(text(s, 8, 3)), "ИВАНОВ И.И.");
  EXPECT_EQ(S(text(s, 8, 4)), "15.05.1980");
  EXPECT_DOUBLE_EQ(number(s, 8, 14), 1200.75);
  EXPECT_EQ(S(text(s, 9, 1)), "ЕНП:3755210812345678");
  EXPECT_EQ(S(text(s, 9, 5)), "I10");
  EXPECT_EQ(S(text(s, 9, 6)), "5011001");
  EXPECT_EQ(number(s, 9, 7), 10);
  EXPECT_EQ(number(s, 9, 10), 0);
  EXPECT_EQ(S(text(s, 9, 12)), "Терапия");
  EXPECT_EQ(S(text(s, 9, 13)), "Выздоров");  // eight characters
  EXPECT_DOUBLE_EQ(number(s, 9, 14), 1000.5);
  EXPECT_TRUE(s.isEmpty(9, 17));
  EXPECT_EQ(number(s, 9, 19), 0);
  EXPECT_EQ(S(text(s, 10, 1)), "24 05");
  EXPECT_DOUBLE_EQ(number(s, 10, 14), 200.25);
  EXPECT_EQ(S(text(s, 11, 1)), "123456");
  EXPECT_EQ(S(text(s, 11, 5)), "I11");
  EXPECT_EQ(S(text(s, 11, 6)), "5011001(12)");
  EXPECT_DOUBLE_EQ(number(s, 11, 14), 200.25);
  EXPECT_TRUE(s.isEmpty(12, 5));  // standard "0": no code, no standard
  EXPECT_TRUE(s.isEmpty(12, 6));
  EXPECT_EQ(number(s, 12, 14), 0);
  EXPECT_EQ(S(text(s, 14, 3)), "ИВАНОВ И.И.");
  EXPECT_EQ(S(text(s, 15, 12)), "Хирургия");
  EXPECT_DOUBLE_EQ(number(s, 20, 14), 300);
  EXPECT_EQ(S(text(s, 26, 2)), "ИТОГО");
  EXPECT_EQ(S(text(s, 26, 3)), "ИВАНОВ И.И.");
  EXPECT_EQ(number(s, 26, 7), 18);
  EXPECT_DOUBLE_EQ(number(s, 26, 14), 2000.75);
  EXPECT_EQ(S(text(s, 27, 3)), "в т.ч. по основн.");
  EXPECT_DOUBLE_EQ(number(s, 27, 14), 1800.5);
  EXPECT_EQ(S(text(s, 28, 3)), "в т.ч. по сопутств.");
  EXPECT_DOUBLE_EQ(number(s, 28, 14), 200.25);
  EXPECT_TRUE(s.format(27, 3).italic);
  EXPECT_EQ(s.format(27, 3).fontSize, 8);
  EXPECT_EQ(s.format(28, 19).bottom, workbook::Line::Thin);

  // КОЗЛОВ has no record of payment kind 1; ПЕТРОВА follows 21 rows below ИВАНОВ.
  EXPECT_EQ(S(text(s, 29, 3)), "ПЕТРОВА А.С.");
  EXPECT_EQ(S(text(s, 30, 1)), "123456789012345");
  EXPECT_EQ(number(s, 30, 17), 49);
  EXPECT_EQ(number(s, 30, 18), 49);
  EXPECT_TRUE(s.isEmpty(32, 3));  // one record: no total lines
  EXPECT_EQ(S(text(s, 35, 3)), "СИДОРОВ И.И.");
  EXPECT_EQ(number(s, 36, 14), 0);  // paid from the reserve
  EXPECT_EQ(number(s, 36, 19), 400);
  EXPECT_EQ(S(text(s, 36, 7)), "4");
  EXPECT_EQ(s.findInColumn(3, QStringLiteral("ЯКОВЛЕВ")), 0);  // no institution code: not listed

  // Totals of the workbook after the last block (row 40), the children's line, the version.
  EXPECT_EQ(S(text(s, 42, 3)), "Итого:");
  EXPECT_EQ(number(s, 42, 7), 29);
  EXPECT_DOUBLE_EQ(number(s, 42, 14), 2770.75);
  EXPECT_DOUBLE_EQ(number(s, 43, 14), 2500.5);
  EXPECT_DOUBLE_EQ(number(s, 43, 15), 2500.5);
  EXPECT_EQ(number(s, 43, 17), 49);
  EXPECT_EQ(number(s, 43, 19), 400);
  EXPECT_EQ(S(text(s, 44, 3)), " в т.ч. по сопутств.");
  EXPECT_DOUBLE_EQ(number(s, 44, 14), 270.25);
  EXPECT_EQ(S(text(s, 45, 3)), " в т.ч. по детям");
  EXPECT_EQ(number(s, 45, 7), 7);
  EXPECT_EQ(number(s, 45, 14), 700);
  EXPECT_TRUE(s.isEmpty(45, 16));
  EXPECT_EQ(number(s, 45, 18), 49);
  EXPECT_TRUE(s.isEmpty(45, 19));
  EXPECT_EQ(s.format(45, 1).bottom, workbook::Line::Thin);
  EXPECT_EQ(S(text(s, 47, 2)), S(app.ReportVersionLine));

  const auto py = pyCells(path, {"A9", "C8", "D8", "N26", "G26", "B47", "N45"});
  EXPECT_EQ(S(py.value("A9")), "s:ЕНП:3755210812345678");
  EXPECT_EQ(S(py.value("C8")), "s:ИВАНОВ И.И.");
  EXPECT_EQ(S(py.value("D8")), "d:1980-05-15");
  EXPECT_EQ(S(py.value("N26")), "n:2000.75");
  EXPECT_EQ(S(py.value("G26")), "n:18.0");
  EXPECT_EQ(S(py.value("B47")), S(QStringLiteral("s:") + app.ReportVersionLine));
  EXPECT_EQ(S(py.value("N45")), "n:700.0");
}

TEST_F(RegistersTest, OutOfRegionRegisterGroupsByInsurerOneWorkbookPerSlot) {
  addOutOfRegionReports();
  ctx->st.XmlPackagesFound = true;
  ctx->st.ExtraZipFiles = QStringList{QStringLiteral("stale")};
  DocRun d(*ctx);
  ASSERT_TRUE(WriteTreatedRegister(d, 1));

  const QString first = inog(QStringLiteral("Sreestri1(ОМС).xlsx"));
  const QString second = inog(QStringLiteral("Sreestri2(ОМС).xlsx"));
  EXPECT_EQ(ctx->st.ExtraZipFiles, (QStringList{first, second}));
  auto book = open(first);
  ASSERT_TRUE(book);
  const workbook::Sheet& s = book->active();
  EXPECT_EQ(S(text(s, 3, 1)), "Областная больница (стационарная медицинская помощь, иногороднее население)");
  // The other territories' insurer: its name above the headings, its stay, its totals.
  EXPECT_EQ(S(text(s, 4, 2)), "СМО ДРУГИХ ТЕРРИТОРИЙ");
  EXPECT_TRUE(s.format(4, 2).bold);
  EXPECT_EQ(S(text(s, 8, 3)), "БОРИСОВ И.И.");
  EXPECT_EQ(S(text(s, 9, 1)), "3755210812345678");  // no "ЕНП:" here
  EXPECT_EQ(S(text(s, 15, 3)), "Итого по страх. компании");
  EXPECT_DOUBLE_EQ(number(s, 15, 14), 100);
  EXPECT_EQ(S(text(s, 17, 3)), "в т.ч. по сопутств.");
  EXPECT_TRUE(s.format(16, 3).italic);
  // The next insurer: the headings again from row 19, its name above them.
  EXPECT_EQ(S(text(s, 18, 2)), "СМО ДРУГОГО РЕГИОНА");
  EXPECT_EQ(S(text(s, 19, 1)), S(text(s, 5, 1)));
  EXPECT_EQ(number(s, 21, 19), 19);
  EXPECT_EQ(S(text(s, 22, 3)), "АЛЕКСЕЕВ И.И.");
  // 1234.565 and 10.005 each rounded to the even kopeck.
  EXPECT_DOUBLE_EQ(number(s, 22, 14), 1244.56);
  EXPECT_DOUBLE_EQ(number(s, 23, 14), 1234.56);
  EXPECT_DOUBLE_EQ(number(s, 24, 14), 10);
  EXPECT_EQ(number(s, 23, 17), 30);
  EXPECT_DOUBLE_EQ(number(s, 29, 14), 1244.56);
  // All insurers of the slot.
  EXPECT_EQ(S(text(s, 33, 2)), "По всем страховым организациям");
  EXPECT_TRUE(s.format(33, 2).bold);
  EXPECT_EQ(S(text(s, 34, 3)), "Итого");
  EXPECT_EQ(number(s, 34, 7), 7);
  EXPECT_DOUBLE_EQ(number(s, 34, 14), 1344.56);
  EXPECT_DOUBLE_EQ(number(s, 35, 14), 1334.56);
  EXPECT_EQ(S(text(s, 36, 3)), "в т.ч. по сопутств.");
  EXPECT_DOUBLE_EQ(number(s, 36, 14), 10);
  EXPECT_EQ(S(text(s, 37, 3)), " в т.ч. по детям");
  EXPECT_EQ(number(s, 37, 14), 0);  // always written
  EXPECT_TRUE(s.isEmpty(37, 15));
  EXPECT_EQ(S(text(s, 39, 2)), S(app.ReportVersionLine));

  auto other = open(second);
  ASSERT_TRUE(other);
  EXPECT_EQ(S(text(other->active(), 3, 1)),
            "Областная больница (дневной стационар при поликлинике, иногороднее население)");
  EXPECT_EQ(S(text(other->active(), 4, 2)), "СМО ДРУГОГО РЕГИОНА");

  const auto py = pyCells(first, {"B4", "A9", "N22", "B33"});
  EXPECT_EQ(S(py.value("B4")), "s:СМО ДРУГИХ ТЕРРИТОРИЙ");
  EXPECT_EQ(S(py.value("A9")), "s:3755210812345678");
  EXPECT_EQ(S(py.value("N22")), "n:1244.56");
  EXPECT_EQ(S(py.value("B33")), "s:По всем страховым организациям");
}

TEST_F(RegistersTest, RegistersWithoutTemplates) {
  addLocalReport();
  addOutOfRegionReports();
  QTemporaryDir empty;
  app.ExcelTemplateDir = empty.path();
  DocRun d(*ctx);
  // Out-of-region registers skip silently, the local ones end the run.
  ctx->st.ExtraZipFiles = QStringList{QStringLiteral("stale")};
  EXPECT_TRUE(WriteTreatedRegister(d, 1));
  EXPECT_TRUE(ctx->st.ExtraZipFiles.isEmpty());
  EXPECT_TRUE(WriteProfileRegister(d, 1, false));
  EXPECT_TRUE(op.messages.empty());
  EXPECT_FALSE(WriteProfileRegister(d, 0, true));
  EXPECT_FALSE(WriteTreatedRegister(d, 0));
  ASSERT_EQ(op.messages.size(), 2u);
  EXPECT_EQ(S(op.messages[0].text), S(QStringLiteral("Не найден файл-шаблон ") + empty.path() +
                                      QStringLiteral("/profils.xlsx (папка шаблонов задана ключом ExcelPath файла Vornak.ini).")));
  EXPECT_EQ(S(op.messages[1].text), S(QStringLiteral("Не найден файл-шаблон ") + empty.path() +
                                      QStringLiteral("/sreestr.xlsx (папка шаблонов задана ключом ExcelPath файла Vornak.ini).")));
  // Without a template folder at all the local registers are skipped.
  app.ExcelTemplateDir.clear();
  EXPECT_TRUE(WriteProfileRegister(d, 0, true));
  EXPECT_TRUE(WriteTreatedRegister(d, 0));
  EXPECT_EQ(op.messages.size(), 2u);
}

// The records of many stays, read a batch of stays at a time: each stay gets its own records, in
// their order, across the batches' bounds; records of another payment kind stay out.
TEST_F(RegistersTest, LocalRegisterOfManyStaysKeepsEachStaysRecords) {
  localRepn = rows.addReport();
  const int stays = 2 * RegisterRecords::kBatch + 20;
  for (int i = 0; i < stays; ++i) {
    const int id = rows.addStay(localRepn, {{"FAMILY", QStringLiteral("П%1").arg(i, 3, 10, QLatin1Char('0'))}});
    for (int k = 1; k <= i % 3; ++k) record(id, 1, 1000 + i * 10 + k, 0, 0);
    if (i % 5 == 0) record(id, 1, 9999, 0, 0, {{"OPLAT", 6}});
  }
  setSlots(0, {{localRepn, 1}});
  DocRun d(*ctx);
  ASSERT_TRUE(WriteTreatedRegister(d, 0));
  auto book = open(work(QStringLiteral("Sreestr1.xlsx")));
  ASSERT_TRUE(book);
  const workbook::Sheet& s = book->active();

  int row = 8;
  for (int i = 0; i < stays; ++i) {
    const int n = i % 3;
    for (int k = 1; k <= n; ++k, row += 6) {
      EXPECT_TRUE(text(s, row, 3).startsWith(QStringLiteral("П%1 ").arg(i, 3, 10, QLatin1Char('0')))) << i;
      EXPECT_DOUBLE_EQ(number(s, row, 14), 1000 + i * 10 + k) << i << "," << k;
    }
    if (n > 1) {
      EXPECT_EQ(S(text(s, row, 2)), "ИТОГО") << i;
      EXPECT_DOUBLE_EQ(number(s, row, 14), 2 * (1000 + i * 10) + 3) << i;
      row += 3;
    }
  }
  EXPECT_EQ(S(text(s, row + 1, 3)), "Итого:");
}

TEST_F(RegistersTest, ProfileRegisterLeavesOutRecordsOfNoProfileAndOfNeitherPass) {
  addLocalReport();
  record(rows.addStay(localRepn), 9, 900, 0, 0, {{"PR_OMS", QVariant()}});
  record(rows.addStay(localRepn, {{"DOPFOND", 2}}), 8, 800, 0, 0);
  DocRun d(*ctx);
  ASSERT_TRUE(WriteProfileRegister(d, 0, true));
  auto book = open(work(QStringLiteral("Profils1.xlsx")));
  ASSERT_TRUE(book);
  const workbook::Sheet& s = book->active();
  // The record of no profile gets an empty row of its own, first; neither record is summed.
  struct Row {
    const char* name;
    double kd, total, records;
  } expected[] = {{"", 0, 0, 0}, {"Терапия", 20, 2270.75, 3}, {"Хирургия", 5, 500, 1}, {"", 1, 100, 1}, {"Итого:", 26, 2870.75, 5}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(S(text(s, 7 + i, 1)), expected[i].name) << i;
    EXPECT_DOUBLE_EQ(number(s, 7 + i, 2), expected[i].kd) << i;
    EXPECT_DOUBLE_EQ(number(s, 7 + i, 4), expected[i].total) << i;
    EXPECT_DOUBLE_EQ(number(s, 7 + i, 7), expected[i].records) << i;
  }
  auto reserve = open(work(QStringLiteral("Profils_NCZ1.xlsx")));
  ASSERT_TRUE(reserve);
  EXPECT_EQ(number(reserve->active(), 8, 7), 1);
}
