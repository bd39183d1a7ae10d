/*
 * Checks a report folder before it is loaded, writing each finding to the act and calling EndRun
 * when a check has to stop the run. PreChecks calls the steps in a fixed order and turns their
 * results into a PreCheck value: a step that ended the run gives Ended, and the operator's refusal
 * to load without budget records gives Declined. Some steps only set flags in b, such as
 * RequiredFilesMissing, which a later step then acts on. Doubled ids, doubled case histories,
 * duplicate stays and overlapping stays are reported but do not stop the run. The dbf queries go
 * through bc, most of them with the period parameters of the run.
 */
#include "budget/BudgetPreChecks.h"
#include "budget/BudgetDays.h"
#include "budget/BudgetDuplicates.h"

#include "common/Operator.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "platform/fs/Fs.h"
#include "reception/Registration.h"

#include <cmath>

using namespace budget;

namespace {

// The pre-checks of the report folder, in their order.
class PreCheckSteps : BudgetPhase {
 public:
  using BudgetPhase::BudgetPhase;
  PreCheck PreChecks();

 private:
  void EndForMissingFiles();
  void FindLicenceDuplicates();
  bool RequiredTablesMissing();
  void ReadRegisterVersion();
  bool RecordTableStructureWrong();
  bool StaysWithoutPaymentKind();
  void ReportDoubledIds();
  void ReportDoubledCaseHistories();
  bool NoStayOfThePeriod();
  bool BudgetRecordsOrConsent();
  bool InstitutionWorkbooksWrong();
};

}  // namespace

PreCheck PreCheckSteps::PreChecks() {
  FindLicenceDuplicates();
  // The ending-licences warning is written only when no doubled licence was found.
  if (!ctx.st.LicenceDuplicatesFound) WarnEndingLicencesBudget(bc);
  if (RequiredTablesMissing()) return PreCheck::Ended;
  // The register is read only when accepting. A missing register just sets RequiredFilesMissing,
  // so the two mtl.dbf checks still run before the check below ends the run.
  if (ctx.in.Accepting()) ReadRegisterVersion();
  if (RecordTableStructureWrong()) return PreCheck::Ended;
  if (StaysWithoutPaymentKind()) return PreCheck::Ended;
  if (b.RequiredFilesMissing) {
    EndForMissingFiles();
    return PreCheck::Ended;
  }
  ReportDoubledIds();
  ReportDoubledCaseHistories();
  ReportDuplicateStaysBudget(bc);
  ReportOverlappingStaysBudget(bc);
  if (NoStayOfThePeriod()) return PreCheck::Ended;
  // Declined is returned without EndRun being called here.
  if (!BudgetRecordsOrConsent()) return PreCheck::Declined;
  if (ctx.in.Accepting() && InstitutionWorkbooksWrong()) return PreCheck::Ended;
  return PreCheck::Go;
}

void PreCheckSteps::EndForMissingFiles() {
  ctx.op.restoreMainWindow();
  if (ctx.in.Accepting()) WriteMissingFilesEnd(bc);
  EndRun(bc, false);
}

// A profile with doubled budget licences suppresses the warning of ending licences.
void PreCheckSteps::FindLicenceDuplicates() {
  // Groups the PASS_LPU rows with MZ 2 or 3 for this institution and N by profile name and UR_B,
  // keeping only the groups that have more than one row.
  Statement q(ctx.db, QStringLiteral(
      "SELECT P.Name, PL.UR_B, COUNT(P.name) as CN "
      "from PASS_LPU pl join PROFIL p on pl.PROF_CODE=p.TIP_PROF "
      "where (pl.MZ in (2,3)) and (pl.LPU_CODE=:lpu) and (pl.TIP_STAC=:ts) "
      "group by P.Name, PL.UR_B having (COUNT(P.name)>1)"));
  q.bind(QStringLiteral(":lpu"), ctx.in.LpuId);
  q.bind(QStringLiteral(":ts"), N);
  q.exec();
  // next() is true as soon as one such group exists, so a single doubled profile is enough to set
  // the flag.
  ctx.st.LicenceDuplicatesFound = q.next();
  q.finish();
}

