// Payer documents: the bed-profile register and the registers of treated patients of an insurer.

#include "common/AppState.h"
#include "documents/ExcelHelpers.h"
#include "common/Text.h"
#include "packages/PayerDocumentSet.h"
#include "run/RunContext.h"

#include <optional>
#include <vector>

using documents::DateText;
using documents::FieldText;
using documents::IntOf;
using documents::MoneyOf;

namespace packages {

namespace {

// The stays of a slot's report with a record of the payment kind, and their insurers: the part of
// the insurer list after its columns.
const char* const kRegisterInsurers =
    "from stacion s\n"
    "left JOIN company c on (c.COMP_CODE=s.POLIS)\n"
    "where (s.REPN in (:repns)) and exists (select 1 from mtl m where m.id_ill=s.id_ill and m.oplat=:oplat)";

// Stays of one insurer (the condition and the order follow). The MCOD test keeps the stays that
// have an institution code.
const char* const kRegisterStays =
    "select s.ID_ILL, s.FAMILY, s.NAME, s.FATHER, s.DR, s.NOMIB,\n"
    "s.SERIA, s.NUMBER, s.D_SERIA, s.D_NOMBER, s.DOPFOND\n"
    "from stacion s\n"
    "where (s.REPN in (:repns)) and (s.POLIS=:polis) and "
    "((s.MCOD=:mcod)or(s.MCOD<>:mcod))";

const char* const kRegisterRecords =
    "select m.ID_ILL, m.STAC_DIAG, m.KOD_MES, m.KD, m.KDOMS, m.KDMES,\n"
    "m.KDSVMES, m.KDNOT, m.RES_LECHEN, m.PR_OMS, m.ACCOMP1, m.ACCOMP2,\n"
    "m.ACCOMP3, m.MES_ACC1,  m.MES_ACC2, m.MES_ACC3, m.ACCOMP_L1, m.ACCOMP_L2, m.ACCOMP_L3,\n"
    "m.COP1COST, m.COP2COST, m.COP3COST, m.DOPCOST, m.OCNCOST, m.OCNCOSTPOMES, m.OCNCOSTSVMES,\n"
    "coalesce(m.mod_ffoms_cost,0)+coalesce(m.mod_tfoms_cost,0) modern, m.mod_ffoms_cost ffoms\n"
    "from mtl m";

const QString kBlock = QStringLiteral("A8:S13");
constexpr int kBlockEnd = 13;
// A continuation sheet starts with the first sheet's headings and block: rows 1 to 13, A to S.
constexpr int kColumns = 19;
// The rows from the row after the last stay to the version line.
constexpr int kRegisterTail = 6;

QString sql(const char* text) { return QString::fromUtf8(text); }
QString cell(int row, int col) { return workbook::cellName(row, col); }

// ---- bed-profile register ----

using documents::ProfileSums;

// ---- register of treated patients ----

using Stay = documents::RegisterStay;

// Day counts and amounts of a record, a patient or the register.
struct RegisterSums {
  std::array<qint64, 5> days{};  // KD, KDOMS, KDMES, KDSVMES, KDNOT
  Money total, main, dop, pomes, svmes, ncz, modern, ffoms;

