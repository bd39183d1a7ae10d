/*
 * Tests of btChIngClick, the check of out-of-region stays in a report folder. Each test builds a
 * folder of dbf tables from Stay fixtures with ReportFolder, runs the check with a fixed clock and
 * a ScriptedOperator, then reads the error list it writes, a CP1251 text file named after the
 * check time, and what was shown or offered to the operator. good() gives a stay that passes every
 * check, so a test changes only the fields it wants flagged. The cases cover the full error list,
 * a clean folder, a missing table, a field missing part way, archiving through an external
 * archiver and the МЭС code per hospital type.
 */
#include "common/Config.h"
#include "fixtures/ReportFolder.h"
#include "joint/InogCheck.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbf/Dbf.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using fixtures::Stay;
using fixtures::Treatment;

namespace {

// An out-of-region stay of March 2014 that passes every check; ordered by its birth date.
Stay good(int id, const QString& family, int birthYear) {
  Stay s;
  s.id = id;
  s.family = family;
  s.name = "петр";
  s.father = "сергеевич";
  // 4501 differs from the 1137 used for local residents, which makes the stay out-of-region.
  s.polObl = "4501";
  s.dr = QDate(birthYear, 1, 1);
  // A МЭС code that fits type 1, the HospitalType of inputs().
  s.treatments = {Treatment{.kodMes = "3001001"}};
  s.set["F_STATUS"] = 1;
  s.set["F_OKSM"] = "643";
  // One representative with every field left at its default.
  s.parents = {{}};
  return s;
}

// Requires the trailing CRLF and drops it before splitting, so no empty last line is counted.
QStringList linesOf(const QString& path) {
  QString t = codepage::readCp1251File(path);
  EXPECT_TRUE(t.endsWith("\r\n"));
  t.chop(2);
  return t.split("\r\n");
}

// March 2014, hospital type 1, a padded name that the header shows trimmed, level "Г", and a fixed
// Now that also names the output file.
InogCheckInputs inputs(const QString& folder) {
  InogCheckInputs in;
  in.Folder = folder;
  in.MonthIndex = 2;
  in.YearText = "2014";
  in.HospitalType = 1;
  in.LpuName = "  Больница 1 ";
  in.LpuUrov = "Г";
  in.Now = QDateTime(QDate(2014, 4, 2), QTime(9, 5, 7));
  return in;
}

const QStringList kHeader = {"Проверка отчета по иногородним",
                             "ЛПУ: Больница 1",
                             "Отчет за период с 01.3.2014 по 31.3.2014",
                             "Дата проверки: 02.04.2014. Время проверки: 9:05:07.",
                             "",
                             "Обнаружены ошибки заполнения:",
                             ""};

// Writes a shell script and makes it executable by its owner so it can serve as the archiver.
void writeScript(const QString& path, const QByteArray& body) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(body);
  f.close();
  f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

}  // namespace

