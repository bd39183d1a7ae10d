/*
 * Checks how the budget report run reacts to its input folder before any stay is loaded: missing
 * DBF tables or workbooks, DBF tables lacking needed columns, stays with no payment kind, doubled
 * ids and case histories, and a folder whose stays fall outside the chosen period. Each test
 * builds a report folder from fixture stays, starts the run through BudgetHarness (click for a
 * whole run, phaseRun to call PreChecks alone), and compares the act text line by line with
 * BudgetHeader plus an expected tail. ReportMode 0 (the harness default) is receiving and 1 is
 * forming. The tests also read the operator stub for message boxes, beeps and acts, and query the
 * database to see whether a reports row was written.
 */
#include "budget/BudgetSupport.h"
#include "common/Dates.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using fixtures::ReportFolder;
using fixtures::ReportOptions;
using fixtures::Stay;
using fixtures::writeReport;

namespace {

// Closing block written after a missing-file message in receiving mode: a blank line, the stop
// notice, a 65-character '=' rule and the signature line; forming mode writes only the message.
const QStringList kMissingFilesEnd = {
    "",
    "Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы.",
    "",
    QString(65, '='),
    "",
    "Подпись экономиста:",
};

// Two lines the duplicate checks write when they find neither doubled records nor stays with
// overlapping dates for the chosen hospital type.
const QStringList kNoDuplicates = {
    "Двойных записей в базе не обнаружено.",
    "В базе не обнаружено случаев госпитализации с перекрытием сроков по выбранному типу стационара.",
};

}  // namespace

// Runs the same folder in both modes; only the closing block differs, while the act file name, the
// single beep and the empty reports table hold in each mode.
TEST(BudgetIntake, MissingLeaveTableEndsTheRunAfterTheHeader) {
  for (const int mode : {0, 1}) {
    BudgetHarness t;
    t.h.in.ReportMode = mode;
    ReportOptions o = BudgetOptions();
    o.otpusk = false;
    ReportFolder folder({BudgetStay()}, o);
    t.click(folder.path());
    QStringList expected = BudgetHeader();
    expected << "Отсутствует файл otpusk.dbf.";
    // QStringList's << appends every line of kMissingFilesEnd, not the list as one entry.
    if (mode == 0) expected << kMissingFilesEnd;
    ExpectLines(t.actLines(), expected);
    // The act file is created inside the report folder itself, under a name that starts with the
    // hospital-type prefix (КрБ here).
    EXPECT_EQ(t.h.ctx().st.ActFilePath, QDir(folder.path()).filePath("КрБ0302_0905.txt"));
    EXPECT_EQ(t.h.op.acts.size(), 1);
    EXPECT_EQ(t.h.op.beeps, 1);
    EXPECT_EQ(t.scalar("select count(*) from reports").toInt(), 0);
  }
}

TEST(BudgetIntake, ServicesTableIsRequiredOnlyOfInstitution25) {
  // The services table is left out of both folders; only institution 25 is stopped by that.
  ReportOptions o = BudgetOptions();
  o.mtlusl = false;
  {
    BudgetHarness t;
    t.h.in.LpuId = 25;
    t.h.in.ReportMode = 1;
    t.h.in.HospitalType = 2;
    ReportFolder folder({BudgetStay()}, o);
    t.click(folder.path());
    QStringList expected = BudgetHeader();
    // Index 5 of BudgetHeader is the hospital-type line, so hospital type 2 changes only that
    // line; the act file prefix changes to ДнПолБ as well.
    expected[5] = "Тип стационара: дневной при поликлинике.";
    // Unlike the otpusk.dbf line, this message ends without a period; ExpectLines compares exact
    // text.
    expected << "Отсутствует файл mtlusl.dbf";
    ExpectLines(t.actLines(), expected);
    EXPECT_TRUE(t.h.ctx().st.ActFilePath.endsWith("ДнПолБ0302_0905.txt"));
  }
  {
    // Default institution: the missing services table is ignored and the run goes on to register a
    // reports row with oplat=2.
    BudgetHarness t;
    t.h.in.ReportMode = 1;
    ReportFolder folder({BudgetStay()}, o);
    t.click(folder.path());
    EXPECT_FALSE(t.h.actText().contains("mtlusl"));
    EXPECT_EQ(t.scalar("select count(*) from reports where oplat=2").toInt(), 1);
  }
}

