/*
 * Registers a reception run's two reports in the fund database, one for local residents and one
 * for out-of-region patients. On the dBase route it fixes payment kinds in the source tables,
 * selects the period's patients, reads and checks the institution's invoice workbooks when
 * accepting, and inserts a REPORTS row numbered by GETREPN. On the registry-package route it loads
 * the report through ctx.packages, or, when forming in work mode 2 and above, takes the first
 * listed report. RegisterLocalReport must run first: RegisterInogReport brings the local reports
 * up to date and stops the run when neither pass has patients. Invoice sums, report numbers,
 * DataPresent and PreTestFailed pass between the steps in RunState, and a bad workbook ends the
 * run with an act line and the act shown.
 */
#include "reception/Registration.h"
#include "reception/StaySelection.h"
#include "reception/LoadDbfCases.h"

#include "common/Dates.h"
#include "common/Operator.h"
#include "common/ReportPeriod.h"
#include "common/Text.h"
#include "data/Statements.h"
#include "platform/workbook/Workbook.h"
#include "reception/CaseValues.h"
#include "reception/PreTests.h"
#include "run/ReportSql.h"
#include "reception/PricingPass.h"
#include "reception/ReportSlots.h"
#include "run/RunSteps.h"
#include "run/RunContext.h"
#include "run/RunMark.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

#include <cmath>
#include <memory>