TEST(InogCheck, ErrorListOfAFixtureFolder) {
  Stay ok = good(1, "АНТОНОВ", 1950);

  Stay records = good(2, "БЕЛОВ", 1951);  // record checks: ranges, МЭС code of the type, levels
  records.treatments = {Treatment{.kodMes = "6000001",
                                  .set = {{"EXTREN", 2}, {"STAN_OBSL", 5}, {"MES_ACC3", "3001001"},
                                          {"ACCOMP3", "I20"}, {"ACCOMP_L3", 1}, {"INTENSIV", 2},
                                          {"VR_SPEC", QVariant()}, {"APPEND", 1}}},
                        Treatment{.kodMes = "6000000", .set = {{"VIDMTL", 1}, {"EXTREN", 7}, {"ISHOD_LECE", 3}}}};

  Stay child = good(3, "ВОРОНИН", 2014);  // 20 days old with a passport: allowed
  child.dr = QDate(2014, 2, 11);
  child.set["F_DOCS"] = 1;

  Stay young = good(4, "ГУСЕВ", 2014);  // 40 days old with a passport
  young.dr = QDate(2014, 1, 22);
  young.set["F_DOCS"] = 1;
  // Clearing F_OKSM leaves the citizenship empty.
  young.set["F_OKSM"] = QVariant();

  Stay stay = good(5, "ДЕНИСОВ", 1955);  // stay checks
  stay.pol = 3;
  stay.polis = "0";
  stay.resLecen = 2;
  stay.set["NUMBER"] = "123";
  stay.set["F_DOCS"] = 14;
  stay.set["D_NOMBER"] = "12";
  stay.set["F_STATUS"] = 4;
  stay.set["VPOLIS"] = 1;
  stay.set["DOKUMENT"] = 3;

  Stay parent = good(6, "ЕГОРОВ", 1956);  // only the first representative is tested
  // The second representative's empty family name is not reported; only the first is checked.
  parent.parents = {{{"NAME", QVariant()}, {"OBL", "4501"}}, {{"FAMILY", QVariant()}}};

  Stay local = good(7, "ЖУКОВ", 1957);
  // The local, February and day-care stays carry pol 5, but none of their errors may reach the
  // list.
  local.polObl = "1137";
  local.pol = 5;
  Stay february = good(8, "ЗАЙЦЕВ", 1958);
  february.inStac = QDate(2014, 2, 3);
  february.outStac = QDate(2014, 2, 20);
  february.pol = 5;
  Stay dayCare = good(9, "ИЛЬИН", 1959);
  dayCare.tipStac = 2;
  dayCare.pol = 5;

  fixtures::ReportFolder folder({ok, records, child, young, stay, parent, local, february, dayCare});
  ScriptedOperator op;
  Config config;
  config.ArchiverPath = "";
  // Returns the path of the written list; the name holds the check time 02.04.2014 09:05:07 as
  // ddMMyyyyhhmmss.
  const QString path = btChIngClick(inputs(folder.path()), config, op);
  EXPECT_EQ(QFileInfo(path).fileName(), "Инг_02042014090507.txt");

  QStringList expected = kHeader;
  const QString b = " - БЕЛОВ П.С. (№ ист.бол. И2)";
  const QString g = " - ГУСЕВ П.С. (№ ист.бол. И4)";
  const QString d = " - ДЕНИСОВ П.С. (№ ист.бол. И5)";
  // Blank lines separate the stays; the child of 20 days has nothing wrong and leaves a blank line
  // only.
  expected << ""
           << b + ": невозможное зн. поля \"Объём обследования\" "
           << b + ": невозможное зн. поля \"Экстренность\" "
           << b + ": Несоответствие кода МЭС типу стационара "
           << b + ": Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней"
           << b + ": Нет кода МЭС по реанимации"
           << b + ": У иногороднего больного не указана специальность врача"
           << b + ": Не указано кол-во дней совместного нахождения с ребенком одного из родителей"
           << ""
           << " - ЕГОРОВ П.С. (№ ист.бол. И6): В данных представителя не заполнено имя "
           << " - ЕГОРОВ П.С. (№ ист.бол. И6): Несовпадение области проживания представителя и ребенка"
           << ""
           << g + ": У иногороднего больного не указано гражданство"
           << g + ": У иногороднего больного до 14 лет не может быть паспорта."
           << ""
           << ""  // the child of 20 days
           << d + ": невозможное зн. поля \"Биологический пол пациента\" "
           << d + ": Отсутствует код страховой компании"
           << d + ": У иногороднего больного не указано место работы/учёбы "
           << d + ": Ошибка в заполнении документа(№14): 45 01 12"
           << d + ": Несоот.рез.леч.по стац.карте и посл.МТЛ. "
           << ""
           << "";
  // Stays come ordered by sex, then birth date, ...
  EXPECT_EQ(linesOf(path).join('\n').toStdString(), expected.join('\n').toStdString());
  // Errors were found, so the list is shown and offered for archiving without a message box, even
  // with no archiver set.
  EXPECT_EQ(op.acts, QStringList{path});
  EXPECT_EQ(op.rarOffered, QStringList{path});
  EXPECT_TRUE(op.messages.empty());
  EXPECT_EQ(op.progressTexts, QStringList{"Проверка иногородних"});
  EXPECT_FALSE(op.progressVisible);

  // Institutions of other levels: no test of the third accompanying diagnosis.
  ScriptedOperator op2;
  InogCheckInputs regional = inputs(folder.path());
  regional.LpuUrov = "К";
  // Moving Now on by a second gives the second list a new file name.
  regional.Now = regional.Now.addSecs(1);
  EXPECT_FALSE(linesOf(btChIngClick(regional, config, op2)).join('\n').contains("соп.заб."));
}

TEST(InogCheck, NothingToReportAndMissingTables) {
  // January of a folder without out-of-region stays.
  {
    Stay local = good(1, "АНТОНОВ", 1950);
    local.polObl = "1137";
    fixtures::ReportFolder folder({local});
    ScriptedOperator op;
    InogCheckInputs in = inputs(folder.path());
    // MonthIndex 0 gives January, so the period runs from 01.1 to 31.1.2014.
    in.MonthIndex = 0;
    const QStringList lines = linesOf(btChIngClick(in, Config{}, op));
    EXPECT_EQ(lines.value(2), "Отчет за период с 01.1.2014 по 31.1.2014");
    // Past the seven header lines a clean check leaves only a blank line and the no-errors line; a
    // box says so and no act is shown.
    EXPECT_EQ(lines.mid(7), QStringList({"", "Ошибок не обнаружено"}));
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, "Ошибок заполнения не обнаружено");
    EXPECT_EQ(op.messages[0].caption, "Проверка иногородних");
    EXPECT_EQ(op.messages[0].icon, MsgIcon::Information);
    EXPECT_TRUE(op.acts.isEmpty());
  }
  {
    fixtures::ReportOptions o;
    // Without parents.dbf the list holds the header and one line naming the missing file, and no
    // progress text is ever set.
    o.parents = false;
    fixtures::ReportFolder folder({good(1, "АНТОНОВ", 1950)}, o);
    ScriptedOperator op;
    const QString path = btChIngClick(inputs(folder.path()), Config{}, op);
    EXPECT_EQ(linesOf(path).join('\n').toStdString(),
              (kHeader + QStringList{" - не найден файл parents.dbf"}).join('\n').toStdString());
    EXPECT_EQ(op.acts, QStringList{path});
    EXPECT_TRUE(op.progressTexts.isEmpty());
  }
}