TEST(BudgetIntake, StructureOfTheRecordTableDecides) {
  struct Case {
    QStringList without;
    int mode;
    QStringList tail;
  };
  const QStringList reanim = {"",
                              "Дальнейший прием отчета не возможен, в связи с тем, что не верная",
                              "структура файла mtl.dbf(нет поля REANIM).",
                              "",
                              QString(65, '='),
                              "",
                              "Подпись экономиста:"};
  const QStringList oplat = {"",
                             "Формирование и прием отчета не возможен, в связи с тем, что не верная",
                             "структура файла mtl.dbf(нет поля OPLAT или OTDELENIE).",
                             "",
                             QString(65, '='),
                             "",
                             "Подпись экономиста:"};
  // Dropping REANIM and OPLAT stops a receiving run with the REANIM notice, while a forming run
  // writes nothing past the header; a missing OTDELENIE stops both modes with the OPLAT/OTDELENIE
  // notice.
  const Case cases[] = {
      {{"REANIM", "OPLAT"}, 0, reanim}, {{"REANIM", "OPLAT"}, 1, {}},
      {{"OTDELENIE"}, 0, oplat},        {{"OTDELENIE"}, 1, oplat},
  };
  for (const Case& c : cases) {
    BudgetHarness t;
    t.h.in.ReportMode = c.mode;
    ReportOptions o = BudgetOptions();
    o.without["mtl.dbf"] = c.without;
    ReportFolder folder({BudgetStay()}, o);
    // Receiving needs the register workbook, so writing one lets the run reach the structure check
    // instead of ending at the missing-register message.
    if (c.mode == 0) WriteRegister(folder.path(), 1, {});
    t.click(folder.path());
    ExpectLines(t.actLines(), BudgetHeader() + c.tail);
  }
}

TEST(BudgetIntake, StaysWithoutPaymentKindAreListed) {
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  Stay bad = BudgetStay();
  bad.family = "ПЕТРОВ";
  bad.name = "ПЁТР";
  bad.father = "";
  // A null OPLAT on the second stay's only record is what puts it in the list; the first stay
  // stays valid and is not listed.
  bad.treatments[0].set["OPLAT"] = QVariant();
  ReportFolder folder({BudgetStay(), bad}, BudgetOptions());
  t.click(folder.path());
  QStringList expected = BudgetHeader();
  // Table rule of 75 dashes; the header and rows are right-aligned in widths 15, 20, 15 and 20
  // between '|' bars, and the empty patronymic prints as 20 spaces.
  const QString rule(75, '-');
  expected << ""
           << "Формирование и прием отчета не возможен, в связи с тем, что"
           << "не у всех больных заполнен вид оплаты в mtl.dbf."
           << "" << rule << "|       Ист.бол.|             Фамилия|            Имя|            Отчество|" << rule
           << "|           И2/2|              ПЕТРОВ|           ПЁТР|                    |" << rule << ""
           << "Подпись экономиста:";
  ExpectLines(t.actLines(), expected);
}

TEST(BudgetIntake, MissingRegisterEndsTheRunOnlyWhenEveryStayHasAPaymentKind) {
  BudgetHarness t;  // receiving, no workbooks
  // Default harness mode is receiving, and every stay has a payment kind, so the missing register
  // workbook is what ends the run.
  ReportFolder folder({BudgetStay()}, BudgetOptions());
  t.click(folder.path());
  ExpectLines(t.actLines(), BudgetHeader() + QStringList{"Отсутствует файл sreestr1.xlsx или sreestr1.xls"} + kMissingFilesEnd);
}

TEST(BudgetIntake, DoubledIdsAndCaseHistoriesAreReportedAndTheRunGoesOn) {
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  Stay a = BudgetStay();
  a.id = 7;
  a.nomib = "101";
  Stay b = BudgetStay();
  b.id = 7;
  b.nomib = "101";
  b.family = "СИДОРОВ";
  ReportFolder folder({a, b}, BudgetOptions());
  // phaseRun gives direct access to the phases, so PreChecks can be checked alone without loading
  // or pricing.
  auto run = t.phaseRun(folder.path());
  ASSERT_EQ(run->PreChecks(), budget::PreCheck::Go);
  // The act is closed before reading it so that all written lines are in the file.
  run->act.close();
  QStringList expected = BudgetHeader();
  // The run goes on (PreChecks returns Go) but marks the report as unacceptable; the case-history
  // line joins nomib and id, so 101 and 7 give "101/7".
  expected << "В Н И М А Н И Е !"
           << "Обнаружены двойные ID."
           << "Прием отчета Н Е В О З М О Ж Е Н даже если ошибки будут не найдены и суммы предоставленные ЛПУ и "
              "посчитанные в МИАЦ сойдутся."
           << "Для устранения ошибки ЛПУ должно обратиться по тел. (4932) 41-00-00, отдел обработки реестров"
           << "В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. Прием отчета будет Н Е В О З "
              "М О Ж Е Н."
           << "Номера историй болезни: 101/7." << kNoDuplicates;
  ExpectLines(t.actLines(), expected);
  EXPECT_FALSE(run->b.BudgetReportAcceptable);
}

