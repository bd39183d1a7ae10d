/*
 * Drives whole budget runs through BudgetHarness: a ReportFolder is built from fixture stays,
 * t.click runs the reception on its path, and each test then checks the act lines, what the
 * harness operator recorded (acts shown, beeps, messages, progress texts), the files written and
 * the database rows. Forming runs (ReportMode 1) are expected to move their act and registers into
 * a "Бюджет" subfolder, while an accepting run leaves its act in the report folder and makes no
 * subfolder. The failure tests expect a failed or killed run to leave no report or stay rows, and
 * later runs in the same minute to name their acts with numbered suffixes instead of overwriting.
 */
#include "budget/BudgetSupport.h"

#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using fixtures::ReportFolder;

namespace {

// The five lines an error-free run writes after the header; tests expect BudgetHeader() + kClean
// followed by the tail of their own case.
const QStringList kClean = {
    "Двойных записей в базе не обнаружено.",
    "В базе не обнаружено случаев госпитализации с перекрытием сроков по выбранному типу стационара.",
    "Ошибки, по которым прием реестра пролеченных больных не возможен не обнаружены.",
    "Ошибки, которые не влияют на прием реестра пролеченных больных не обнаружены.",
    "Ошибки, допущенные при формировании базы пролеченных больных по программе \"Кельмар\" не обнаружены.",
};

// The same line is set as the application's ReportVersionLine and written into the institution's
// register, so both name one program version.
const QString kVersion = "Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017";

}  // namespace

// A forming run with two stays (ИВАНОВ and ПЕТРОВ); the expected totals of 27000.00 and 18
// bed-days are those of two stays at 13500 and 9 days each.
TEST(BudgetRun, FormingRunFromButtonToArchive) {
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  t.h.app.ExcelTemplateDir = VORNAK_TEMPLATES_DIR;  // the program's own templates
  fixtures::Stay two = BudgetStay();
  two.family = "ПЕТРОВ";
  two.treatments = {BudgetRecord(), BudgetRecord()};
  // ПЕТРОВ's two records meet on 8 March, so the stay has two record blocks in the register while
  // the totals are still expected at 18 days.
  two.treatments[0].end = QDate(2014, 3, 8);
  two.treatments[1].start = QDate(2014, 3, 8);
  ReportFolder folder({BudgetStay(), two}, BudgetOptions());
  t.click(folder.path());

  const QString sub = QDir(folder.path()).filePath("Бюджет");
  // After the run the state's act path points into the subfolder, but the act shown to the
  // operator is recorded at the report folder's path.
  EXPECT_EQ(QDir::cleanPath(t.h.ctx().st.ActFilePath), QDir::cleanPath(sub + "/КрБ0302_0905.txt"));
  ExpectLines(t.actLines(), BudgetHeader() + kClean +
                                QStringList{"", "      Сумма по расчетам: 27000.00", "  В т.ч. по инт.терапии: 0.00",
                                            " Койко-дней по расчетам: 18", "  В т.ч. по инт.терапии: 0", ""});
  ASSERT_EQ(t.h.op.acts.size(), 1);
  EXPECT_EQ(QDir::cleanPath(t.h.op.acts[0]), QDir::cleanPath(QDir(folder.path()).filePath("КрБ0302_0905.txt")));
  EXPECT_EQ(t.h.op.beeps, 1);
  // Each register must exist only in the subfolder: it is moved there, not copied.
  for (const char* name : {"Sfakt1.xlsx", "Profils1.xlsx", "Sreestr1.xlsx"}) {
    EXPECT_TRUE(QFile::exists(sub + "/" + name)) << name;
    EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath(name))) << name;
  }
  auto reestr = workbook::openBook(sub + "/Sreestr1.xlsx");
  // Record blocks take six rows: ИВАНОВ's at 8, ПЕТРОВ's two at 14 and 20, so his subtotal falls
  // at 26.
  EXPECT_EQ(reestr->activeSheet().text(8, 3), "ИВАНОВ И.И.");
  EXPECT_EQ(reestr->activeSheet().text(14, 3), "ПЕТРОВ И.И.");
  EXPECT_EQ(reestr->activeSheet().text(26, 2), "ИТОГО");
  // mtl.dbf, unlike the registers, is expected in both folders.
  EXPECT_TRUE(QFile::exists(sub + "/mtl.dbf"));
  EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath("mtl.dbf")));
  // everything the run wrote is committed
  EXPECT_DOUBLE_EQ(t.scalar("select sum_dbf from reports").toDouble(), 27000.0);
  EXPECT_EQ(t.scalar("select sum(kdmtl) from stacion").toInt(), 18);
  EXPECT_TRUE(t.scalar("select file_osh from reports").toString().contains("Бюджет"));
  // The whole order of progress steps is checked; the bed-day recount comes after the three
  // registers.
  EXPECT_EQ(t.h.op.progressTexts,
            QStringList({"Загрузка данных...", "Проверка ошибок...", "Проверка допустимых ошибок...",
                         "Расчет стоимости лечения...", "Формирование сводного реестра...",
                         "Формирование реестра профилей коек...", "Формирование реестра пролеченных больных...",
                         "Расчет кол-ва койко-дней..."}));
  EXPECT_FALSE(t.h.op.progressVisible);  // the recount's window is closed with the run
}