// A check that stops part way (mtl.dbf without VR_SPEC) leaves no half-written list, and its error
// names the file.
TEST(InogCheck, AStoppedCheckLeavesNoListAndNamesTheFile) {
  fixtures::ReportOptions o;
  o.without["mtl.dbf"] = QStringList{"VR_SPEC"};
  fixtures::ReportFolder folder({good(1, "АНТОНОВ", 1950)}, o);
  ScriptedOperator op;
  QString error;
  try {
    btChIngClick(inputs(folder.path()), Config{}, op);
  } catch (const dbf::Error& e) {
    error = e.message();
  }
  EXPECT_EQ(error, "Поле VR_SPEC не найдено в mtl.dbf.");
  // No "Инг_" file is left behind in the folder.
  EXPECT_EQ(QDir(folder.path()).entryList({"Инг_*"}, QDir::Files), QStringList());
  EXPECT_TRUE(op.acts.isEmpty());
}

TEST(InogCheck, ErrorListIsArchivedAndTheArchiveSaved) {
  Stay bad = good(1, "АНТОНОВ", 1950);
  // pol 0 gives the stay an error, so there is a list to archive.
  bad.pol = 0;
  fixtures::ReportFolder folder({bad});
  QTemporaryDir tools;
  const QString rar = tools.filePath("fake-rar");
  // The script accepts only "a -ep" as its first two arguments and writes "RAR:" plus the fifth
  // argument's content into the fourth; any other call exits 9.
  writeScript(rar.toUtf8(), "#!/bin/sh\n[ \"$1\" = a ] && [ \"$2\" = -ep ] || exit 9\n"
                            "{ printf 'RAR:'; cat \"$5\"; } > \"$4\"\n");
  Config config;
  config.ArchiverPath = rar;

  ScriptedOperator op;
  // The save dialog answers "sent", and the archive arrives as sent.rar.
  op.files = {tools.filePath("sent")};
  const QString path = btChIngClick(inputs(folder.path()), config, op);
  // The archive lies beside the list with ".rar" in place of ".txt".
  const QString archive = path.chopped(4) + ".rar";
  ASSERT_TRUE(QFile::exists(archive));
  QFile made(tools.filePath("sent.rar"));
  ASSERT_TRUE(made.open(QIODevice::ReadOnly));
  EXPECT_TRUE(made.readAll().startsWith("RAR:"));
  EXPECT_TRUE(op.messages.empty());
  EXPECT_EQ(op.rarOffered, QStringList{path});

  // An existing file is not replaced, and saying so; a cancelled dialog copies nothing.
  ScriptedOperator again;
  again.files = {tools.filePath("sent.rar")};
  InogCheckInputs later = inputs(folder.path());
  // Five seconds on, so a new list file is written.
  later.Now = later.Now.addSecs(5);
  btChIngClick(later, config, again);
  ASSERT_EQ(again.messages.size(), 1u);
  EXPECT_TRUE(again.messages[0].text.contains("уже существует"));

  // A failing archiver is reported; the list is still shown with the archive offered.
  writeScript(rar.toUtf8(), "#!/bin/sh\necho broken\nexit 3\n");
  ScriptedOperator failed;
  later.Now = later.Now.addSecs(5);
  const QString third = btChIngClick(later, config, failed);
  ASSERT_EQ(failed.messages.size(), 1u);
  EXPECT_TRUE(failed.messages[0].text.contains("кодом 3"));
  EXPECT_EQ(failed.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(failed.rarOffered, QStringList{third});
}

TEST(InogCheck, MesCodeAgainstTheHospitalType) {
  struct Case {
    int type;
    const char* code;
    bool fits;
  };
  // "80A" is not a number at all and must still be flagged.
  for (const Case& c : {Case{1, "6000000", true}, Case{1, "6000001", false}, Case{1, "2999999", false},
                        Case{3, "6000000", true}, Case{2, "7999999", true}, Case{4, "9000000", false},
                        Case{4, "80A", false}}) {
    SCOPED_TRACE(std::string(c.code) + " type " + std::to_string(c.type));
    Stay s = good(1, "АНТОНОВ", 1950);
    s.tipStac = c.type;
    s.treatments = {Treatment{.kodMes = c.code}};
    fixtures::ReportFolder folder({s});
    ScriptedOperator op;
    InogCheckInputs in = inputs(folder.path());
    // Stay type and input type agree, so the stay is inside the check.
    in.HospitalType = c.type;
    const QString list = linesOf(btChIngClick(in, Config{}, op)).join('\n');
    EXPECT_EQ(list.contains("Несоответствие кода МЭС типу стационара"), !c.fits);
    // A code that does not fit must name the patient.
    EXPECT_TRUE(list.contains("АНТОНОВ") || c.fits);
  }
}