namespace reception {

namespace {

// The first column of those named that the table lacks; empty when it has them all.
QString missingColumn(RunContext& ctx, const QString& table, const QStringList& names) {
  // Column names compare case-insensitively and are tried in the order given, so the act names the
  // first missing one.
  const QStringList cols = DbfColumns(ctx, table);
  for (const QString& n : names)
    if (!cols.contains(n, Qt::CaseInsensitive)) return n;
  return {};
}

void writeSkippedFixUp(RunContext& ctx, const QString& target, const QString& table, const QString& column) {
  ctx.act.line(QStringLiteral("Исправление вида оплаты в %1 не выполнено: в файле %2 нет поля %3.")
                   .arg(target, table, column));
}

// Whether the trimmed, upper-cased text of a cell contains the word.
bool cellContains(const workbook::SheetReader& sheet, int row, int col, const QString& word) {
  return TrimSpaces(sheet.text(row, col)).toUpper().contains(word);
}

// An amount cell (0 when empty); false for a text that is no number.
bool amountOf(const workbook::SheetReader& sheet, int row, int col, Money* out) {
  // A value that Money::fromDouble refuses by throwing is also treated as no amount.
  bool ok = false;
  const double v = sheet.number(row, col, &ok);
  if (!ok) return false;
  try {
    *out = Money::fromDouble(v);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// An institution workbook of the report folder; null when it cannot be read.
std::unique_ptr<workbook::BookReader> openInstitutionBook(const QString& path) {
  // Only workbook errors become null, and the caller then reports the book as badly formed; other
  // exceptions go on up.
  try {
    return workbook::openBook(path);
  } catch (const workbook::Error&) {
    return nullptr;
  }
}

// Forming in work mode 2 and above loads nothing: the pass's report is the first of those the
// package search listed (0 when none), which its pricing saves for the documents.
int FirstListedReport(const RunState& st, int list) {
  // For example, a list holding reports 512 and 530 gives 512.
  const std::vector<int> repns = ReportNumbers(st, list);
  return repns.empty() ? 0 : repns.front();
}

void endWithAct(RunContext& ctx, const QString& line, bool restore) {
  if (restore) ctx.op.restoreMainWindow();
  ctx.act.line(line);
  CloseAndShowAct(ctx);
}

// The invoice, register and bed-profile workbooks of a population ("" local, "i" out-of-region):
// each missing one gets its act line; a missing invoice or register ends the run (fatal end D).
bool InstitutionBooksPresent(RunContext& ctx, const QString& population) {
  RunState& st = ctx.st;
  const QString n = QString::number(ctx.in.HospitalType);
  // For hospital type 1 the local names are sfakt1.xls, sreestr1.xls and profils1.xls, and the
  // out-of-region ones are sfakti1.xls and so on; a missing profils book is only noted in the act.
  for (const QString& stem : {QStringLiteral("sfakt"), QStringLiteral("sreestr"), QStringLiteral("profils")}) {
    const QString name = stem + population + n + QStringLiteral(".xls");
    if (!workbook::findWorkbook(ctx.in.ReportFolder, name).isEmpty()) continue;
    ctx.act.line(QStringLiteral("Отсутствует файл ") + workbook::workbookNamesLookedFor(name));
    if (stem != QStringLiteral("profils")) st.PreTestFailed = true;
  }
  // PreTestFailed is not cleared here, so a flag already set before the call also leads to FatalD.
  if (!st.PreTestFailed) return true;
  FatalD(ctx);
  return false;
}

}  // namespace

void PrepareDbfTables(RunContext& ctx) {
  const RunInputs& in = ctx.in;
  const QString mtl = QStringLiteral("mtl.dbf"), stacion = QStringLiteral("stacion.dbf");

  // Every record of institution 77 in October 2015 is rehabilitation.
  if (in.YearText == u"2015" && in.MonthIndex == 9 && in.LpuId == 77) {
    // The fix-up runs only when mtl has both columns it sets; otherwise the act names the missing
    // one and the records stay as they are.
    const QString missing = missingColumn(ctx, mtl, {QStringLiteral("OPLAT"), QStringLiteral("VID_POM")});
    if (missing.isEmpty()) ExecDbf(ctx, QStringLiteral("update mtl.dbf m set m.oplat=7, m.vid_pom=5"));
    else writeSkippedFixUp(ctx, mtl, mtl, missing);
  }

  // A stay whose first record has kind of care 5 is rehabilitation.
  QString missingIn = stacion;
  // stacion is checked first, and mtl only when stacion has its columns; missingIn follows
  // whichever table the act line must name, while the fix-up's target stays stacion.
  QString missing = missingColumn(ctx, stacion, {QStringLiteral("ID"), QStringLiteral("OPLAT")});
  if (missing.isEmpty()) {
    missingIn = mtl;
    missing = missingColumn(ctx, mtl, {QStringLiteral("ID"), QStringLiteral("NOM_MTL"), QStringLiteral("VID_POM")});
  }
  if (missing.isEmpty())
    ExecDbf(ctx, QStringLiteral("update stacion.dbf s set s.oplat=7 where (select m.vid_pom from mtl.dbf m where "
                                "m.nom_mtl=1 and m.id=s.id)=5"));
  else
    writeSkippedFixUp(ctx, stacion, missingIn, missing);

  // Repeated presentations.
  ctx.st.RepeatUplCondition = DbfColumns(ctx, stacion).contains(QStringLiteral("REPEAT_UPL"), Qt::CaseInsensitive)
                                  ? QStringLiteral("or (s.repeat_upl=1)")
                                  : QString();
}

// Reads the local invoice workbooks into RunState. Row 17 of the main invoice gives bed days and
// the sum, an attached institution's register gives the net sum, and each additional invoice found
// adds its amount. Returns false, with the act shown, when a book is missing or badly formed.
bool ReadInvoiceWorkbooks(RunContext& ctx) {
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;
  const QString n = QString::number(in.HospitalType);
  const QString folder = in.ReportFolder;
  const auto pathOf = [&](const QString& name) { return workbook::findWorkbook(folder, name); };

  // 1. Presence.
  const QString sfakt = QStringLiteral("sfakt") + n + QStringLiteral(".xls");
  const QString sreestr = QStringLiteral("sreestr") + n + QStringLiteral(".xls");
  if (!InstitutionBooksPresent(ctx, QString())) return false;

  // 2. Main invoice.
  st.PreTestFailed = false;
  // Each total row checked must read "ВСЕГО" in column 1 after trimming and upper-casing.
  const QString total = QStringLiteral("ВСЕГО");
  {
    const auto book = openInstitutionBook(pathOf(sfakt));
    bool good = false;
    if (book) {
      const workbook::SheetReader& sheet = book->activeSheet();
      if (cellContains(sheet, 17, 1, total)) {
        bool ok = false;
        const double days = sheet.number(17, 3, &ok);
        Money sum;
        if (ok && std::isfinite(days) && amountOf(sheet, 17, 8, &sum)) {
          // Bed days round to the nearest whole number; under the default rounding mode halves go
          // to even, so 12.5 gives 12 and 13.5 gives 14.
          st.InvoiceBedDays = qint64(std::nearbyint(days));
          st.InvoiceSum = sum;
          st.InvoiceNetLocal = sum;
          good = true;
        }
      }
    }
    // A bad main invoice does not stop the reading: the additional invoices are still checked, and
    // step 5 ends the run.
    if (!good) {
      st.PreTestFailed = true;
      st.BadWorkbookName = QStringLiteral("\\sfakt") + n + QStringLiteral(".xls");
    }
  }

  // 3. Attached population: the total row of the register.
  const bool attached = in.HospitalType >= 2 && in.HospitalType <= 4 && in.LpuAttach == 1 && st.InvoiceBedDays > 0;
  // RegisterLocalReport zeroes InvoiceBedDays, so after a bad main invoice it stays 0 and the
  // register is not read.
  if (attached) {
    const auto book = openInstitutionBook(pathOf(sreestr));
    bool good = false;
    if (book) {
      const workbook::SheetReader& sheet = book->activeSheet();
      // The search goes down column 3 from row 8, ignoring case; the amounts sit on the row below
      // the "ИТОГО" row.
      int found = sheet.findInColumn(3, QStringLiteral("ИТОГО"), 8, Qt::CaseInsensitive);
      if (found > 15001) found = 0;
      // If found at 120, row 121 is read. Not found, or found at row 15000 or later, gives a row
      // past 15000, which fails the check below: for example, found 15000 gives 15001.
      const int r = (found > 0 ? found : 15001) + 1;
      if (r <= 15000 && !sheet.isEmpty(r, 14)) {
        Money gross, deduction;
        if (amountOf(sheet, r, 15, &gross) && amountOf(sheet, r, 17, &deduction)) {
          // Column 15 holds the gross sum and column 17 the deduction: 1000.00 less 150.00 gives
          // 850.00, and an empty column 17 leaves the gross sum.
          st.InvoiceSum = sheet.isEmpty(r, 17) ? gross : gross - deduction;
          st.InvoiceNetLocal = st.InvoiceSum;
          good = true;
        }
      }
    }
    if (!good) {
      // A bad register ends the run at once, without restoring the main window and before any
      // additional invoice is read.
      endWithAct(ctx,
                 QStringLiteral("Неверный формат файла реестра ") + sreestr +
                     QStringLiteral("! Дальнейший прием невозможен."),
                 false);
      return false;
    }
  }

  // 4. Additional invoices.
  struct Extra {
    const char* suffix;
    int row, col;
    Money RunState::*total;
  };
  // Each additional invoice has its own total row, its amount column and the RunState member its
  // amount goes into; for hospital type 1 the first is sfakt1_FF.xls.
  static const Extra extras[] = {
      {"_FF", 18, 9, &RunState::InvoiceFfSum},
      {"_ON", 17, 8, &RunState::OneChannelSumLocal},
      {"_TF", 18, 9, &RunState::InvoiceTfSum},
      {"_TR", 17, 9, &RunState::InvoiceTrSum},
  };
  for (const Extra& e : extras) {
    const QString name = QStringLiteral("sfakt") + n + QLatin1String(e.suffix) + QStringLiteral(".xls");
    const QString path = pathOf(name);
    // Additional invoices are optional: only a book that is present must be well formed.
    if (path.isEmpty()) continue;
    const auto book = openInstitutionBook(path);
    Money amount;
    bool good = false;
    if (book) {
      const workbook::SheetReader& sheet = book->activeSheet();
      good = !sheet.isEmpty(e.row, e.col) && cellContains(sheet, e.row, 1, total) &&
             amountOf(sheet, e.row, e.col, &amount);
    }
    // BadWorkbookName keeps the last failure, so when several books are bad the act names only the
    // last of them.
    if (!good) {
      st.PreTestFailed = true;
      st.BadWorkbookName = QStringLiteral("\\") + name;
      continue;
    }
    st.*e.total = amount;
    const bool oneChannel = e.total == &RunState::OneChannelSumLocal;
    // The one-channel amount joins the invoice sum only for hospital type 1 or an institution with
    // LpuAttach 0, while the other amounts always do.
    if (!oneChannel || in.HospitalType == 1 || in.LpuAttach == 0) st.InvoiceSum += amount;
  }
  // An attached institution's net local sum leaves out the one-channel amount: for example, a
  // register net of 850.00 with 100.00 one-channel gives 750.00.
  if (attached) st.InvoiceNetLocal -= st.OneChannelSumLocal;

  // 5.
  if (st.PreTestFailed) {
    endWithAct(ctx,
               QStringLiteral("Неверный формат файла счет-фактуры ") + st.BadWorkbookName +
                   QStringLiteral("! Дальнейший прием невозможен."),
               true);
    return false;
  }
  return true;
}

// The out-of-region counterpart of ReadInvoiceWorkbooks, over the sfakti books. No register is
// read, and every additional amount, the one-channel one included, goes into the invoice sum,
// while InvoiceNetInog keeps the main invoice's sum.
bool ReadInogInvoiceWorkbooks(RunContext& ctx) {
  RunState& st = ctx.st;
  const QString n = QString::number(ctx.in.HospitalType);
  const QString folder = ctx.in.ReportFolder;
  const auto pathOf = [&](const QString& name) { return workbook::findWorkbook(folder, name); };
  const QString total = QStringLiteral("ВСЕГО");

  // 7. Presence.
  const QString sfakt = QStringLiteral("sfakti") + n + QStringLiteral(".xls");
  if (!InstitutionBooksPresent(ctx, QStringLiteral("i"))) return false;

  // 8. Main invoice: the first total row from row 10 on.
  st.PreTestFailed = false;
  {
    const auto book = openInstitutionBook(pathOf(sfakt));
    bool good = false;
    if (book) {
      const workbook::SheetReader& sheet = book->activeSheet();
      // A result of 0 or below means no "ВСЕГО" row was found, and the checks below then fail.
      const int r = sheet.findInColumn(1, total, 10, Qt::CaseInsensitive);
      Money sum;
      bool ok = false;
      const double days = r > 0 ? sheet.number(r, 3, &ok) : 0;
      if (r > 0 && !sheet.isEmpty(r, 3) && !sheet.isEmpty(r, 8) && ok && std::isfinite(days) && amountOf(sheet, r, 8, &sum)) {
        st.InvoiceBedDays = qint64(std::nearbyint(days));
        st.InvoiceSum = sum;
        st.InvoiceNetInog = sum;
        good = true;
      }
    }
    if (!good) {
      st.PreTestFailed = true;
      st.BadWorkbookName = QStringLiteral("\\sfakti") + n + QStringLiteral(".xls");
    }
  }

  // 9. Additional invoices: _FF and _TF by their row 18, _ON by its first total row.
  for (const QString& suffix : {QStringLiteral("_FF"), QStringLiteral("_ON"), QStringLiteral("_TF")}) {
    const QString path = pathOf(QStringLiteral("sfakti") + n + suffix + QStringLiteral(".xls"));
    if (path.isEmpty()) continue;
    const auto book = openInstitutionBook(path);
    bool good = false;
    if (book) {
      const workbook::SheetReader& sheet = book->activeSheet();
      const bool one = suffix == QStringLiteral("_ON");
      int r = 18, c = 9;
      if (one) {
        // The one-channel total is searched for from row 1; if none is found, or it is found past
        // row 10000, the check moves to row 10001.
        r = sheet.findInColumn(1, total, 1, Qt::CaseInsensitive);
        if (r <= 0 || r > 10000) r = 10001;
        c = 8;
      }
      Money sum;
      if (!sheet.isEmpty(r, c) && cellContains(sheet, r, 1, total) && amountOf(sheet, r, c, &sum)) {
        st.InvoiceSum += sum;
        if (one) st.OneChannelSumInog = sum;
        good = true;
      }
    }
    if (!good) {
      st.PreTestFailed = true;
      st.BadWorkbookName = QStringLiteral("\\sfakti") + n + suffix + QStringLiteral(".xls");
    }
  }

  // 10.
  if (st.PreTestFailed) {
    endWithAct(ctx,
               QStringLiteral("Неверный формат файла счет-фактуры ") + st.BadWorkbookName +
                   QStringLiteral("! Дальнейший прием невозможен."),
               true);
    return false;
  }
  return true;
}

// Takes a new report number from GETREPN, where no result row fails the statement. It notes the
// number with the run, makes it current and inserts the REPORTS row, then returns the number.
int RegisterReportRow(RunContext& ctx, bool localResidents) {
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;
  Statement getRepn(ctx.db, QStringLiteral("execute procedure GETREPN"),
                    Refusal::Captioned(QStringLiteral("Не удалось получить номер отчета")));
  if (!getRepn.first()) getRepn.fail();
  const int repn = getRepn.value(0).toInt();
  getRepn.finish();
  NoteRunReport(ctx, repn);
  st.CurRepn = repn;
  st.CurLpuId = in.LpuId;

  const ReportPeriod period{st.PeriodBeg, st.PeriodEnd};
  // Only local reports record, in who_prin, the workstation that took them.
  const QString columns = localResidents ? QStringLiteral(", who_prin") : QString();
  const QString values = localResidents ? QStringLiteral(", :who_prin") : QString();
  Statement q(ctx.db,
              QStringLiteral("insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, "
                             "date_pr, sum_sf, see1, see2, see3, file_osh") +
                  columns +
                  QStringLiteral(") values (:repn, :lpu, :oplat, :tip_stac, :inogor, :date_beg, :date_end, :date_pr, "
                                 ":sum_sf, 0, 0, 0, :file_osh") +
                  values + QStringLiteral(")"),
              Refusal::Captioned(QStringLiteral("Не удалось зарегистрировать отчет")));
  q.bind(QStringLiteral(":repn"), repn);
  q.bind(QStringLiteral(":lpu"), in.LpuId);
  q.bind(QStringLiteral(":oplat"), st.CurOplat);
  q.bind(QStringLiteral(":tip_stac"), in.HospitalType);
  q.bind(QStringLiteral(":inogor"), localResidents ? QStringLiteral("0") : QStringLiteral("1"));
  q.bind(QStringLiteral(":date_beg"), QDateTime(ReportMonthFirstDay(period), QTime(0, 0)));
  q.bind(QStringLiteral(":date_end"), QDateTime(ReportMonthLastDay(period), QTime(0, 0)));
  // The reception time is stored to whole seconds, with milliseconds dropped.
  const QDateTime now = QDateTime::currentDateTime();
  q.bind(QStringLiteral(":date_pr"), QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(),
                                                                        now.time().second())));
  // A forming run stores no invoice sum: sum_sf gets a null double.
  q.bind(QStringLiteral(":sum_sf"),
              in.Accepting() ? QVariant(st.InvoiceSum.toDouble()) : QVariant(QMetaType::fromType<double>()));
  q.bind(QStringLiteral(":file_osh"), st.ActFilePath);
  if (localResidents) q.bind(QStringLiteral(":who_prin"), WorkstationName(QSysInfo::machineHostName()));
  q.exec();
  return repn;
}

QString NoPatientsOfPeriodText(const QDate& periodBeg, const QDate& periodEnd, const QString& reportFolder) {
  return QStringLiteral("В отчете нет ни одного больного (ни местного, ни иногороднего) за выбранный период") +
         ChosenPeriodAndFolderText(periodBeg, periodEnd, reportFolder);
}

// Adds to the period the month of the deepest folder named like 10_2015. For
// D:/reports/10_2015/lpu77 the parts are read from lpu77 back, 10_2015 matches and the text names
// 10.2015; a part such as 13_2015 is passed over.
QString ChosenPeriodAndFolderText(const QDate& periodBeg, const QDate& periodEnd, const QString& reportFolder) {
  QString text = QStringLiteral(" с %1 по %2.").arg(DateText(periodBeg), DateText(periodEnd));
  static const QRegularExpression monthFolder(QStringLiteral("^(\\d{2})_(\\d{4})$"));
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  const QStringList parts = reportFolder.split(separators, Qt::SkipEmptyParts);
  for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
    const auto m = monthFolder.match(*it);
    if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(1).toInt() > 12) continue;
    text += QStringLiteral(" Папка отчета относится к месяцу %1.%2.").arg(m.captured(1), m.captured(2));
    break;
  }
  return text + QStringLiteral(" Проверьте выбранные месяц и год отчета и папку отчета.");
}

}  // namespace reception