// An accepting run (ReportMode left at its default) whose invoice and register both give 13500 and
// 9 days, so every difference in the act must be 0.
TEST(BudgetRun, AcceptedReportThatAgreesWithTheInstitution) {
  BudgetHarness t;
  t.h.app.ReportVersionLine = kVersion;
  ReportFolder folder({BudgetStay()}, BudgetOptions());
  WriteInvoice(folder.path(), 1, "Всего", "9", "13500");
  WriteRegister(folder.path(), 1, {{"И1", "ИВАНОВ И.И.", "17.05.1980", "13500"}}, kVersion);
  // An empty profils1.xls is put in the report folder before the run.
  QFile profils(QDir(folder.path()).filePath("profils1.xls"));
  ASSERT_TRUE(profils.open(QIODevice::WriteOnly));
  profils.close();
  t.click(folder.path());
  // The plan table is refused because the fixture database holds zero plan indicators, which the
  // act lists one by one.
  ExpectLines(t.actLines(),
              BudgetHeader() + kClean +
                  QStringList{"Всего по некорректным данным : 0",
                              "Обнаружена разница в сумме по ошибкам и в расчитанной сумме: 0",
                              "",
                              "         Сумма по счету: 13500.00",
                              "      Сумма по расчетам: 13500.00",
                              "  В т.ч. по инт.терапии: 0.00",
                              "       Разница в суммах: 0.00",
                              "    Койко-дней по счету: 9",
                              " Койко-дней по расчетам: 9",
                              "  В т.ч. по инт.терапии: 0",
                              "   Разница в койко-днях: 0",
                              "",
                              "Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись.",
                              "Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ сошлось.",
                              "",
                              "Исполнение МЗ и сметы за март 2014 (местное и иногороднее население).",
                              QString(80, '-'),
                              "|    Показатели    |     МЗ    | Смета(ОМС)|Предъявлено|  %исп.МЗ  | %исп.сметы|",
                              QString(80, '-'),
                              "Количество к\\д по МЗ равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (по "
                              "профилям)\" ).",
                              "Количество к\\д по Смете равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели "
                              "(общие)\" ).",
                              "Затраты (т.руб.) по МЗ равны 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели "
                              "(общие)\" ).",
                              "Затраты (т.руб.) по Смете равны 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели "
                              "(общие)\" ).",
                              "В связи с этим формирование таблицы невозможно.",
                              "Подпись экономиста:"});
  EXPECT_DOUBLE_EQ(t.scalar("select sum_sf from reports").toDouble(), 13500.0);
  // Accepting keeps the act in the report folder and creates no "Бюджет" subfolder.
  EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath("КрБ0302_0905.txt")));  // accepting: no archive
  EXPECT_FALSE(QDir(QDir(folder.path()).filePath("Бюджет")).exists());
  EXPECT_EQ(t.h.op.progressTexts.last(), "Расчет кол-ва койко-дней...");
  EXPECT_FALSE(t.h.op.progressVisible);
}