bool PreCheckSteps::RequiredTablesMissing() {
  const QString folder = ctx.in.ReportFolder;
  b.RequiredFilesMissing = false;
  // Every file is checked rather than stopping at the first missing one, so the act lists all of
  // them.
  for (const char* name : {"mtl.dbf", "stacion.dbf", "operat.dbf", "otpusk.dbf"}) {
    if (fs::findInFolder(folder, QString::fromLatin1(name)).isEmpty()) {
      act.line(QStringLiteral("Отсутствует файл ") + QString::fromLatin1(name) + QStringLiteral("."));
      b.RequiredFilesMissing = true;
    }
  }
  // Institution id 25 also needs mtlusl.dbf.
  if (ctx.in.LpuId == 25 && fs::findInFolder(folder, QStringLiteral("mtlusl.dbf")).isEmpty()) {
    act.line(QStringLiteral("Отсутствует файл mtlusl.dbf"));
    b.RequiredFilesMissing = true;
  }
  // The run is ended here, and PreChecks only returns Ended after this.
  if (b.RequiredFilesMissing) EndForMissingFiles();
  return b.RequiredFilesMissing;
}

// The version line of the institution's register; a missing register is noted for later.
void PreCheckSteps::ReadRegisterVersion() {
  const QString name = QStringLiteral("sreestr%1.xls").arg(N);
  if (workbook::findWorkbook(ctx.in.ReportFolder, name).isEmpty()) {
    act.line(QStringLiteral("Отсутствует файл ") + workbook::workbookNamesLookedFor(name));
    b.RequiredFilesMissing = true;
    return;
  }
  const workbook::SheetReader* sheet = bc.RegisterSheet();
  // Only a row between 1 and 9999 is accepted. Any other result leaves ProducerVersionText as it
  // was.
  const int row = sheet->findInColumn(2, QStringLiteral("Версия"), 7);
  if (row > 0 && row <= 9999) ctx.st.ProducerVersionText = sheet->text(row, 2);
}

bool PreCheckSteps::RecordTableStructureWrong() {
  const QStringList cols = ctx.reportSql().columns(QStringLiteral("mtl.dbf"));
  // Column names are compared without regard to case. A file that lacks either OPLAT or OTDELENIE
  // counts as one fault.
  b.MtlReanimMissing = !cols.contains(QStringLiteral("REANIM"), Qt::CaseInsensitive);
  b.MtlOplatOtdelMissing = !cols.contains(QStringLiteral("OPLAT"), Qt::CaseInsensitive) ||
                           !cols.contains(QStringLiteral("OTDELENIE"), Qt::CaseInsensitive);
  if (!b.MtlReanimMissing && !b.MtlOplatOtdelMissing) return false;
  ctx.op.restoreMainWindow();
  // Only one refusal is written: the OPLAT/OTDELENIE one when REANIM is present, otherwise the
  // REANIM one, and that one only when accepting. The run is ended in every case.
  if (!b.MtlReanimMissing)
    WriteRefusal(bc, {QStringLiteral("Формирование и прием отчета не возможен, в связи с тем, что не верная"),
                  QStringLiteral("структура файла mtl.dbf(нет поля OPLAT или OTDELENIE).")});
  else if (ctx.in.Accepting())
    WriteRefusal(bc, {QStringLiteral("Дальнейший прием отчета не возможен, в связи с тем, что не верная"),
                  QStringLiteral("структура файла mtl.dbf(нет поля REANIM).")});
  EndRun(bc, false);
  return true;
}

// Every stay of the period must have the payment kind of its records filled in.
bool PreCheckSteps::StaysWithoutPaymentKind() {
  // Selects the stays of the period that have at least one mtl.dbf record whose oplat is null or
  // below 1.
  const dbf::RowSet rows = bc.SelectDbf(
      QStringLiteral("select s.* from stacion.dbf s where ") + QLatin1String(kPeriodCondition) +
          QStringLiteral(" and s.id in (select m.id from mtl.dbf m where (m.oplat is null) or (m.oplat<1))"),
      bc.PeriodParams());
  if (rows.isEmpty()) return false;
  ctx.op.restoreMainWindow();
  act.line();
  act.line(QStringLiteral("Формирование и прием отчета не возможен, в связи с тем, что"));
  act.line(QStringLiteral("не у всех больных заполнен вид оплаты в mtl.dbf."));
  act.line();
  act.rule(75);
  // The four columns are 70 characters wide in all, inside a rule of 75.
  act.row({{QStringLiteral("Ист.бол."), 15}, {QStringLiteral("Фамилия"), 20}, {QStringLiteral("Имя"), 15},
           {QStringLiteral("Отчество"), 20}});
  for (const auto r : rows) {
    act.rule(75);
    act.row({{r.toText("NOMIB") + QStringLiteral("/") + r.toText("NUM_KARTA"), 15},
             {r.toText("FAMILY"), 20},
             {r.toText("NAME"), 15},
             {r.toText("FATHER"), 20}});
  }
  act.rule(75);
  act.line();
  act.line(QStringLiteral("Подпись экономиста:"));
  EndRun(bc, false);
  return true;
}

