// Bed-profile register: the treatment records of a population summed by care profile.

#include "common/AppState.h"
#include "documents/ExcelHelpers.h"
#include "common/Text.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"
#include "reception/documents/Documents.h"

#include <vector>

namespace documents {

namespace {

using Sums = ProfileSums;

// Where a register of a reserve pass goes: the out-of-region folder, the scratch folder on the
// package route or the report folder.
QString profileRegisterPath(const DocRun& d, bool local, int pass) {
  // Reserve pass 1 adds the "_NCZ" tail: pass 1 of the local population on the package route gives
  // Profils_NCZ(kind).xlsx in the scratch folder, while pass 0 in the report folder gives Profils
  // followed by the hospital-type digit.
  const QString reserve = pass ? QStringLiteral("_NCZ") : QString();
  if (!local)
    return OutOfRegionFile(d.ctx, QStringLiteral("Profilsi") + reserve + QStringLiteral("(") + d.kind() +
                                      QStringLiteral(").xlsx"));
  if (d.ctx.st.XmlPackagesFound)
    return TempFile(d.ctx, QStringLiteral("Profils") + reserve + QStringLiteral("(") + d.kind() + QStringLiteral(").xlsx"));
  return WorkFolderFile(d.ctx, QStringLiteral("Profils") + reserve + d.N() + QStringLiteral(".xlsx"));
}

// The rows of a reserve pass from row 7: one per profile, then the total; returns the total.
Sums writeProfileRows(workbook::Sheet& s, const std::vector<QVariant>& list, const ProfileRecordSums& sums,
                      const CodeNames& names, int pass, Gauge& gauge) {
  // With three profiles the rows are 7, 8 and 9, the total goes to row 10, and the grid covers
  // A7:H10; with no profiles only the default-constructed total is written, on row 7.
  int row = 7;
  Sums all;
  for (const QVariant& code : list) {
    const Sums one = sums.of(pass, code);
    all.add(one);
    WriteProfileRow(s, row, TrimSpaces(names.of(code)), one);
    ++row;
    gauge.step();
  }
  WriteProfileRow(s, row, QStringLiteral("Итого:"), all);
  GridRange(s, QStringLiteral("A7"), QStringLiteral("H") + QString::number(row));
  return all;
}

}  // namespace

bool WriteProfileRegister(DocRun& d, int population, bool firstSet) {
  RunContext& ctx = d.ctx;
  RunState& st = ctx.st;
  // Without a template folder the register is skipped, but the run goes on.
  if (ctx.app.ExcelTemplateDir.isEmpty()) return true;
  Gauge gauge(ctx.op, QStringLiteral("Формирование реестра профилей коек..."));
  st.InvoiceCareText = RegistryCareText(st, HospitalCareText(d.hospitalType()));
  const bool local = population == 0;
  // Only report-folder files are removed here; for the out-of-region population only the name
  // without the reserve tail is removed.
  if (local) {
    RemoveOutput(WorkFolderFile(ctx, QStringLiteral("Profils") + d.N() + QStringLiteral(".xlsx")));
    RemoveOutput(WorkFolderFile(ctx, QStringLiteral("Profils_NCZ") + d.N() + QStringLiteral(".xlsx")));
  } else {
    RemoveOutput(WorkFolderFile(ctx, QStringLiteral("Profilsi") + d.N() + QStringLiteral(".xlsx")));
  }
  const QString tpl = FindTemplate(ctx, QStringLiteral("profils.xlsx"));
  // A missing template ends the run only for the local register; the out-of-region register is
  // skipped.
  if (tpl.isEmpty()) {
    if (!local) return true;
    ReportMissingTemplate(ctx, QStringLiteral("profils.xlsx"));
    return false;
  }
  // An out-of-region pass with no report slot writes nothing.
  if (!local && SlotCount(st, 1) < 1) return true;

  const CodeNames names(ctx.db, CodeNames::Table::Profiles);
  // The records of the population's reports summed by reserve pass and profile.
  const ProfileRecordSums sums =
      ProfileRecordSums::Read(ctx.db, ReportSet::Slots(st, population), st.CurOplat, QStringLiteral("1"));
  const QString title = QStringLiteral("Реестр коек по профилю с ") + DateText(st.PeriodBeg) + QStringLiteral(" по ") +
                        DateText(st.PeriodEnd);
  const QString institution = TrimSpaces(d.lpu.Name) + QStringLiteral(" (") + st.InvoiceCareText +
                              (local ? QStringLiteral(", местное население)") : QStringLiteral(", иногороднее население)"));

  // Each reserve pass fills a fresh copy of the template, so pass 1 never carries rows left from
  // pass 0.
  for (int pass = 0; pass <= 1; ++pass) {
    auto book = StartWorkbook(ctx, tpl);
    if (!book) return false;
    workbook::Sheet& s = book->active();
    s.setText(1, 1, title);
    s.setText(3, 1, institution);
    const std::vector<QVariant> list = sums.profiles(pass);
    gauge.restart(int(list.size()));
    const Sums all = writeProfileRows(s, list, sums, names, pass, gauge);

    // The saved amount is ocncost plus dopcost of the total row; in the first set a total of 0.004
    // rounds to 0 and is not saved, while a later set saves it unrounded.
    Money total = all.ocncost + all.dopcost;
    if (firstSet) total = RoundToKopecks(total);
    if (total > Money()) SaveWorkbook(d.ctx, *book, profileRegisterPath(d, local, pass));
  }
  return true;
}

}  // namespace documents