// A load error must roll back everything: no report or stay rows, the error named in the act and
// shown with the Error icon.
TEST(BudgetRun, UnexpectedErrorRollsBackAndSaysSoInTheAct) {
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  fixtures::Stay s = BudgetStay();
  // A non-numeric KOD_MES makes the load fail.
  s.treatments[0].set["KOD_MES"] = "A5351";  // not a number: the load stops
  ReportFolder folder({s}, BudgetOptions());
  t.click(folder.path());
  const QStringList lines = t.actLines();
  ASSERT_GE(lines.size(), 3);
  // The error line is expected second to last, not last, in the act.
  EXPECT_TRUE(lines[lines.size() - 2].startsWith("Прием прерван из-за ошибки: ")) << lines[lines.size() - 2].toStdString();
  EXPECT_EQ(t.scalar("select count(*) from reports").toInt(), 0);
  EXPECT_EQ(t.scalar("select count(*) from stacion").toInt(), 0);
  ASSERT_FALSE(t.h.op.messages.empty());
  EXPECT_EQ(t.h.op.messages.back().icon, MsgIcon::Error);
}

// Each case is a level and group pair for which no budget tariff exists; the run must stop at
// pricing.
TEST(BudgetRun, InstitutionWithoutBudgetTariffStopsAtThePricing) {
  struct Case {
    const char* urov;
    const char* gs;
  } cases[] = {{"X", "g"}, {"К", "G"}};
  for (const Case& c : cases) {
    BudgetHarness t;
    t.h.in.ReportMode = 1;
    // Updating the institution row with the case's pair makes the lookup fail; the expected text
    // quotes both values verbatim.
    t.exec(QString("update lpu set urov='%1', gs='%2' where id=1").arg(c.urov, c.gs));
    ReportFolder folder({BudgetStay()}, BudgetOptions());
    t.click(folder.path());
    const QString why = QString("Для ЛПУ не определен бюджетный тариф: уровень \"%1\", группа \"%2\".").arg(c.urov, c.gs);
    const QStringList lines = t.actLines();
    EXPECT_TRUE(lines.contains("Прием прерван из-за ошибки: " + why));
    ASSERT_FALSE(t.h.op.messages.empty());
    EXPECT_EQ(t.h.op.messages.back().text, why);
    EXPECT_EQ(t.h.op.messages.back().icon, MsgIcon::Error);
    EXPECT_FALSE(t.h.op.progressVisible);
    // nothing priced and nothing kept
    EXPECT_EQ(t.scalar("select count(*) from reports").toInt(), 0);
    // An empty mtl shows that no priced rows survive the failure.
    EXPECT_EQ(t.scalar("select count(*) from mtl").toInt(), 0);
  }
}