bool RegisterLocalReport(RunContext& ctx) {
  using namespace reception;
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;

  // 0.
  st.InvoiceSum = Money();
  st.InvoiceBedDays = 0;
  st.DocumentErrorCases.clear();

  // 1. Registry packages.
  if (st.XmlPackagesFound) {
    if (in.MinimizeWindow) ctx.op.minimizeMainWindow();
    // Forming in work mode 2 and above loads nothing: data is present when the package search
    // listed local reports, and the first of them becomes the pass's report.
    if (!in.Accepting() && in.WhoDetail >= 2) {
      ctx.op.progressShow(QString());
      st.DataPresent = st.ReportCounts[0] > 0;
      st.CurRepn = st.LocalRepn = FirstListedReport(st, 0);
      return true;
    }
    if (!ctx.packages) throw RunError(QStringLiteral("Загрузка реестров из пакетов недоступна"));
    // DataPresent is cleared before the load, so a value from before the call does not outlast it.
    st.DataPresent = false;
    const int repn = ctx.packages->LoadXmlRegistry(ctx, QStringLiteral("LM"), 0);
    st.CurRepn = repn;
    st.LocalRepn = repn;
    return true;
  }

  // 2-5. dBase route.
  st.DataPresent = false;
  PrepareDbfTables(ctx);

  // 6. Local patients in the period.
  if (!SelectsDbfRows(ctx, RecordSelectionSql(st.RepeatUplCondition, true), SelectionParams(ctx))) {
    // Having no local patients is not a failure: the run goes on to the out-of-region pass with
    // DataPresent false, and ReportCounts[0] is left as it was.
    ctx.act.line(
        QStringLiteral("В базе не найден ни один больной по местному населению, относящийся к выбранному периоду."));
    return true;
  }
  st.DataPresent = true;

  // 7. The institution's workbooks.
  if (in.Accepting() && !ReadInvoiceWorkbooks(ctx)) return false;

  // 8. Registration.
  if (in.MinimizeWindow) ctx.op.minimizeMainWindow();
  // Registration comes after the workbooks, so an accepting run that failed on them inserts no
  // REPORTS row.
  const int repn = RegisterReportRow(ctx, true);
  st.LocalRepn = repn;
  rRepn slot;
  slot.Repn = repn;
  slot.Tip = quint8(in.HospitalType);
  // The dBase route has exactly one local report, the one just registered.
  st.ReportLists[0] = {slot};
  st.ReportCounts[0] = 1;
  return true;
}