TEST(BudgetIntake, NoStayOfThePeriodShowsTheQuestionBoxAndEnds) {
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  Stay s = BudgetStay();
  // Discharged in the month after the chosen period, so no stay belongs to it.
  s.outStac = QDate(2014, 4, 2);
  s.inStac = QDate(2014, 3, 28);
  QTemporaryDir root;
  // The folder path ends in year, month_year and institution parts, which is where the message
  // takes the report folder's month 04.2014 from.
  const QString folder = root.path() + "/2014/04_2014/OKB";
  ASSERT_TRUE(QDir().mkpath(folder));
  writeReport(folder, {s}, BudgetOptions());
  t.click(folder);
  ExpectLines(t.actLines(), BudgetHeader() + kNoDuplicates +
                                QStringList{"В базе не найден ни один больной, относящийся к выбранному периоду."});
  // One question box, one act and no reports row: the run ends after the duplicate checks.
  ASSERT_EQ(t.h.op.messages.size(), 1u);
  // The message names the period chosen and the month of the report folder.
  const RunState& st = t.h.ctx().st;
  EXPECT_EQ(t.h.op.messages[0].text, "Не найден ни одной больной относящийся к выбранному периоду с " +
                                         DateText(st.PeriodBeg) + " по " + DateText(st.PeriodEnd) +
                                         ". Папка отчета относится к месяцу 04.2014. Проверьте выбранные месяц и "
                                         "год отчета и папку отчета.");
  EXPECT_EQ(t.h.op.messages[0].caption, "Vornak.exe");
  EXPECT_EQ(t.h.op.messages[0].icon, MsgIcon::Question);
  EXPECT_EQ(t.h.op.acts.size(), 1);
  EXPECT_EQ(t.scalar("select count(*) from reports").toInt(), 0);
}

TEST(BudgetIntake, ReportWithoutBudgetRecordsIsLoadedOnlyWhenTheOperatorSaysYes) {
  Stay s = BudgetStay();
  // The only record is paid under kind 1, so no stay carries the budget payment kind.
  s.treatments[0].oplat = 1;
  ReportFolder folder({s}, BudgetOptions());
  {
    BudgetHarness t;
    t.h.in.ReportMode = 1;
    // The operator stub answers Yes to the first question, so loading goes ahead and a second,
    // informational message confirms it.
    t.h.op.answers = {MsgAnswer::Yes};
    t.click(folder.path());
    ASSERT_EQ(t.h.op.messages.size(), 2u);
    EXPECT_EQ(t.h.op.messages[0].text,
              "Не найден ни одной больной с формой оплаты бюджет.\n\rВсе равно загрузить данные в базу?");
    EXPECT_EQ(t.h.op.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(t.h.op.messages[1].text, "Все записи были успешно загружены.");
    EXPECT_EQ(t.h.op.messages[1].icon, MsgIcon::Information);
    EXPECT_TRUE(t.h.op.acts.isEmpty());
    EXPECT_EQ(t.h.op.beeps, 0);
    // The one stay is loaded and its record gets 9 days; no act is written and no beep sounds.
    EXPECT_EQ(t.scalar("select count(*) from stacion").toInt(), 1);
    // the recount gave the record its days and the stay its total
    EXPECT_EQ(t.scalar("select kd from mtl").toInt(), 9);
    EXPECT_EQ(t.scalar("select kdmtl from stacion").toInt(), 9);
  }
  {
    BudgetHarness t;
    t.h.in.ReportMode = 1;
    // Answering No ends the run without a reports row and writes an act saying no patient of the
    // period was found.
    t.h.op.answers = {MsgAnswer::No};
    t.click(folder.path());
    EXPECT_EQ(t.scalar("select count(*) from reports").toInt(), 0);
    EXPECT_EQ(t.h.op.acts.size(), 1);
    EXPECT_TRUE(t.h.actText().contains("В базе не найден ни один больной, относящийся к выбранному периоду."));
  }
}

TEST(BudgetIntake, InvoiceRow17MustCarryTheTotal) {
  struct Case {
    QString label, days, sum;
    bool ok;
  } cases[] = {
      {"  всего:", "9", "1234.5", true},
      {"Итого", "9", "1234.5", false},
      {"ВСЕГО", "", "1234.5", false},
      {"ВСЕГО", "9", "", false},
  };
  // Each case writes a register and an invoice; only a row labelled with "всего" in any case and
  // surrounding text, with both days and sum filled, passes.
  for (const Case& c : cases) {
    BudgetHarness t;
    ReportFolder folder({BudgetStay()}, BudgetOptions());
    WriteRegister(folder.path(), 1, {});
    WriteInvoice(folder.path(), 1, c.label, c.days, c.sum);
    auto run = t.phaseRun(folder.path());
    const auto result = run->PreChecks();
    if (c.ok) {
      EXPECT_EQ(result, budget::PreCheck::Go);
      // Money keeps four decimal places, so 1234.5 is raw 12345000.
      EXPECT_EQ(run->b.InvoiceSum, Money::fromRaw(12345000));
      EXPECT_EQ(run->b.InvoiceBedDays, 9);
      run->act.close();
      // After a valid invoice the next check in order is the profiles workbook, whose absence is
      // the last line written.
      EXPECT_EQ(t.actLines().last().toStdString(), "Отсутствует файл profils1.xlsx или profils1.xls");
    } else {
      EXPECT_EQ(result, budget::PreCheck::Ended);
      EXPECT_EQ(t.actLines().last().toStdString(), "Неверный формат файла счет-фактуры! Дальнейший прием невозможен.");
    }
  }
}
