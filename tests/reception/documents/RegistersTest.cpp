#include "reception/documents/Documents.h"
#include "reception/documents/DocumentsFixture.h"
#include "joint/JointWorkbooks.h"

#include "documents/DocumentCommon.h"
#include "fixtures/RegisterSheets.h"
#include "fixtures/Workbooks.h"

#include <QFile>

#include <sys/stat.h>

#include <map>

using namespace documents;
using namespace doctest;

namespace {

class RegistersTest : public DocumentsTest {};

using fixtures::ScopedSheetRowLimit;

// The unpacked parts of an xlsx file by name.
std::map<QString, QByteArray> partsOf(const QString& path) {
  std::map<QString, QByteArray> parts;
  QString out;
  EXPECT_TRUE(fixtures::runPython("import zipfile,sys\n"
                                  "z=zipfile.ZipFile(sys.argv[1])\n"
                                  "for n in sorted(z.namelist()): print(n, __import__('hashlib').md5(z.read(n)).hexdigest())\n",
                                  {path}, &out))
      << S(out);
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    parts[line.section(QLatin1Char(' '), 0, 0)] = line.section(QLatin1Char(' '), 1).toLatin1();
  return parts;
}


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

// The local register is written again after the out-of-region pass, into the package route's
// folder. Made from the same, it is the file saved before, moved there; a file changed since, or
// a stay or record changed since, is written anew, as a write of its own would write it.
TEST_F(RegistersTest, LocalRegisterWrittenAgainFromTheSameIsTheSavedFile) {
  addLocalReport();
  // Compared by their parts: the zip entries of a workbook carry the time of its saving.
  const auto bytes = partsOf;
  // The file itself, not only its bytes: a saved workbook is always a new file.
  auto inode = [](const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const QString first = work(QStringLiteral("Sreestr1.xlsx")), second = temp(QStringLiteral("Sreestr(ОМС).xlsx"));
  DocRun d(*ctx);
  ASSERT_TRUE(WriteTreatedRegister(d, 0));
  const auto saved = bytes(first);
  ASSERT_FALSE(saved.empty());
  const ino_t file = inode(first);

  ctx->st.XmlPackagesFound = true;
  ASSERT_TRUE(WriteTreatedRegister(d, 0));
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_EQ(bytes(second), saved);
  EXPECT_EQ(inode(second), file);
  EXPECT_EQ(ctx->st.WrittenDocuments, (QStringList{first, second}));
  ASSERT_TRUE(WriteTreatedRegister(d, 0));  // in place
  EXPECT_EQ(bytes(second), saved);
  EXPECT_EQ(inode(second), file);

  {
    QFile f(second);  // changed since: written anew
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a workbook");
  }
  ASSERT_TRUE(WriteTreatedRegister(d, 0));
  EXPECT_EQ(bytes(second), saved);
  EXPECT_NE(inode(second), file);

  struct Change {
    const char* sql;
    const char* expected;  // in column 3 of row 8, or nothing
  } changes[] = {
      {"update stacion set family = 'АНДРЕЕВ' where id_ill = ?", "АНДРЕЕВ И.И."},
      {"update mtl set ocncost = ocncost + 1 where id_ill = ?", nullptr},
      {"update mtl set accomp_l1 = 2 where id_ill = ?", nullptr},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.sql);
    const auto before = bytes(second);
    rows.exec(QString::fromUtf8(c.sql), {s1});
    ASSERT_TRUE(WriteTreatedRegister(d, 0));
    const auto changed = bytes(second);
    EXPECT_NE(changed, before);
    if (c.expected) {
      EXPECT_EQ(S(text(open(second)->active(), 8, 3)), c.expected);
    }
    ctx->st.LocalRegister = {};  // a write of its own
    ASSERT_TRUE(WriteTreatedRegister(d, 0));
    EXPECT_EQ(bytes(second), changed);
  }
}

// The local register's data decide whether the file saved before stands: the same keep it, a change
// the run made since (not committed yet) in either half of the list has it written anew.
TEST_F(RegistersTest, LocalRegisterDataDecideWhetherTheSavedFileStands) {
  addLocalReport();
  ASSERT_TRUE(ctx->tx.begin());  // as a run's, what it writes is not seen elsewhere until committed
  const auto bytes = partsOf;
  auto inode = [](const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const QString first = work(QStringLiteral("Sreestr1.xlsx")), second = temp(QStringLiteral("Sreestr(ОМС).xlsx"));
  DocRun d(*ctx);
  ASSERT_TRUE(WriteTreatedRegister(d, 0));
  const ino_t written = inode(first);
  ctx->st.XmlPackagesFound = true;
  ASSERT_TRUE(WriteTreatedRegister(d, 0));
  EXPECT_EQ(inode(second), written);  // kept
  ASSERT_NE(written, ino_t(0));

  // A change in either half of the list, by name (the halves are digested apart).
  for (const qint64 stay : {s1, s3}) {
    SCOPED_TRACE(stay);
    const auto saved = bytes(second);
    const ino_t file = inode(second);
    rows.exec(QStringLiteral("update mtl set ocncost = ocncost + 1 where id_ill = ?"), {stay});  // not committed
    ASSERT_TRUE(WriteTreatedRegister(d, 0));
    EXPECT_NE(inode(second), file);
    EXPECT_NE(bytes(second), saved);
  }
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

// Stays by name; namesakes by birth date, then in the order they were stored.
TEST_F(RegistersTest, LocalRegisterListsNamesakesByBirthDateThenAsStored) {
  localRepn = rows.addReport();
  const struct {
    const char* family;
    QDate dr;
    double cost;
  } stays[] = {{"ОРЛОВ", QDate(1990, 5, 1), 101},
               {"ОРЛОВ", QDate(1980, 1, 1), 102},
               {"ОРЛОВ", QDate(1990, 5, 1), 103},
               {"АБРАМОВ", QDate(2000, 1, 1), 104},
               {"ОРЛОВ", QDate(1970, 1, 1), 105}};
  for (const auto& st : stays)
    record(rows.addStay(localRepn, {{"FAMILY", QString::fromUtf8(st.family)},
                                    {"NAME", QStringLiteral("ИВАН")},
                                    {"FATHER", QStringLiteral("ИВАНОВИЧ")},
                                    {"DR", st.dr}}),
           1, st.cost, 0, 0);
  setSlots(0, {{localRepn, 1}});
  DocRun d(*ctx);
  ASSERT_TRUE(WriteTreatedRegister(d, 0));
  auto book = open(work(QStringLiteral("Sreestr1.xlsx")));
  ASSERT_TRUE(book);
  const double expected[] = {104, 105, 102, 101, 103};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(number(book->active(), 8 + 6 * i, 14), expected[i]) << i;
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

// The profile sums read as records and stays apart are the join's, with the payer's condition
// too; a record whose stay lies in another report has the join read instead.
TEST_F(RegistersTest, ProfileSumsReadApartAreTheJoins) {
  addLocalReport();
  const auto repns = ReportSet::Slots(ctx->st, 0);
  auto listed = [](const ProfileRecordSums& x) {
    QStringList out;
    for (int pass = 0; pass <= 2; ++pass)
      for (const QVariant& code : x.profiles(pass)) {
        const ProfileSums v = x.of(pass, code);
        out << QStringLiteral("%1 %2: %3 %4 %5 %6 %7 %8")
                   .arg(pass)
                   .arg(code.toString())
                   .arg(v.kd)
                   .arg(v.kdoms)
                   .arg(v.ocncost.toString(4), v.dopcost.toString(4))
                   .arg(v.records)
                   .arg(v.social);
      }
    return out.join(QLatin1Char('\n'));
  };
  auto joined = [&](const QString& summed, const QVariant& polis) {
    Statement q(ctx->db, repns.sql(QStringLiteral("select m.pr_oms, coalesce(s.dopfond,0) pass, m.kd, m.kdoms, m.ocncost, "
                                                  "m.dopcost, s.socium, ") +
                               summed +
                               QStringLiteral(" summed from MTL m left join STACION s on (m.id_ill=s.id_ill) "
                                              "where (m.repn in (:repns)) and (m.oplat=:oplat)")));
    repns.bind(q).bind(QStringLiteral(":oplat"), 1);
    if (polis.isValid()) q.bind(QStringLiteral(":cond_polis"), polis);
    return ProfileRecordSums(q);
  };
  const QString ofPayer = QStringLiteral("iif(0=0 and (s.polis=:cond_polis), 1, 0)");
  QString before;
  for (const bool strayRecord : {false, true}) {
    SCOPED_TRACE(strayRecord);
    if (strayRecord) {
      const int away = rows.addStay(rows.addReport(), {{"DOPFOND", 1}, {"SOCIUM", QStringLiteral("05")}});
      record(away, 6, 600.125, 60, 0);
      rows.exec(QStringLiteral("update mtl set repn = ? where id_ill = ?"), {localRepn, away});
    }
    const QString all = listed(ProfileRecordSums::Read(ctx->db, repns, 1, QStringLiteral("1")));
    EXPECT_EQ(S(all), S(listed(joined(QStringLiteral("1"), QVariant()))));
    if (strayRecord) {  // the stray record is summed
      EXPECT_NE(all, before);
    }
    before = all;
    const QString payer = listed(ProfileRecordSums::Read(ctx->db, repns, 1, ofPayer, [](Statement& q) {
      q.bind(QStringLiteral(":cond_polis"), QStringLiteral("2779"));
    }));
    EXPECT_EQ(S(payer), S(listed(joined(ofPayer, QStringLiteral("2779")))));
    EXPECT_NE(payer, all);
  }
}

// The joint report merges two registers of treated patients written by the forming run: whatever
// the rows pasted, the result has one footer, five rows above the version line, each of its cells
// (the children's line too) the sum of both registers' cells.
TEST_F(RegistersTest, JointMergeOfTwoRegistersOfTheFormingRunSumsTheirFooters) {
  addLocalReport();
  rows.exec(QStringLiteral("update stacion set vozrast = 10 where id_ill in (?, ?)"), {s1, s2});
  struct Case {
    int firstRow, versionShift;
  };
  for (const Case c : {Case{7, 4}, Case{8, 7}}) {
    SCOPED_TRACE(c.firstRow);
    DocRun d(*ctx);
    ASSERT_TRUE(WriteTreatedRegister(d, 0));
    const QString joint = dir.filePath(QStringLiteral("joint.xlsx"));
    QFile::remove(joint);
    ASSERT_TRUE(QFile::copy(work(QStringLiteral("Sreestr1.xlsx")), joint));
    rows.exec(QStringLiteral("update mtl set kd = kd + 1, kdoms = kdoms + 2, ocncost = ocncost * 2 + 0.25, "
                             "ocncostpomes = ocncost, dopcost = dopcost + 1"));
    ASSERT_TRUE(WriteTreatedRegister(d, 0));
    const QString second = work(QStringLiteral("Sreestr1.xlsx"));

    // A footer's cells by the version row: "Итого:" row, main, accompanying and children's lines.
    struct Footer {
      int version = 0;
      std::map<std::pair<int, int>, double> cells;
    };
    auto footerOf = [](const QString& path) {
      Footer f;
      auto book = open(path);
      const workbook::Sheet& s = book->active();
      for (int r = 8; r < 500 && !f.version; ++r)
        if (s.text(r, 2).toUpper().contains(QStringLiteral("ВЕРСИЯ"))) f.version = r;
      for (int r = -5; r <= -2; ++r)
        for (int c = 7; c <= 19; ++c) f.cells[{r, c}] = s.isEmpty(f.version + r, c) ? 0 : number(s, f.version + r, c);
      return f;
    };
    const Footer a = footerOf(joint), b = footerOf(second);
    ASSERT_GT(a.version, 0);
    ASSERT_GT(b.version, 0);
    EXPECT_GT(a.cells.at({-2, 14}), 0);  // the children's line

    joint::MergeRegisterBooks(joint, second, c.firstRow, c.versionShift);
    const Footer m = footerOf(joint);
    ASSERT_GT(m.version, 0);
    EXPECT_EQ(m.version, a.version - 5 + 1 + b.version - c.firstRow);
    for (const auto& [cell, value] : m.cells)
      EXPECT_NEAR(value, a.cells.at(cell) + b.cells.at(cell), 1e-6) << cell.first << "," << cell.second;
    auto book = open(joint);
    const workbook::Sheet& s = book->active();
    EXPECT_EQ(S(text(s, m.version - 5, 3)), "Итого:");
    EXPECT_EQ(S(text(s, m.version - 2, 3)), " в т.ч. по детям");
    EXPECT_EQ(S(text(s, m.version, 2)), S(app.ReportVersionLine));
    int totals = 0;
    for (int r = 8; r < m.version; ++r)
      if (text(s, r, 3).trimmed().startsWith(QStringLiteral("Итого"))) ++totals;
    EXPECT_EQ(totals, 1);
    // Read back by an independent reader: the total of both registers.
    const auto py = pyCells(joint, {QStringLiteral("N%1").arg(m.version - 5)});
    const QString total = py.value(QStringLiteral("N%1").arg(m.version - 5));
    EXPECT_TRUE(total.startsWith(QStringLiteral("n:"))) << S(total);
    EXPECT_NEAR(total.mid(2).toDouble(), a.cells.at({-5, 14}) + b.cells.at({-5, 14}), 1e-6);
  }
}

// The desk of other territories lists two reports of round-the-clock care: the second gets its
// register and invoice under numbered names, and each register enters the archive once.
TEST_F(RegistersTest, OutOfRegionReportsOfOneHospitalTypeGetDocumentsOfTheirOwn) {
  addOutOfRegionReports();
  const int third = rows.addReport({{"INOGOR", QStringLiteral("1")}});
  record(rows.addStay(third, {{"FAMILY", QStringLiteral("ГРИГОРЬЕВ")},
                              {"POLIS", QStringLiteral("2990")},
                              {"POL_OBL", QStringLiteral("1145")}}),
         4, 70, 0, 0);
  setSlots(1, {{inogRepn1, 1}, {inogRepn2, 2}, {third, 1}});
  ctx->st.XmlPackagesFound = true;
  DocRun d(*ctx);
  ASSERT_TRUE(WriteTreatedRegister(d, 1));
  ASSERT_TRUE(WriteOutOfRegionInvoices(d));

  const QString again = inog(QStringLiteral("Sreestri1(ОМС)_2.xlsx"));
  EXPECT_EQ(ctx->st.ExtraZipFiles, (QStringList{inog(QStringLiteral("Sreestri1(ОМС).xlsx")),
                                                inog(QStringLiteral("Sreestri2(ОМС).xlsx")), again}));
  const QStringList written = files(inog(QString()));
  for (const char* name : {"Sfakti1(ОМС).xlsx", "Sfakti1(ОМС)_2.xlsx", "Sfakti2(ОМС).xlsx"})
    EXPECT_TRUE(written.contains(QString::fromUtf8(name))) << name << ": " << S(written.join(", "));
  auto book = open(again);
  ASSERT_TRUE(book);
  EXPECT_EQ(S(text(book->active(), 8, 3)), "ГРИГОРЬЕВ И.И.");
  EXPECT_DOUBLE_EQ(number(book->active(), 15, 14), 70);
  auto first = open(inog(QStringLiteral("Sreestri1(ОМС).xlsx")));
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(number(first->active(), 34, 14), 1344.56);
  auto invoice = open(inog(QStringLiteral("Sfakti1(ОМС)_2.xlsx")));
  ASSERT_TRUE(invoice);
  EXPECT_DOUBLE_EQ(number(invoice->active(), 17, 8), 70);
}


// A register longer than a sheet goes on in the next sheets of the workbook: each with the
// headings, every stay whole on one sheet, in order, and the totals and version line after the
// last stay on the last sheet.
TEST_F(RegistersTest, LocalRegisterLongerThanASheetGoesOnInTheNextSheets) {
  localRepn = rows.addReport();
  const int stays = 14;
  double all = 0;
  std::vector<std::pair<QString, double>> expected;  // name and total of every record in order
  for (int i = 0; i < stays; ++i) {
    const QString family = QStringLiteral("П%1").arg(i, 2, 10, QLatin1Char('0'));
    const int id = rows.addStay(localRepn, {{"FAMILY", family}});
    for (int k = 1; k <= 1 + i % 3; ++k) {
      record(id, 1, 100 * i + k, 0, 0);
      expected.emplace_back(family, 100 * i + k);
      all += 100 * i + k;
    }
  }
  setSlots(0, {{localRepn, 1}});
  const int limit = 70;
  ScopedSheetRowLimit sheetRows(limit);
  DocRun d(*ctx);
  ASSERT_TRUE(WriteTreatedRegister(d, 0));

  auto book = open(work(QStringLiteral("Sreestr1.xlsx")));
  ASSERT_TRUE(book);
  ASSERT_GE(book->sheetCount(), 3);
  const workbook::Sheet& first = book->sheet(0);
  std::vector<std::pair<QString, double>> found;
  for (int k = 0; k < book->sheetCount(); ++k) {
    const workbook::Sheet& s = book->sheet(k);
    EXPECT_EQ(S(s.name()), k == 0 ? S(first.name()) : S(first.name() + QStringLiteral(" (%1)").arg(k + 1)));
    EXPECT_LE(s.usedRange().row2, limit) << k;
    for (int r = 1; r <= 7; ++r)
      for (int c = 1; c <= 19; ++c) EXPECT_EQ(S(text(s, r, c)), S(text(first, r, c))) << k << ": " << r << "," << c;
    const bool last = k + 1 == book->sheetCount();
    QString stay;
    for (int r = 8; r <= s.usedRange().row2; ++r) {
      const QString name = text(s, r, 3);
      if (text(s, r, 2) == QStringLiteral("ИТОГО")) {
        // A stay's total lines stand on the sheet of its records.
        EXPECT_EQ(S(name.left(3)), S(stay)) << k << ": " << r;
      } else if (name.startsWith(QStringLiteral("П"))) {
        stay = name.left(3);
        found.emplace_back(stay, number(s, r, 14));
      } else if (name == QStringLiteral("Итого:")) {
        EXPECT_TRUE(last) << k;
        EXPECT_DOUBLE_EQ(number(s, r, 14), all);
        EXPECT_EQ(S(text(s, r + 5, 2)), S(app.ReportVersionLine));
      }
    }
    if (last) {
      EXPECT_EQ(S(text(s, s.usedRange().row2, 2)), S(app.ReportVersionLine));
    }
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(S(LastSheetOfRun(*book).name()), S(book->sheet(book->sheetCount() - 1).name()));

  // Written out row by row as it goes, it is the very same workbook.
  const auto held = partsOf(work(QStringLiteral("Sreestr1.xlsx")));
  workbook::Sheet::setReleaseBatch(1);
  const bool written = WriteTreatedRegister(d, 0);
  workbook::Sheet::setReleaseBatch(0);
  ASSERT_TRUE(written);
  EXPECT_EQ(partsOf(work(QStringLiteral("Sreestr1.xlsx"))), held);
}

// A register that fits its sheet to the last row is written as without a limit, byte for byte;
// one row less and its totals go to a second sheet.
TEST_F(RegistersTest, LocalRegisterThatFitsItsSheetKeepsItsLayout) {
  addLocalReport();
  DocRun d(*ctx);
  ASSERT_TRUE(WriteTreatedRegister(d, 0));
  const QString path = work(QStringLiteral("Sreestr1.xlsx"));
  const auto unlimited = partsOf(path);
  int lastRow = 0;
  {
    auto book = open(path);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->sheetCount(), 1);
    lastRow = book->active().usedRange().row2;
    EXPECT_EQ(S(text(book->active(), lastRow, 2)), S(app.ReportVersionLine));
  }
  {
    ScopedSheetRowLimit sheetRows(lastRow);
    ASSERT_TRUE(WriteTreatedRegister(d, 0));
    EXPECT_EQ(partsOf(path), unlimited);
  }
  ScopedSheetRowLimit sheetRows(lastRow - 1);
  ASSERT_TRUE(WriteTreatedRegister(d, 0));
  auto book = open(path);
  ASSERT_TRUE(book);
  ASSERT_EQ(book->sheetCount(), 2);
  EXPECT_EQ(book->sheet(0).findInColumn(3, QStringLiteral("Итого:")), 0);
  EXPECT_EQ(book->sheet(0).findInColumn(2, QStringLiteral("Версия")), 0);
  EXPECT_GT(book->sheet(1).findInColumn(3, QStringLiteral("Итого:")), 8);
  EXPECT_GT(book->sheet(1).findInColumn(2, QStringLiteral("Версия")), 8);
  // The last stay moved with the totals: it is not on the first sheet.
  const QString moved = text(book->sheet(1), 8, 3);
  EXPECT_FALSE(moved.isEmpty());
  EXPECT_EQ(book->sheet(0).findInColumn(3, moved), 0) << S(moved);
}

// The out-of-region register goes on in the next sheet too; a sheet that starts within an
// insurer's stays names that insurer above its headings.
TEST_F(RegistersTest, OutOfRegionRegisterLongerThanASheetNamesTheInsurerOnEachSheet) {
  addOutOfRegionReports();
  for (int i = 0; i < 8; ++i) {
    const int id = rows.addStay(inogRepn1, {{"FAMILY", QStringLiteral("Я%1").arg(i)},
                                            {"POLIS", QStringLiteral("2990")},
                                            {"POL_OBL", QStringLiteral("1145")}});
    record(id, 1, 10 + i, 0, 0);
    record(id, 1, 20 + i, 0, 0);
  }
  ScopedSheetRowLimit sheetRows(60);
  DocRun d(*ctx);
  ASSERT_TRUE(WriteTreatedRegister(d, 1));
  auto book = open(inog(QStringLiteral("Sreestri1(ОМС).xlsx")));
  ASSERT_TRUE(book);
  ASSERT_GE(book->sheetCount(), 2);
  int stays = 0;
  for (int k = 0; k < book->sheetCount(); ++k) {
    const workbook::Sheet& s = book->sheet(k);
    EXPECT_LE(s.usedRange().row2, 60) << k;
    if (k > 0) {
      EXPECT_EQ(S(text(s, 4, 2)), "СМО ДРУГОГО РЕГИОНА") << k;
    }
    for (int r = 8; r <= s.usedRange().row2; ++r)
      if (text(s, r, 3).startsWith(QStringLiteral("Я")) && text(s, r, 2) != QStringLiteral("ИТОГО")) ++stays;
  }
  EXPECT_EQ(stays, 16);  // two records each
  const workbook::SheetReader& last = LastSheetOfRun(*book);
  const int total = last.findInColumn(2, QStringLiteral("По всем страховым организациям"));
  ASSERT_GT(total, 0);
  EXPECT_DOUBLE_EQ(last.number(total + 1, 14), 1244.56 + 100 + 8 * 30 + 2 * 28);

  // Written out row by row as it goes, it is the very same workbook.
  const QString path = inog(QStringLiteral("Sreestri1(ОМС).xlsx"));
  const auto held = partsOf(path);
  workbook::Sheet::setReleaseBatch(1);
  const bool written = WriteTreatedRegister(d, 1);
  workbook::Sheet::setReleaseBatch(0);
  ASSERT_TRUE(written);
  EXPECT_EQ(partsOf(path), held);
}

// The joint report merges two registers of the forming run that each go on over several sheets,
// into more rows than their sheets hold: the joint register goes on in its next sheets with the
// heading rows, every record of both registers once, in order, each stay whole on one sheet, and
// one footer on the last sheet, the sum of both registers.
TEST_F(RegistersTest, JointMergeOfRegistersOverSeveralSheetsGoesOnInTheNextSheets) {
  localRepn = rows.addReport();
  for (int i = 0; i < 12; ++i) {
    const int id = rows.addStay(localRepn, {{"FAMILY", QStringLiteral("П%1").arg(i, 2, 10, QLatin1Char('0'))}});
    for (int k = 1; k <= 1 + i % 3; ++k) record(id, 1, 100 * i + k, k == 2 ? 0.5 : 0, 0);
  }
  setSlots(0, {{localRepn, 1}});
  const int limit = 70;
  ScopedSheetRowLimit sheetRows(limit);
  struct Case {
    int firstRow, versionShift;
  };
  for (const Case c : {Case{7, 4}, Case{8, 7}}) {
    SCOPED_TRACE(c.firstRow);
    rows.exec(QStringLiteral("update stacion set family = 'П' || substring(family from 2)"));
    DocRun d(*ctx);
    ASSERT_TRUE(WriteTreatedRegister(d, 0));
    const QString joint = dir.filePath(QStringLiteral("joint.xlsx"));
    QFile::remove(joint);
    ASSERT_TRUE(QFile::copy(work(QStringLiteral("Sreestr1.xlsx")), joint));
    const auto a = fixtures::ReadRegisterSheets(*open(joint));
    rows.exec(QStringLiteral("update stacion set family = 'Р' || substring(family from 2)"));
    ASSERT_TRUE(WriteTreatedRegister(d, 0));
    const QString second = work(QStringLiteral("Sreestr1.xlsx"));
    const auto b = fixtures::ReadRegisterSheets(*open(second));
    ASSERT_GE(a.sheets, 2);
    ASSERT_EQ(a.footers, 1);

    joint::MergeRegisterBooks(joint, second, c.firstRow, c.versionShift);
    auto book = open(joint);
    ASSERT_TRUE(book);
    // The heading rows 1 to 6 on every sheet; row 7, the column numbers, is pasted among the rows.
    const auto m = fixtures::ReadRegisterSheets(*book, 6);
    EXPECT_EQ(book->sheetCount(), m.sheets);
    EXPECT_GT(m.sheets, a.sheets + b.sheets - 1);
    EXPECT_LE(m.lastRow, limit);
    EXPECT_TRUE(m.headingsRepeated);
    std::vector<std::string> names, expected;
    for (const auto& r : m.records) names.push_back(S(r.name));
    for (const auto* part : {&a, &b})
      for (const auto& r : part->records) expected.push_back(S(r.name));
    EXPECT_EQ(names, expected);
    for (size_t i = 1; i < m.records.size(); ++i)
      if (m.records[i].name == m.records[i - 1].name) {
        EXPECT_EQ(m.records[i].sheet, m.records[i - 1].sheet) << i;
      }
    EXPECT_EQ(m.footers, 1);
    EXPECT_EQ(m.footerSheet, m.sheets - 1);
    EXPECT_NEAR(m.footerTotal, a.footerTotal + b.footerTotal, 1e-6);
    EXPECT_NEAR(m.recordsTotal(), m.footerTotal, 1e-6);
    EXPECT_EQ(S(book->sheet(m.sheets - 1).text(m.footerRow + 5, 2)), S(app.ReportVersionLine));
  }
}