void PreCheckSteps::ReportDoubledIds() {
  // Uses the whole of stacion.dbf, not only the period. For ids 1, 2, 2 there are 3 rows but only
  // 2 distinct ones, so a doubled id is reported.
  const dbf::RowSet ids = bc.SelectDbf(QStringLiteral("select s.id from stacion.dbf s order by s.id"));
  const dbf::RowSet distinctIds = bc.SelectDbf(QStringLiteral("select distinct s.id from stacion.dbf s"));
  if (distinctIds.size() >= ids.size()) return;
  act.line(QStringLiteral("В Н И М А Н И Е !"));
  act.line(QStringLiteral("Обнаружены двойные ID."));
  act.line(QStringLiteral("Прием отчета Н Е В О З М О Ж Е Н даже если ошибки будут не найдены и суммы "
                          "предоставленные ЛПУ и посчитанные в МИАЦ сойдутся."));
  act.line(QStringLiteral("Для устранения ошибки ЛПУ должно обратиться по тел. ") + opt.ContactText);
  // The report is marked as not acceptable, but the run goes on.
  b.BudgetReportAcceptable = false;
}

void PreCheckSteps::ReportDoubledCaseHistories() {
  const dbf::Params period = bc.PeriodParams();
  // Only stays of the period with both father and dr filled in are compared, using nomib,
  // num_karta and in_stac as the key.
  const QString from = QStringLiteral(" from stacion.dbf s where ") + QLatin1String(kPeriodCondition) +
                       QStringLiteral(" and (s.father is not null) and (s.dr is not null)");
  const dbf::RowSet all = bc.SelectDbf(QStringLiteral("select s.nomib, s.num_karta, s.in_stac") + from, period);
  const dbf::RowSet distinct =
      bc.SelectDbf(QStringLiteral("select distinct s.nomib, s.num_karta, s.in_stac") + from, period);
  if (distinct.size() >= all.size()) return;
  b.BudgetReportAcceptable = false;
  act.line(ctx.in.Accepting()
               ? QStringLiteral("В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. "
                                "Прием отчета Н Е В О З М О Ж Е Н.")
               : QStringLiteral("В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. "
                                "Прием отчета будет Н Е В О З М О Ж Е Н."));
  // The grouping lists each repeated key once, however many times it repeats.
  const dbf::RowSet repeated = bc.SelectDbf(
      QStringLiteral("select s.nomib, s.num_karta, s.in_stac, count(*) as cnt") + from +
          QStringLiteral(" group by s.nomib, s.num_karta, s.in_stac having count(*)>1"),
      period);
  QStringList numbers;
  for (const auto r : repeated) numbers << r.toText("NOMIB") + QStringLiteral("/") + r.toText("NUM_KARTA");
  act.line(QStringLiteral("Номера историй болезни: ") + numbers.join(QStringLiteral(", ")) + QStringLiteral("."));
}

// The run's totals start from zero; a report without a stay of the period ends the run.
bool PreCheckSteps::NoStayOfThePeriod() {
  const dbf::RowSet stays = bc.StaysOfThePeriod();
  b.PricedCostTotal = Money();
  b.InvoiceSum = Money();
  b.InvoiceBedDays = 0;
  b.RunIntensiveDays = 0;
  b.RunIntensiveAmount = 0;
  b.ReportInvoiceSum = Money();
  b.ComputedSum = Money();
  b.ComputedBedDays = 0;
  // The totals above are reset even when stays exist, so the loading that follows starts from
  // zero.
  if (!stays.isEmpty()) return false;
  act.line(QStringLiteral("В базе не найден ни один больной, относящийся к выбранному периоду."));
  ctx.op.message(QStringLiteral("Не найден ни одной больной относящийся к выбранному периоду") +
                     reception::ChosenPeriodAndFolderText(ctx.st.PeriodBeg, ctx.st.PeriodEnd, ctx.in.ReportFolder),
                 kCaption, MsgIcon::Question, MsgButtons::Ok);
  EndRun(bc, false);
  return true;
}

