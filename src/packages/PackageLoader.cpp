/*
 * Loads one part of a sender's registry packages: kind 0 for the local recipients, kind 1 for the
 * fund's out-of-region recipients. LoadXmlRegistry reserves a report number for each counted slot
 * in ctx.st.ReportLists. Each matching recipient's unzipped package is then read through
 * loadRecipientPackage: personal data, header checks, cases through a shared PackageCaseLoader and
 * PackageSanctions, payer folders, the sender's directories and clean-up. Only when the load added
 * patients to st.XmlPatients does RegisterPackageReports write the XML_FILES and REPORTS rows.
 * Everything passes through RunContext, and readPersHeader sets st.RegistrySource, which the later
 * rows depend on.
 */
#include "packages/PackageLoader.h"
#include "data/Statements.h"

#include "common/Calendar.h"
#include "data/CalendarRows.h"
#include "common/ConversionError.h"
#include "common/Operator.h"
#include "common/ReportPeriod.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "data/DataModule.h"
#include "packages/PackageDirectories.h"
#include "packages/PackageLoaderCases.h"
#include "packages/PackageNames.h"
#include "packages/PackagePersons.h"
#include "packages/PackageSanctions.h"
#include "platform/fs/Fs.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"
#include "run/RunMark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>
#include <QSysInfo>