// A forming run that fails after the load's commit removes its report; the runs after it in the
// same minute keep every earlier act, in the report folder and in the archive folder alike.
TEST(BudgetRun, FailedRunRemovesItsReportAndNoActIsOverwritten) {
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  t.h.app.ExcelTemplateDir = VORNAK_TEMPLATES_DIR;
  ReportFolder folder({BudgetStay()}, BudgetOptions());
  // Throwing from the progress callback when pricing starts makes the run fail after the load has
  // committed its rows.
  t.h.op.onProgress = [](const QString& text, int) {
    if (text == "Расчет стоимости лечения...") throw RunError("сбой");
  };
  t.click(folder.path());
  t.h.op.onProgress = nullptr;
  EXPECT_EQ(t.scalar("select count(*) from reports").toInt(), 0);
  EXPECT_EQ(t.scalar("select count(*) from stacion").toInt(), 0);
  const QString failed = QDir(folder.path()).filePath("КрБ0302_0905.txt");
  EXPECT_EQ(QDir::cleanPath(t.h.ctx().st.ActFilePath), QDir::cleanPath(failed));
  const QStringList failedLines = t.actLines();
  ASSERT_GE(failedLines.size(), 3);
  // The failed act ends with the error, the removal of the report with its count of stays, and the
  // rollback notice, in that order.
  EXPECT_EQ(failedLines.mid(failedLines.size() - 3),
            (QStringList{"Прием прерван из-за ошибки: сбой",
                         "Сохраненные до ошибки данные этого приема удалены из базы данных (отчет № " +
                             QString::number(t.h.ctx().st.CurRepn) + " вместе со случаями, всего случаев: 1).",
                         "Изменения этого приема в базе данных отменены."}));

  // Two more runs in the same minute must not reuse the act name: they get the suffixes _1 and _2
  // in the archive subfolder.
  const QString sub = QDir(folder.path()).filePath("Бюджет");
  for (const char* name : {"КрБ0302_0905_1.txt", "КрБ0302_0905_2.txt"}) {
    t.click(folder.path());
    EXPECT_EQ(QDir::cleanPath(t.h.ctx().st.ActFilePath), QDir::cleanPath(sub + "/" + name));
    EXPECT_TRUE(t.actLines().contains("      Сумма по расчетам: 13500.00")) << name;
  }
  EXPECT_EQ(t.scalar("select count(*) from reports").toInt(), 2);
  EXPECT_EQ(QDir(sub).entryList({"*.txt"}), (QStringList{"КрБ0302_0905_1.txt", "КрБ0302_0905_2.txt"}));
  // Pointing the state back at the failed act shows it was left unchanged by the later runs.
  t.h.ctx().st.ActFilePath = failed;
  EXPECT_EQ(t.actLines(), failedLines);
  // No temp folder may remain in the report folder after the runs.
  EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath("temp")));
}

// A budget run is marked as a reception run is: no mark is left after it, and the report of a
// budget run killed before its end (its mark's connection gone) is removed by the next budget run
// of the institution and period, whose act says so and how many stays went with it.
TEST(BudgetRun, AKilledRunIsUndoneByTheNextRun) {
  // The first run completes normally and must clear its own run mark and the mark's report links.
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  t.h.app.ExcelTemplateDir = VORNAK_TEMPLATES_DIR;
  ReportFolder folder({BudgetStay()}, BudgetOptions());
  t.click(folder.path());
  ASSERT_EQ(t.scalar("select count(*) from reports").toInt(), 1);
  EXPECT_EQ(t.scalar("select count(*) from run_marks").toInt(), 0);
  EXPECT_EQ(t.scalar("select count(*) from run_mark_reports").toInt(), 0);

  // That run, as if killed: its mark, with a connection that is gone.
  const int killedRepn = t.scalar("select repn from reports").toInt();
  // Mark 5 and its report link are inserted by hand for the finished report, with a start time the
  // next run's act is expected to quote.
  t.exec("insert into run_marks (id, lpu, date_beg, attachment_id, user_name, desk, started) "
         "select 5, lpu, date_beg, 999999999, current_user, 'desk', timestamp '2017-02-03 09:00:00' from reports");
  t.exec("insert into run_mark_reports (mark_id, repn) select 5, repn from reports");
  // Messages are cleared so that only the second run's messages are checked for errors.
  t.h.op.messages.clear();
  t.click(folder.path());
  for (const auto& m : t.h.op.messages) EXPECT_NE(m.icon, MsgIcon::Error) << m.text.toStdString();
  EXPECT_EQ(t.scalar("select count(*) from reports").toInt(), 1);
  // The surviving report is the new run's: the killed run's report and its one stay were removed.
  EXPECT_NE(t.scalar("select repn from reports").toInt(), killedRepn);
  EXPECT_EQ(t.scalar("select count(*) from stacion").toInt(), 1);
  EXPECT_EQ(t.scalar("select count(*) from run_marks").toInt(), 0);
  EXPECT_EQ(t.scalar("select count(*) from run_mark_reports").toInt(), 0);
  const QStringList lines = t.actLines();
  EXPECT_TRUE(lines.contains(
      "Прием этого ЛПУ за этот период, начатый 03.02.2017 09:00:00 на рабочем месте desk, не был завершен."))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("Сохраненные им данные удалены из базы данных (отчет № " + QString::number(killedRepn) +
                             " вместе со случаями, всего случаев: 1)."))
      << lines.join('\n').toStdString();
}