bool RegisterInogReport(RunContext& ctx) {
  using namespace reception;
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;

  // 1. Local reports brought up to date.
  {
    Statement q(ctx.db, QStringLiteral("execute procedure up_reports(:repn)"),
                Refusal::Captioned(QStringLiteral("Ошибка вызова up_reports")));
    // One prepared call is bound and run for each local report with a positive number; other slots
    // are passed over.
    for (const rRepn& slot : st.ReportLists[0]) {
      if (slot.Repn <= 0) continue;
      q.bind(QStringLiteral(":repn"), slot.Repn);
      q.exec();
    }
  }

  // 2. Totals of the pass.
  st.PricedCostTotal = Money();
  st.InvoiceSum = Money();
  st.InvoiceBedDays = 0;

  // 3. Registry packages.
  if (st.XmlPackagesFound) {
    if (in.MinimizeWindow) ctx.op.minimizeMainWindow();
    // Outside forming in work mode 2 and above, the out-of-region registry is loaded like the
    // local one, and the document error cases are cleared after the load.
    if (!(!in.Accepting() && in.WhoDetail >= 2)) {
      if (!ctx.packages) throw RunError(QStringLiteral("Загрузка реестров из пакетов недоступна"));
      st.DataPresent = false;
      const int repn = ctx.packages->LoadXmlRegistry(ctx, QStringLiteral("LM"), 1);
      st.CurRepn = repn;
      st.InogRepn = repn;
      st.DocumentErrorCases.clear();
    } else {
      // Forming in work mode 2 and above takes the first out-of-region report the package search
      // listed, or 0 when there is none.
      st.CurRepn = st.InogRepn = FirstListedReport(st, 1);
    }
  } else {
    // 4-5. dBase route.
    st.DataPresent = false;
    PrepareDbfTables(ctx);
    if (!SelectsDbfRows(ctx, RecordSelectionSql(st.RepeatUplCondition, false), SelectionParams(ctx))) {
      // Without out-of-region patients the run goes on only if the local pass registered a report;
      // with neither, RunError ends the run, naming the chosen period and the folder's month.
      ctx.act.line(QStringLiteral(
          "В базе не найден ни один больной по иногороднему населению, относящийся к выбранному периоду."));
      // Nothing of the period in either pass: an act agreeing on nothing is no reception.
      if (st.ReportCounts[0] == 0) throw RunError(NoPatientsOfPeriodText(st.PeriodBeg, st.PeriodEnd, in.ReportFolder));
    } else {
      // 6-10.
      st.DataPresent = true;
      // As for local residents, a bad workbook ends the run before any out-of-region report is
      // registered.
      if (in.Accepting() && !ReadInogInvoiceWorkbooks(ctx)) return false;
      // 11.
      if (in.MinimizeWindow) ctx.op.minimizeMainWindow();
      const int repn = RegisterReportRow(ctx, false);
      st.InogRepn = repn;
      rRepn slot;
      // The out-of-region report becomes the only one of its list, and its cases are then loaded
      // with LoadDbfCases.
      slot.Repn = repn;
      slot.Tip = quint8(in.HospitalType);
      st.ReportLists[1] = {slot};
      st.ReportCounts[1] = 1;
      // 12-13.
      LoadDbfCases(ctx, 1);
    }
  }

  // 14-16. Hand-over.
  if (!in.Accepting() && in.WhoDetail >= 2) st.DataPresent = st.ReportCounts[1] > 0;
  // A pass without data skips the hand-over and returns with XmlPackagesFound set, on either
  // route.
  if (!st.DataPresent) {
    st.XmlPackagesFound = true;
    return true;
  }
  // Only a pass with data is handed over; returning true lets the run go on to its checks and
  // pricing.
  HandOverPass(ctx, 1);
  return true;
}