  void add(const RegisterSums& o) {
    for (int i = 0; i < 5; ++i) days[i] += o.days[i];
    total += o.total;
    main += o.main;
    dop += o.dop;
    pomes += o.pomes;
    svmes += o.svmes;
    ncz += o.ncz;
    modern += o.modern;
    ffoms += o.ffoms;
  }
};

QString amount(Money m) { return m.shortText(); }

QString personText(const Stay& s) {
  return TrimSpaces(s.family.left(15) + QLatin1Char(' ') + TrimSpaces(s.name).left(1) + QLatin1Char('.') +
                    TrimSpaces(s.father).left(1) + QLatin1Char('.'));
}

QString trimmed(const QVariant& v) { return TrimSpaces(v.toString()); }

// The amounts of a record: its reserve share taken off the main amount and the standard's part.
RegisterSums recordSums(const documents::RegisterRecord& rec) {
  RegisterSums r;
  r.ncz = MoneyOf(rec.costNcz);
  r.main = MoneyOf(rec.ocncost) - r.ncz;
  r.dop = MoneyOf(rec.dopcost);
  r.total = r.main + r.dop;
  r.pomes = MoneyOf(rec.pomes) - r.ncz;
  r.svmes = MoneyOf(rec.svmes);
  r.modern = MoneyOf(rec.modern);
  r.ffoms = MoneyOf(rec.ffoms);
  for (size_t k = 0; k < 5; ++k) r.days[k] = IntOf(rec.days[k]);
  return r;
}

// The six rows of a record from row R.
void writeRecord(workbook::Sheet& s, int R, const Stay& stay, const QString& person,
                 const documents::RegisterRecord& rec, const RegisterSums& r) {
  s.setText(R, 1, TrimSpaces(stay.seria));
  s.setText(R, 2, TrimSpaces(stay.nomib));
  s.setText(R, 3, person);
  s.setText(R, 4, FieldText(stay.dr));
  s.setText(R, 14, amount(r.total));
  s.setText(R + 1, 1, TrimSpaces(stay.number));
  s.setText(R + 1, 5, trimmed(rec.stacDiag));
  s.setText(R + 1, 6, trimmed(rec.kodMes));
  for (size_t k = 0; k < 5; ++k) s.setText(R + 1, 7 + int(k), FieldText(rec.days[k]));
  s.setText(R + 1, 12, trimmed(rec.profile).left(8));
  s.setText(R + 1, 13, trimmed(rec.result).left(8));
  s.setText(R + 1, 14, amount(r.main));
  s.setText(R + 1, 15, amount(r.pomes));
  s.setText(R + 1, 16, amount(r.svmes));
  s.setText(R + 1, 17, r.modern > Money() ? amount(r.modern) : QString());
  s.setText(R + 1, 18, r.ffoms > Money() ? amount(r.ffoms) : QString());
  // The column of the reserve share, as in the total rows below.
  s.setText(R + 1, 19, amount(r.ncz));
  s.setText(R + 2, 1, TrimSpaces(stay.dSeria));
  s.setText(R + 2, 14, amount(r.dop));
  s.setText(R + 3, 1, TrimSpaces(stay.dNomber));
  documents::WriteAccompanyingRows(s, R + 3, rec);
}

// The three total lines of a patient with several records, from row r.
void writePatientTotals(workbook::Sheet& s, int r, const QString& person, const RegisterSums& patient) {
  s.setText(r, 2, QStringLiteral("ИТОГО"));
  s.setText(r, 3, person);
  for (size_t k = 0; k < 5; ++k) s.setText(r, 7 + int(k), QString::number(patient.days[k]));
  s.setText(r, 14, amount(patient.total));
  s.setText(r + 1, 3, QStringLiteral("в т.ч. по основн."));
  s.setText(r + 1, 14, amount(patient.main));
  s.setText(r + 1, 15, amount(patient.pomes));
  s.setText(r + 1, 16, amount(patient.svmes));
  s.setText(r + 1, 19, amount(patient.ncz));
  s.setText(r + 2, 3, QStringLiteral("в т.ч. по сопутств."));
  s.setText(r + 2, 14, amount(patient.dop));
  const workbook::Range range(r, 1, r + 2, 19);
  s.setFontSize(range, 8);
  s.setItalic(range, true);
  GridCells(s, r, 1, r + 2, 19);
}

// The stays of an insurer from row sheets.P on, a block of six rows per record (and three total
// lines for a patient with several), over the sheets of the register, stay after stay.
void writeStays(documents::StaySheets& sheets, const TemplateBlock& block, const std::vector<Stay>& list,
                documents::RegisterRecords& records, int oplat, Gauge& gauge, RegisterSums& all) {
  // The rows the next stay from p on that has records takes; none when no later stay has records.
  auto rowsOfNextStay = [&](size_t p) -> std::optional<int> {
    for (size_t k = p; k < list.size(); ++k)
      if (const int n = int(records.of(list, k, oplat).size()); n > 0) return sheets.stayRows(n, k + 1 == list.size());
    return std::nullopt;
  };
  if (!list.empty()) sheets.startSheet(rowsOfNextStay(0));
  for (size_t p = 0; p < list.size(); ++p) {
    const std::vector<documents::RegisterRecord> recs = records.of(list, p, oplat);
    const bool more = p + 1 < list.size();
    const std::optional<int> next = !recs.empty() && more ? rowsOfNextStay(p + 1) : std::nullopt;
    const Stay& stay = list[p];
    workbook::Sheet& s = sheets.sheet();
    int& R = sheets.P;
    const QString person = personText(stay);
    RegisterSums patient;
    int n = 0;
    for (const documents::RegisterRecord& rec : recs) {
      if (n > 0) {
        R += 6;
        block.copyTo(s, R, 1);
      }
      const RegisterSums r = recordSums(rec);
      writeRecord(s, R, stay, person, rec, r);
      patient.add(r);
      ++n;
    }
    if (n > 1) writePatientTotals(s, R + 6, person, patient);
    if (n > 0) {
      all.add(patient);
      R += n > 1 ? 9 : 6;
      // The next stay's block: on this sheet, or standing on the next one.
      if (more && !sheets.startSheet(next)) block.copyTo(s, R, 1);
      // The rows of the stays so far are done with, but for the headings and block on top.
      sheets.sheet().releaseRows(kBlockEnd + 1, R);
    }
    gauge.step();
  }
}

// The register's total lines from row R + 1.
void writeRegisterTotals(workbook::Sheet& s, int R, const RegisterSums& all) {
  s.setText(R + 1, 3, QStringLiteral("Итого:"));
  for (size_t k = 0; k < 5; ++k) s.setText(R + 1, 7 + int(k), QString::number(all.days[k]));
  s.setText(R + 1, 14, amount(all.total));
  s.setText(R + 2, 3, QStringLiteral("в т.ч. по основн."));
  s.setText(R + 2, 14, amount(all.main));
  s.setText(R + 2, 15, amount(all.pomes));
  s.setText(R + 2, 16, amount(all.svmes));
  s.setText(R + 2, 17, amount(all.modern));
  s.setText(R + 2, 18, amount(all.ffoms));
  s.setText(R + 2, 19, amount(all.ncz));
  s.setText(R + 3, 3, QStringLiteral(" в т.ч. по сопутств."));
  s.setText(R + 3, 14, amount(all.dop));
  OutlineRange(s, cell(R + 1, 1), cell(R + 3, 19));
}

}  // namespace

// Records of both reserve passes and every profile of the reports: the register lists the
// profiles of all of them and sums those of the payer's stays, where the payer's condition holds.
documents::ProfileRecordSums PayerDocumentSet::readProfileSums() const {
  const RunState& st = ctx_.st;
  const auto all = documents::ReportSet::Slots(st, 0);
  const QString summed = QStringLiteral("iif(0=0") + cond_.sql() + QStringLiteral(", 1, 0)");
  return documents::ProfileRecordSums::Read(ctx_.db, all, st.CurOplat, summed, [this](Statement& q) { cond_.bind(q); });
}

PayerDocumentSet::RegisterHeads PayerDocumentSet::readRegisterHeads() const {
  const RunState& st = ctx_.st;
  std::vector<int> repns;
  for (int i = 0; i < documents::SlotCount(st, 0); ++i) repns.push_back(st.ReportLists[0][i].Repn);
  const auto one = documents::ReportSet::Single(0);
  const QString insurersSql = one.sql(cond_.insurerList(sql(kRegisterInsurers)));
  const QString staysSql =
      one.sql(sql(kRegisterStays) + cond_.sql() + QStringLiteral("\n") + QString::fromUtf8(documents::kStaysByName));
  Statement insurers(ctx_.db, insurersSql);
  Statement stays(ctx_.db, staysSql);
  RegisterHeads heads;
  for (int repn : repns) {
    const auto report = documents::ReportSet::Single(repn);
    report.bind(insurers).bind(QStringLiteral(":oplat"), st.CurOplat);
    cond_.bind(insurers);
    insurers.exec();
    std::vector<RegisterInsurer> slot;
    while (insurers.next()) slot.push_back({insurers.value(0).toString(), insurers.value(1).toString(), {}});
    for (RegisterInsurer& insurer : slot) {
      report.bind(stays).bind(QStringLiteral(":polis"), insurer.polis).bind(QStringLiteral(":mcod"), lpu_.Mcod);
      cond_.bind(stays);
      insurer.stays = documents::ReadRegisterStays(stays);
    }
    heads.push_back(std::move(slot));
  }
  return heads;
}

void PayerDocumentSet::profileRegister() {
  RunContext& ctx = ctx_;
  RunState& st = ctx.st;
  if (ctx.app.ExcelTemplateDir.isEmpty()) return;
  careText_ = documents::RegistryCareText(st, documents::HospitalCareText(ctx.in.HospitalType));
  documents::RemoveOutput(workFile(QStringLiteral("Profils") + N() + QStringLiteral(".xlsx")));
  documents::RemoveOutput(workFile(QStringLiteral("Profils_NCZ") + N() + QStringLiteral(".xlsx")));
  const QString tpl = documents::FindTemplate(ctx, QStringLiteral("profils.xlsx"));
  if (tpl.isEmpty()) return;

  const documents::CodeNames names(ctx.db, documents::CodeNames::Table::Profiles);
  const documents::ProfileRecordSums sums = readProfileSums();
  for (int pass = 0; pass <= 1; ++pass) {
    auto book = workbook::Workbook::open(tpl);
    workbook::Sheet& s = book->active();
    s.setText(1, 1, QStringLiteral("Реестр коек по профилю ") + PeriodTail(ctx));
    s.setText(3, 1, TrimSpaces(lpu_.Name) + QStringLiteral(" (") + careText_ + QStringLiteral(", местное население)"));
    int row = 7;

    ProfileSums totals;
    for (const QVariant& code : sums.profiles(pass)) {
      const ProfileSums v = sums.of(pass, code);
      totals.add(v);
      documents::WriteProfileRow(s, row, TrimSpaces(names.of(code)), v);
      ++row;
    }
    documents::WriteProfileRow(s, row, QStringLiteral("Итого:"), totals);
    GridRange(s, QStringLiteral("A7"), QStringLiteral("H") + QString::number(row));

    if (totals.ocncost + totals.dopcost > Money()) {
      const QString reserve = pass ? QStringLiteral("_NCZ") : QString();
      const QString path = packageRoute() ? payerFolderFile(QStringLiteral("Profils") + reserve + suffix())
                                          : workFile(QStringLiteral("Profils") + reserve + N() + QStringLiteral(".xlsx"));
      documents::SaveWorkbook(ctx_, *book, path);
    }
  }
}

void PayerDocumentSet::treatedRegister() {
  RunContext& ctx = ctx_;
  RunState& st = ctx.st;
  Gauge gauge(ctx.op, QStringLiteral("Формирование реестра пролеченных больных..."));
  careText_ = documents::HospitalCareText(ctx.in.HospitalType);
  documents::RemoveOutput(workFile(QStringLiteral("Sreestr") + N() + QStringLiteral(".xlsx")));
  registerFiles_.clear();
  const QString tpl = documents::FindTemplate(ctx, QStringLiteral("sreestr.xlsx"));
  const int count = documents::SlotCount(st, 0);
  if (tpl.isEmpty() || count < 1) return;

  documents::RegisterRecords records(ctx.db, sql(kRegisterRecords));
  const RegisterHeads heads = readRegisterHeads();

  for (int i = 0; i < count; ++i) {
    const rRepn& slot = st.ReportLists[0][i];
    careText_ = documents::HospitalCareText(slot.Tip);
    auto book = workbook::Workbook::open(tpl);
    workbook::Sheet& s = book->active();
    const TemplateBlock block(s, kBlock);
    s.setText(1, 1, QStringLiteral("Реестр пролеченных больных ") + PeriodTail(ctx));
    s.setText(3, 1, TrimSpaces(lpu_.Name) + QStringLiteral(" (") + careText_ + QStringLiteral(", местное население)"));
    documents::SheetRun run(s, kBlockEnd, kColumns);
    documents::StaySheets sheets(run, kRegisterTail);

    RegisterSums all;
    const std::vector<RegisterInsurer>& insurers = heads[size_t(i)];
    for (const RegisterInsurer& insurer : insurers) {
      s.setText(4, 1, insurer.companyName);
      s.setBold(workbook::Range(4, 1, 4, 1), true);
      gauge.restart(int(insurer.stays.size()));
      // The totals follow the last insurer's stays.
      sheets.tail = &insurer == &insurers.back() ? kRegisterTail : 0;
      writeStays(sheets, block, insurer.stays, records, st.CurOplat, gauge, all);
    }
    sheets.tail = kRegisterTail;
    sheets.reserveTail();

    writeRegisterTotals(sheets.sheet(), sheets.P, all);
    sheets.sheet().setText(sheets.P + 5, 2, ctx.app.ReportVersionLine);
    s.select(7, 1);

    if (all.main > Money()) {
      const QString path = slotFile(i, QStringLiteral("Sreestr") + QString::number(slot.Tip) + suffix(),
                                    QStringLiteral("Sreestr") + N() + QStringLiteral(".xlsx"));
      documents::SaveWorkbook(ctx_, *book, path);
      if (packageRoute()) registerFiles_ << path;
    }
  }
}

}  // namespace packages