bool PreCheckSteps::BudgetRecordsOrConsent() {
  const dbf::RowSet budgetRows = bc.SelectDbf(
      QStringLiteral("select m.* from mtl.dbf m where (m.oplat=2) and m.id in (select s.id from stacion.dbf s where ") +
          QLatin1String(kPeriodCondition) + QStringLiteral(")"),
      bc.PeriodParams());
  // Once the operator has answered Yes, LoadWithoutBudgetRows stays set, and every later call
  // returns true without asking again.
  if (!budgetRows.isEmpty() || b.LoadWithoutBudgetRows) return true;
  // This act line is written whatever the operator answers.
  act.line(QStringLiteral("В базе не найден ни один больной, относящийся к выбранному периоду."));
  const MsgAnswer answer =
      ctx.op.message(QStringLiteral("Не найден ни одной больной с формой оплаты бюджет.") + QStringLiteral("\n\r") +
                         QStringLiteral("Все равно загрузить данные в базу?"),
                     kCaption, MsgIcon::Question, MsgButtons::YesNo);
  if (answer == MsgAnswer::Yes) b.LoadWithoutBudgetRows = true;
  return b.LoadWithoutBudgetRows;
}

// The institution's invoice, register and profile workbooks; the invoice's total row 17 gives
// the bed-days and the sum the run compares with its own.
bool PreCheckSteps::InstitutionWorkbooksWrong() {
  const QString folder = ctx.in.ReportFolder;
  // All three workbook names carry N. Only sfakt and sreestr are required.
  const QString sfakt = QStringLiteral("sfakt%1.xls").arg(N);
  const QString sreestr = QStringLiteral("sreestr%1.xls").arg(N);
  const QString profils = QStringLiteral("profils%1.xls").arg(N);
  const QString sfaktPath = workbook::findWorkbook(folder, sfakt);
  if (sfaktPath.isEmpty()) {
    act.line(QStringLiteral("Отсутствует файл ") + workbook::workbookNamesLookedFor(sfakt));
    b.RequiredFilesMissing = true;
  }
  if (workbook::findWorkbook(folder, sreestr).isEmpty()) {
    act.line(QStringLiteral("Отсутствует файл ") + workbook::workbookNamesLookedFor(sreestr));
    b.RequiredFilesMissing = true;
  }
  // A missing profils workbook is only noted in the act and does not stop the run.
  if (workbook::findWorkbook(folder, profils).isEmpty()) act.line(QStringLiteral("Отсутствует файл ") + workbook::workbookNamesLookedFor(profils));
  if (b.RequiredFilesMissing) {
    EndForMissingFiles();
    return true;
  }
  const std::unique_ptr<workbook::BookReader> book = workbook::openBook(sfaktPath);
  const workbook::SheetReader& sheet = book->activeSheet();
  const QString days = sheet.text(17, 3);
  const QString sum = sheet.text(17, 9);
  // Row 17 must have the trimmed, upper-cased text of column 1 containing ВСЕГО, and non-empty
  // texts in columns 3 and 9. Otherwise the run ends with a format refusal.
  if (!TrimSpaces(sheet.text(17, 1)).toUpper().contains(QStringLiteral("ВСЕГО")) || days.isEmpty() || sum.isEmpty()) {
    ctx.op.restoreMainWindow();
    act.line(QStringLiteral("Неверный формат файла счет-фактуры! Дальнейший прием невозможен."));
    EndRun(bc, false);
    return true;
  }
  bool okDays = false, okSum = false;
  const double d = sheet.number(17, 3, &okDays);
  const double s = sheet.number(17, 9, &okSum);
  // Cells that passed the emptiness check but do not parse as numbers throw a RunError instead of
  // ending the run.
  if (!okDays) throw RunError(QStringLiteral("'%1' is not a valid integer value").arg(days));
  if (!okSum) throw RunError(QStringLiteral("'%1' is not a valid floating point value").arg(sum));
  // The bed-days are rounded to the nearest whole number, so 123.6 becomes 124.
  b.InvoiceBedDays = static_cast<int>(std::llround(d));
  b.InvoiceSum = MoneyOf(s);
  return false;
}

// Each call builds a fresh PreCheckSteps on the given context.
PreCheck budget::PreChecks(BudgetContext& c) { return PreCheckSteps(c).PreChecks(); }