namespace packages {

// Takes the host name up to its first dot, upper-cased and cut to 16 characters. For example,
// "ward-pc.clinic.local" gives "WARD-PC".
QString WorkstationNameForReports(const QString& hostName) {
  return hostName.section(QLatin1Char('.'), 0, 0).toUpper().left(16);
}

namespace {

// The file of that name in the folder, letter case ignored; RunError when there is none.
QString requireFile(const QString& folder, const QString& name) {
  // Letter case is ignored in the lookup, and an empty path means no such file.
  const QString path = fs::findInFolder(folder, name);
  if (path.isEmpty()) throw RunError(QStringLiteral("Не найден файл ") + fs::join(folder, name));
  return path;
}

}  // namespace

void RegisterPackageReports(RunContext& ctx, int kind) {
  RunState& st = ctx.st;
  std::vector<rRepn>& slots = st.ReportLists[size_t(kind)];
  // The slot count is capped by both the slots held and st.ReportCounts. A negative count gives 0
  // slots.
  const size_t count = std::min(slots.size(), size_t(std::max(0, st.ReportCounts[size_t(kind)])));
  const ReportPeriod period{st.PeriodBeg, st.PeriodEnd};
  // Only the first sender is used; with no senders the number and LPU id bind as 0.
  const int senderNumber = st.Senders.empty() ? 0 : st.Senders.front().Number;
  const int lpuId = st.Senders.empty() ? 0 : st.Senders.front().LpuId;
  Statement files(ctx.db), report(ctx.db);
  files.prepare(QStringLiteral("insert into xml_files ( repn, smo_mcod, num, code, nschet, dschet, date_beg, "
                               "lpu_mcod) values( :repn, :mcod, :num, :code, :nschet, :dschet, :dbeg, "
                               ":lpu_mcod)"));
  report.prepare(QStringLiteral("insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, "
                                "date_pr, see1, see2, see3, file_osh, sum_sf, xmlrep, who_prin) values "
                                "(:repn, :lpu, :oplat, :tip_stac, :inogor, :date_beg, :date_end, :date_pr, 0, "
                                "0, 0, :file_osh, :sum_sf, :xmlrep, :who_prin)"));
  // MonthIndex is zero-based, hence +1; every XML_FILES row gets the first day of the input month.
  const QDate dbeg(ctx.in.Year(), ctx.in.MonthIndex + 1, 1);
  const QDateTime now = QDateTime::currentDateTime();
  // Seconds are kept and milliseconds dropped from the registration time.
  const QDateTime registered(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
  for (size_t i = 0; i < count; ++i) {
    const rRepn& slot = slots[i];
    // There is one XML_FILES row per insurer account of the slot, and the REPORTS row follows
    // after them.
    for (const rSMOf& a : slot.SmoAccounts) {
      files.bind(QStringLiteral(":repn"), slot.Repn);
      files.bind(QStringLiteral(":mcod"), a.SmoMcod);
      files.bind(QStringLiteral(":num"), a.Num);
      files.bind(QStringLiteral(":code"), a.Code);
      files.bind(QStringLiteral(":nschet"), a.Nschet);
      // The account date is null for a dBase-sourced registry (RegistrySource 1) or an invalid
      // date; otherwise it is written at midnight.
      files.bind(QStringLiteral(":dschet"), st.RegistrySource == 1 || !a.Dschet.isValid()
                                                     ? QVariant(QMetaType::fromType<QDateTime>())
                                                     : QVariant(QDateTime(a.Dschet.date(), QTime(0, 0))));
      files.bind(QStringLiteral(":dbeg"), dbeg);
      files.bind(QStringLiteral(":lpu_mcod"), senderNumber);
      files.exec();
    }
    report.bind(QStringLiteral(":repn"), slot.Repn);
    report.bind(QStringLiteral(":lpu"), lpuId);
    report.bind(QStringLiteral(":oplat"), st.CurOplat);
    report.bind(QStringLiteral(":tip_stac"), int(slot.Tip));
    // The part number is stored as text, "0" or "1".
    report.bind(QStringLiteral(":inogor"), QString::number(kind));
    report.bind(QStringLiteral(":date_beg"), QDateTime(ReportMonthFirstDay(period), QTime(0, 0)));
    report.bind(QStringLiteral(":date_end"), QDateTime(ReportMonthLastDay(period), QTime(0, 0)));
    report.bind(QStringLiteral(":date_pr"), registered);
    report.bind(QStringLiteral(":file_osh"), st.ActFilePath);
    report.bind(QStringLiteral(":sum_sf"), slot.SumSf.toDouble());
    // xmlrep is 1 only for RegistrySource 2, which readPersHeader sets when DATA_FORMAT is not
    // DBF.
    report.bind(QStringLiteral(":xmlrep"), st.RegistrySource == 2 ? 1 : 0);
    report.bind(QStringLiteral(":who_prin"), WorkstationNameForReports(QSysInfo::machineHostName()));
    report.exec();
  }
}

namespace {

// A new report number for each of the first count slots; the last one.
int reserveReportNumbers(RunContext& ctx, std::vector<rRepn>& slots, size_t count) {
  // Each run of getrepn yields a new number, which is written into the slot and noted for the run.
  // The result is the last number, or 0 when count is 0.
  int repn = 0;
  Statement getRepn(ctx.db);
  getRepn.prepare(QStringLiteral("select rrepn from getrepn"));
  for (size_t i = 0; i < count; ++i) {
    getRepn.exec();
    if (!getRepn.next()) throw RunError(QStringLiteral("Не получен номер отчета"));
    repn = getRepn.value(0).toInt();
    reception::NoteRunReport(ctx, repn);
    slots[i].Repn = repn;
    // The result is finished before the next exec reuses the statement.
    getRepn.finish();
  }
  return repn;
}

// Copies the run inputs and data-module settings the sanctions need, with the month's last day and
// the sender number.
SanctionSettings sanctionSettings(const RunContext& ctx, const rSender& sender, const LoadDates& dates) {
  SanctionSettings settings;
  settings.Accepting = ctx.in.Accepting();
  settings.WhoDetail = ctx.in.WhoDetail;
  settings.ActsDbEnabled = ctx.dm.ActsDbEnabled;
  settings.KelmarBasePath = ctx.dm.KelmarBasePath;
  settings.ReportMonthLastDay = dates.MonthLast;
  settings.SenderNumber = sender.Number;
  return settings;
}

// The recipient as the progress window names it.
QString recipientGaugeName(int kind, const rAdresat& recipient) {
  if (kind == 1) return QStringLiteral("иногор.");
  if (recipient.InsurerIndex == 1) return QStringLiteral("ВелнорМед");
  if (recipient.InsurerIndex == 2) return QStringLiteral("КРВ");
  return QStringLiteral("???");
}

// The personal-data file's header: the registry source, the producer's version (from October
// 2017 on, when accepting) and the stem of the package's own case file (FILENAME1).
QString readPersHeader(RunContext& ctx, const PersHeader& header, const QString& persPath, const rFile& file) {
  const RunInputs& in = ctx.in;
  if (!header.Found) throw RunError(QStringLiteral("Нет заголовка ZGLV в файле ") + persPath);
  // RegistrySource is 1 only when DATA_FORMAT is present and equal to "DBF"; a missing element
  // gives 2.
  ctx.st.RegistrySource = header.DataFormat && *header.DataFormat == QLatin1String("DBF") ? 1 : 2;
  // Year-month pairs compare in order, so year 2018, month 1 is also at or after (2017, 10) and
  // needs VORNAK_VER.
  if (in.Accepting() && std::make_pair(in.Year(), in.MonthIndex + 1) >= std::make_pair(2017, 10)) {
    if (!header.VornakVer) throw RunError(QStringLiteral("Нет элемента VORNAK_VER в файле ") + persPath);
    ctx.st.ProducerVersionText = *header.VornakVer;
  }
  if (!header.FileName1) throw RunError(QStringLiteral("Нет элемента FILENAME1 в файле ") + persPath);
  const QString stem = TrimSpaces(*header.FileName1);
  // The stem must name the package's own case file; otherwise the whole package is refused.
  if (!IsOwnCaseFileName(stem, file.CaseFileName))
    throw RunError(QStringLiteral("Пакет %1 отклонён: FILENAME1 \"%2\" не является именем файла случаев пакета")
                       .arg(file.ArchiveName, ClippedValue(stem)));
  return stem;
}

// The folder word of a recipient's payer documents; empty for none.
QString payerFolderWord(const rAdresat& recipient) {
  // The fund gets one folder. S45001 and S45002 get their numbered folders, and any other insurer
  // gets none.
  if (recipient.Kind == kPartyFund) return QStringLiteral("Иногородние");
  if (recipient.Code == QLatin1String("S45001")) return QStringLiteral("2778");
  if (recipient.Code == QLatin1String("S45002")) return QStringLiteral("2779");
  return {};
}

// What the packages of one part of a sender are loaded with.
struct PartLoad {
  // The references point to objects owned by LoadXmlRegistry, so a PartLoad must not outlive that
  // call.
  int kind = 0;
  const rSender& sender;
  LoadDates dates;
  PackageSanctions& sanctions;
  PackageCaseLoader& loader;
  Gauge& gauge;
  QString temp;  // OutputBaseDir + "temp"
};

// The unzipped package of one recipient: its persons and cases, the folders of the payer
// documents, the sender's directories; then the package folder is cleared.
void loadRecipientPackage(RunContext& ctx, const PartLoad& part, const rAdresat& recipient) {
  // Only the recipient's first file is loaded. The caller skips recipients with no files, which
  // keeps front() valid.
  const rFile& file = recipient.Files.front();
  const QString folder = fs::join(part.temp, file.ArchiveName);

  const QString persPath = requireFile(folder, file.PersFileName + QStringLiteral(".xml"));
  PersHeader header;
  // The persons are read before the gauge starts so that their number sets the gauge's length.
  const std::vector<rPers> persons = ReadPersonalDataFile(persPath, &header);
  part.gauge.start(QStringLiteral("Загрузка данных (") + recipientGaugeName(part.kind, recipient) + QStringLiteral(")..."),
                   int(persons.size()));
  // The header check comes before the cases are read, so RegistrySource and the stem are set for
  // the case load.
  const QString stem = readPersHeader(ctx, header, persPath, file);

  {
    const QString cases = requireFile(folder, stem + QStringLiteral(".xml"));
    // The shared sanctions object is switched to this recipient before its cases are read.
    part.sanctions.SetRecipient(recipient.Kind, recipient.InsurerIndex);
    CaseLoadInput input;
    input.Kind = part.kind;
    input.Recipient = &recipient;
    input.SenderNumber = part.sender.Number;
    input.CaseStem = stem;
    input.Persons = &persons;
    input.Dates = part.dates;
    part.loader.LoadPackageCases(input, cases, part.gauge);
  }

  // Payer folders are made only when not accepting. A failed makePath throws RunError.
  if (!ctx.in.Accepting()) {
    const QString word = payerFolderWord(recipient);
    QString error;
    if (!word.isEmpty() && !fs::makePath(fs::join(part.temp, word), &error)) throw RunError(error);
  }

  const QString staff = fs::findInFolder(folder, EmpListFileName(part.sender.Number));
  // The directory merges report their own problems and do not stop the package. A directory that
  // failed to merge is left in the folder.
  if (!staff.isEmpty()) MergeStaffDirectory(ctx, staff);
  const QString departments = fs::findInFolder(folder, DepListFileName(part.sender.Number));
  if (!departments.isEmpty()) MergeDepartmentDirectory(ctx, departments);

  // Clean-up: a folder that still holds a file stays.
  QFile::remove(persPath);
  const QString casePath = fs::findInFolder(folder, file.CaseFileName + QStringLiteral(".xml"));
  if (!casePath.isEmpty()) QFile::remove(casePath);
  // rmdir removes only an empty folder, so a folder that still holds a directory file stays.
  QDir().rmdir(folder);
}

}  // namespace

void TellRefusalCauses(RunContext& ctx) {
  // Shows one warning per refusal cause with its number of cases. The clear below keeps a later
  // call from repeating them.
  for (const auto& [cause, count] : ctx.st.RefusalCauses)
    reception::TellWhenNoRowsHeld(ctx,
                                  cause + QStringLiteral("\n\nСлучаев пакета, не загруженных по этой причине: %1. "
                                                         "Они перечислены в акте.")
                                              .arg(count),
                                  QStringLiteral("Случаи не загружены"), MsgIcon::Warning);
  ctx.st.RefusalCauses.clear();
}

int LoadXmlRegistry(RunContext& ctx, int kind) {
  RunState& st = ctx.st;
  // These flags, the error list and the part's error sum are reset on each call, so they describe
  // only this part.
  st.UnknownInsurerFound = false;
  st.XmlLoadErrors.clear();
  st.XmlLoadErrorsFound = false;
  (kind == 0 ? st.ErrorSumLocal : st.ErrorSumInog) = 0;
  const ReportPeriod period{st.PeriodBeg, st.PeriodEnd};
  const LoadDates dates = LoadDatesFor(ReportMonthFirstDay(period), ReportMonthLastDay(period));

  std::vector<rRepn>& slots = st.ReportLists[size_t(kind)];
  const size_t count = std::min(slots.size(), size_t(std::max(0, st.ReportCounts[size_t(kind)])));
  // With no slots, no report number is reserved and 0 is returned. For kind 1, the refusal causes
  // are still shown.
  if (count == 0) {
    if (kind == 1) TellRefusalCauses(ctx);
    return 0;
  }
  // The patient count before the load tells whether this part added anything.
  const size_t patientsBefore = st.XmlPatients.size();
  // Numbers are reserved before any package is read, so they stay taken even when nothing loads.
  const int repn = reserveReportNumbers(ctx, slots, count);

  if (!st.Senders.empty()) {
    const rSender& sender = st.Senders.front();
    HolidayCalendar calendar;
    QString error;
    if (!LoadHolidayCalendar(ctx.db, calendar, &error)) throw RunError(error);
    // The acts database is handed over only when it is enabled; otherwise a null pointer is
    // passed.
    PackageSanctions sanctions(sanctionSettings(ctx, sender, dates), ctx.dm.ActsDbEnabled ? &ctx.dm.Acts() : nullptr);
    PackageCaseLoader loader(ctx, calendar, sanctions);
    Gauge gauge(ctx.op);
    const PartLoad part{kind, sender, dates, sanctions, loader, gauge, st.OutputBaseDir + QStringLiteral("temp")};
    for (const rAdresat& recipient : sender.Adresats) {
      // Kind 1 takes only fund recipients and kind 0 only the others; recipients without files are
      // skipped.
      if ((kind == 1) != (recipient.Kind == kPartyFund) || recipient.Files.empty()) continue;
      loadRecipientPackage(ctx, part, recipient);
    }
  }

  if (kind == 1) TellRefusalCauses(ctx);
  // Reports are registered only when the load added patients, and st.DataPresent is then set.
  if (st.XmlPatients.size() > patientsBefore) {
    RegisterPackageReports(ctx, kind);
    st.DataPresent = true;
  } else {
    // Nothing of the part was loaded: no report is registered for it.
    ctx.act.line(QStringLiteral("Из пакетов не загружено ни одного случая по %1 населению.")
                     .arg(kind == 0 ? QStringLiteral("местному") : QStringLiteral("иногороднему")));
  }
  // The last reserved number is returned even when no report was registered.
  return repn;
}

}  // namespace packages
