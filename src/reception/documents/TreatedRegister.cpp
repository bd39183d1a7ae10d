// Register of treated patients: every stay of a population with its treatment records.

#include "common/AppState.h"
#include "documents/ExcelHelpers.h"
#include "common/Text.h"
#include "platform/fs/Fs.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"
#include "reception/documents/Documents.h"
#include "reception/documents/RegisterDigest.h"

#include <QDataStream>
#include <QDateTime>
#include <QHash>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>
#include <vector>

namespace documents {

namespace {

const char* const kStaysHead =
    "select s.ID_ILL, s.FAMILY, s.NAME, s.FATHER, s.DR, s.NOMIB,\n"
    "s.SERIA, s.NUMBER, s.D_SERIA, s.D_NOMBER, s.DOPFOND\n"
    "from stacion s\n";

// The local register lists the stays that carry an institution code.
const char* const kReestr2mWhere =
    "where (s.REPN in (:repns)) and "
    "((s.MCOD=:mcod)or(s.MCOD<>:mcod)) \n";
const char* const kReestr2Where =
    "where (s.REPN in (:repns)) and (s.POLIS = "
    ":polis)\n";

const char* const kReestr1 =
    "select distinct s.POLIS, c.COMP_NAME\n"
    "from stacion s\n"
    "left JOIN company c on (c.COMP_CODE=s.POLIS)\n"
    "where (s.REPN in (:repns)) and exists (select 1 from mtl m where m.id_ill=s.id_ill and m.oplat=:oplat)\n"
    "order by s.POLIS";

const char* const kReestr3 =
    "select m.ID_ILL, m.STAC_DIAG, m.KOD_MES, m.KD, m.KDOMS, m.KDMES,\n"
    "m.KDSVMES, m.KDNOT, m.RES_LECHEN, m.PR_OMS, m.ACCOMP1, m.ACCOMP2,\n"
    "m.ACCOMP3, m.MES_ACC1,  m.MES_ACC2, m.MES_ACC3, m.ACCOMP_L1, m.ACCOMP_L2, m.ACCOMP_L3,\n"
    "m.COP1COST, m.COP2COST, m.COP3COST, m.DOPCOST, m.OCNCOST, m.OCNCOSTPOMES, m.OCNCOSTSVMES,\n"
    "cast(m.mod_ffoms_cost+m.mod_tfoms_cost as numeric(15,2)) modern,m.mod_ffoms_cost ffoms\n"
    "from mtl m";

// The records and the stays are each read by their reports (a record's REPN is its stay's) and
// matched by a hash join (keys as expressions): the stays are neither walked for the age condition
// nor found by key for each record.
const char* const kGetDet =
    "select sum(iif(s.dopfond=1,m.ocncost,0)) cost_ncz, sum(m.kd) kd,sum(m.kdoms) kdoms,sum(m.kdmes) kdmes,"
    "sum(m.kdsvmes) kdsvmes,\n"
    "       sum(m.kdnot) kdnot,sum(m.ocncost) ocncost,sum(m.ocncostpomes) ocncostpomes,\n"
    "       sum(m.ocncostsvmes) ocncostsvmes,sum(m.mod_ffoms_cost+m.mod_tfoms_cost) modern,\n"
    "       sum(m.mod_ffoms_cost) ffoms,sum(m.mod_tfoms_cost) tfoms from mtl m\n"
    "join stacion s on s.id_ill+0=m.id_ill+0\n"
    " where (m.repn in (:repns)) and m.oplat=1 and "
    "s.repn in (:repns) and s.vozrast<18";

const QString kBlock = QStringLiteral("A8:S13");
// A continuation sheet starts with the first sheet's headings and block: rows 1 to 13, A to S.
constexpr int kCopiedRows = 13, kColumns = 19;
// The rows from the row after the last stay to the version line: the local register's totals, and
// an out-of-region insurer's totals with the next insurer's headings and block or the slot's totals.
constexpr int kLocalTail = 7, kInsurerTail = 14;
// The rows above the next stay's row that are still written to: an insurer's name and totals.
constexpr int kOpenRowsAbove = 4;
const QString kInsurerBlock = QStringLiteral("A5:S13");

using Stay = RegisterStay;

QString shortName(const Stay& s) {
  return TrimSpaces(s.family.left(15)) + QLatin1Char(' ') + TrimSpaces(s.name).left(1) + QLatin1Char('.') +
         TrimSpaces(s.father).left(1) + QLatin1Char('.');
}

struct Totals {
  qint64 kd = 0, kdoms = 0, kdmes = 0, kdsvmes = 0, kdnot = 0;
  double total = 0, main = 0, dop = 0, pomes = 0, svmes = 0;
  Money ncz, modern, ffoms;

  void add(const Totals& o) {
    kd += o.kd;
    kdoms += o.kdoms;
    kdmes += o.kdmes;
    kdsvmes += o.kdsvmes;
    kdnot += o.kdnot;
    total += o.total;
    main += o.main;
    dop += o.dop;
    pomes += o.pomes;
    svmes += o.svmes;
    ncz += o.ncz;
    modern += o.modern;
    ffoms += o.ffoms;
  }
  qint64 days(int i) const {
    const qint64 v[] = {kd, kdoms, kdmes, kdsvmes, kdnot};
    return v[i];
  }
};

// Writes the stays from row P on, a block of six rows per treatment record. A stay that does not
// fit the sheet goes to the next sheet of the workbook, the last one with the rows that follow the
// stays (tailRows from the row after the last stay).
class StayWriter : public StaySheets {
 public:
  // Made before anything is written into the sheet's record block.
  StayWriter(RunContext& ctx, SheetRun& run, bool local, int tailRows)
      : StaySheets(run, tailRows),
        ctx_(ctx),
        local_(local),
        block_(run.sheet(), kBlock),
        records_(ctx.db, QString::fromUtf8(kReestr3)) {}

  // Takes each stay and its records as they are written, when set.
  StaysDigest* digest = nullptr;

  // Each stay's records are read, then written into the sheet, stay after stay in list order.
  void write(const std::vector<Stay>& stays, Totals& into, Gauge* gauge) {
    if (!stays.empty()) startSheet(rowsOfNextStay(stays, 0));
    for (size_t i = 0; i < stays.size(); ++i) {
      const std::vector<RegisterRecord> records = records_.of(stays, i, ctx_.st.CurOplat);
      if (digest) {
        digest->of(i).addStay(stays[i]);
        digest->of(i).addRecords(records);
      }
      const bool more = i + 1 < stays.size();
      const std::optional<int> next = !records.empty() && more ? rowsOfNextStay(stays, i + 1) : std::nullopt;
      writeStay(stays[i], records, more, next, into);
      if (gauge) gauge->step();
    }
  }

 private:
  // The rows the next stay from i on that has records takes (the last stay of the list with the
  // rows after it); none when no later stay has records.
  std::optional<int> rowsOfNextStay(const std::vector<Stay>& stays, size_t i) {
    for (size_t k = i; k < stays.size(); ++k) {
      const int n = int(records_.of(stays, k, ctx_.st.CurOplat).size());
      if (n == 0) continue;
      return stayRows(n, k + 1 == stays.size());
    }
    return std::nullopt;
  }

  // A stay's records from row P on; more when a stay follows in the list, whose rows are next.
  void writeStay(const Stay& stay, const std::vector<RegisterRecord>& records, bool more, std::optional<int> next,
                 Totals& into) {
    Totals sum;
    int n = 0;
    const QString name = shortName(stay);
    for (const RegisterRecord& record : records) {
      if (n > 0) {
        P += 6;
        block_.copyTo(sheet(), P, 1);
      }
      writeRecord(stay, name, record, sum);
      ++n;
    }
    if (n == 0) return;
    if (n > 1) {
      writeStayTotals(name, sum);
      P += 9;
    } else {
      P += 6;
    }
    into.add(sum);
    if (more && !startSheet(next)) block_.copyTo(sheet(), P, 1);
    // The rows of the stays so far are done with, but for the headings and block on top and an
    // insurer's heading just above P.
    sheet().releaseRows(kCopiedRows + 1, P - kOpenRowsAbove);
  }

 private:
  static QString trimmed(const QVariant& v) { return TrimSpaces(v.toString()); }

  void writeRecord(const Stay& stay, const QString& name, const RegisterRecord& r, Totals& sum) {
    workbook::Sheet& s_ = sheet();
    const Money ncz = MoneyOf(r.costNcz);
    double main = DoubleOf(r.ocncost) - ncz.toDouble();
    double dop = DoubleOf(r.dopcost);
    if (!local_) {
      main = RoundToKopecks(main).toDouble();
      dop = RoundToKopecks(dop).toDouble();
    }
    const double total = main + dop;
    const double pomes = DoubleOf(r.pomes) - ncz.toDouble();
    const double svmes = DoubleOf(r.svmes);

    s_.setText(P, 1, TrimSpaces(stay.seria));
    s_.setText(P, 2, TrimSpaces(stay.nomib));
    s_.setText(P, 3, name);
    s_.setText(P, 4, TrimSpaces(FieldText(stay.dr)));
    s_.setText(P, 14, FloatText(total));

    const QString number = TrimSpaces(stay.number);
    s_.setText(P + 1, 1, local_ && number.size() == 16 ? QStringLiteral("ЕНП:") + number : number);
    s_.setText(P + 1, 5, trimmed(r.stacDiag));
    s_.setText(P + 1, 6, trimmed(r.kodMes));
    for (size_t i = 0; i < 5; ++i) s_.setText(P + 1, 7 + int(i), FieldText(r.days[i]));
    s_.setText(P + 1, 12, trimmed(r.profile).left(8));
    s_.setText(P + 1, 13, trimmed(r.result).left(8));
    s_.setText(P + 1, 14, FloatText(main));
    s_.setText(P + 1, 15, FloatText(pomes));
    s_.setText(P + 1, 16, FloatText(svmes));
    s_.setText(P + 1, 17, DoubleOf(r.modern) > 0 ? FieldText(r.modern) : QString());
    s_.setText(P + 1, 18, DoubleOf(r.ffoms) > 0 ? FieldText(r.ffoms) : QString());
    s_.setText(P + 1, 19, ncz.shortText());

    s_.setText(P + 2, 1, TrimSpaces(stay.dSeria));
    s_.setText(P + 2, 14, FloatText(dop));
    s_.setText(P + 3, 1, TrimSpaces(stay.dNomber));
    WriteAccompanyingRows(s_, P + 3, r);

    sum.kd += IntOf(r.days[0]);
    sum.kdoms += IntOf(r.days[1]);
    sum.kdmes += IntOf(r.days[2]);
    sum.kdsvmes += IntOf(r.days[3]);
    sum.kdnot += IntOf(r.days[4]);
    sum.total += total;
    sum.main += main;
    sum.dop += dop;
    sum.pomes += pomes;
    sum.svmes += svmes;
    sum.ncz += ncz;
    sum.modern += MoneyOf(r.modern);
    sum.ffoms += MoneyOf(r.ffoms);
  }

  // Three lines under the last record of a stay with several records.
  void writeStayTotals(const QString& name, const Totals& t) {
    workbook::Sheet& s_ = sheet();
    const int r = P + 6;
    s_.setText(r, 2, QStringLiteral("ИТОГО"));
    s_.setText(r, 3, name);
    for (int i = 0; i < 5; ++i) s_.setNumber(r, 7 + i, double(t.days(i)));
    s_.setText(r, 14, FloatText(t.total));
    s_.setText(r + 1, 3, QStringLiteral("в т.ч. по основн."));
    s_.setText(r + 1, 14, FloatText(t.main));
    s_.setText(r + 1, 15, FloatText(t.pomes));
    s_.setText(r + 1, 16, FloatText(t.svmes));
    s_.setText(r + 1, 19, t.ncz.shortText());
    s_.setText(r + 2, 3, QStringLiteral("в т.ч. по сопутств."));
    s_.setText(r + 2, 14, FloatText(t.dop));
    const workbook::Range range(r, 1, r + 2, 19);
    s_.setFontSize(range, 8);
    s_.setItalic(range, true);
    GridCells(s_, r, 1, r + 2, 19);
  }

  RunContext& ctx_;
  bool local_;
  TemplateBlock block_;
  RegisterRecords records_;
};

QString cell(int row, int col) { return workbook::cellName(row, col); }

// Bed days, the total and the main-treatment line of a block of totals.
void writeTotalLines(workbook::Sheet& s, int row, const QString& label, const Totals& t) {
  s.setText(row, 3, label);
  for (int i = 0; i < 5; ++i) s.setText(row, 7 + i, QString::number(t.days(i)));
  s.setText(row, 14, FloatText(t.total));
  s.setText(row + 1, 3, QStringLiteral("в т.ч. по основн."));
  s.setText(row + 1, 14, FloatText(t.main));
  s.setText(row + 1, 15, FloatText(t.pomes));
  s.setText(row + 1, 16, FloatText(t.svmes));
  s.setText(row + 1, 17, t.modern.shortText());
  s.setText(row + 1, 18, t.ffoms.shortText());
  s.setText(row + 1, 19, t.ncz.shortText());
}

// The sums of the records of patients under 18 (payment kind 1): the children's line. Nothing
// when the statement gives no row.
using ChildFigures = std::optional<std::array<QVariant, 11>>;

ChildFigures readChildren(const QSqlDatabase& db, const ReportSet& repns) {
  Statement q(db, repns.sql(QString::fromUtf8(kGetDet)));
  repns.bind(q);
  if (!q.first()) return std::nullopt;
  std::array<QVariant, 11> v;
  for (size_t i = 0; i < v.size(); ++i) v[i] = q.value(int(i));
  return v;
}

void writeChildren(workbook::Sheet& s, int row, const ChildFigures& figures, bool local) {
  s.setText(row, 3, QStringLiteral(" в т.ч. по детям"));
  if (!figures) return;
  const std::array<QVariant, 11>& v = *figures;
  const Money ncz = MoneyOf(v[0]);
  for (int i = 0; i < 5; ++i) {
    const int days = IntOf(v[size_t(1 + i)]);
    if (days > 0) s.setText(row, 7 + i, QString::number(days));
  }
  const Money main = MoneyOf(v[6]) - ncz;
  const Money pomes = MoneyOf(v[7]) - ncz;
  const QVariant& svmes = v[8];
  if (local) {
    if (main > Money()) s.setText(row, 14, main.shortText());
    if (pomes > Money()) s.setText(row, 15, pomes.shortText());
    if (DoubleOf(svmes) > 0) s.setText(row, 16, FieldText(svmes));
  } else {
    s.setText(row, 14, RoundToKopecks(main).toString(2));
    if (pomes > Money()) s.setText(row, 15, RoundToKopecks(pomes).toString(2));
    if (DoubleOf(svmes) > 0) s.setText(row, 16, RoundToKopecks(DoubleOf(svmes)).toString(2));
  }
  if (DoubleOf(v[9]) > 0) s.setText(row, 17, FieldText(v[9]));
  if (DoubleOf(v[10]) > 0) s.setText(row, 18, FieldText(v[10]));
  if (ncz > Money()) s.setText(row, 19, ncz.toString(2));
}

// The totals of the local register below its stays, the version line at P + 6.
void writeLocalTotals(const RunContext& ctx, workbook::Sheet& s, int P, const Totals& all,
                      const ChildFigures& children) {
  writeTotalLines(s, P + 1, QStringLiteral("Итого:"), all);
  s.setText(P + 3, 3, QStringLiteral(" в т.ч. по сопутств."));
  s.setText(P + 3, 14, FloatText(all.dop));
  writeChildren(s, P + 4, children, true);
  OutlineRange(s, cell(P + 1, 1), cell(P + 4, 19));
  s.setText(P + 6, 2, ctx.app.ReportVersionLine);
}

QString titleOf(const RunState& st) {
  return QStringLiteral("Реестр пролеченных больных с ") + DateText(st.PeriodBeg) + QStringLiteral(" по ") +
         DateText(st.PeriodEnd);
}

// The stays of the local register.
std::vector<Stay> readLocalStays(const QSqlDatabase& db, const ReportSet& repns, const QString& mcod) {
  Statement stays(db, repns.sql(QString::fromUtf8(kStaysHead) + QString::fromUtf8(kReestr2mWhere) +
                            QString::fromUtf8(kStaysByName)));
  repns.bind(stays).bind(QStringLiteral(":mcod"), mcod);
  return ReadRegisterStays(stays);
}

QString localHeading(const DocRun& d) {
  return TrimSpaces(d.lpu.Name) + QStringLiteral(" (") + d.ctx.st.InvoiceCareText + QStringLiteral(", местное население)");
}

// The local register in the work folder, where its first writing goes on the folder route.
QString localWorkFile(DocRun& d) {
  return WorkFolderFile(d.ctx, QStringLiteral("Sreestr") + d.N() + QStringLiteral(".xlsx"));
}

QString localPath(DocRun& d) {
  return d.ctx.st.XmlPackagesFound ? TempFile(d.ctx, QStringLiteral("Sreestr(") + d.kind() + QStringLiteral(").xlsx"))
                                   : localWorkFile(d);
}

// The texts of the local register and its template.
void addLocalTexts(InputDigest& digest, DocRun& d, const QString& tpl) {
  const QFileInfo t(tpl);
  digest.add(titleOf(d.ctx.st), localHeading(d), d.ctx.app.ReportVersionLine, tpl, t.size(), t.lastModified(),
             SheetRowLimit());
}

void addChildren(InputDigest& digest, const ChildFigures& children) {
  digest.add(children.has_value());
  if (children)
    for (const QVariant& v : *children) digest.add(v);
}

// What the local register is made of: the stays of its reports with their records of the run's
// payment kind, and the children's line.
LocalRegisterData readLocalData(const DocRun& d) {
  const QSqlDatabase& db = d.ctx.db;
  const auto repns = ReportSet::Slots(d.ctx.st, 0);
  const std::vector<Stay> list = readLocalStays(db, repns, d.lpu.Mcod);
  StaysDigest stays(list.size());
  RegisterRecords records(db, QString::fromUtf8(kReestr3));
  for (size_t i = 0; i < list.size(); ++i) {
    InputDigest& digest = stays.of(i);
    digest.addStay(list[i]);
    digest.addRecords(records.of(list, i, d.ctx.st.CurOplat));
  }
  InputDigest children;
  addChildren(children, readChildren(db, repns));
  return LocalRegisterData{stays.result() + children.result(), int(list.size())};
}

// Whether the local register saved before may be what writing it again gives: it was saved where
// that writing puts it or in the work folder, from the template found.
bool savedLocalMayStand(DocRun& d, const QString& tpl) {
  const QString& saved = d.ctx.st.LocalRegister.path;
  return !saved.isEmpty() && !tpl.isEmpty() && (saved == localPath(d) || saved == localWorkFile(d));
}

// The local register is written again after the out-of-region patients, from then on into the
// package route's folder. When it is made from the same as the one saved before and that file is
// as it was saved, the saved file is what the write would give: it goes where the write would
// put it (the work folder's one is removed all the same) and the gauge shows the same. False
// when the register has to be written.
bool keepSavedLocal(DocRun& d, const QString& tpl, Gauge& gauge) {
  RunContext& ctx = d.ctx;
  SavedDocument& saved = ctx.st.LocalRegister;
  if (!savedLocalMayStand(d, tpl)) return false;
  const QString path = localPath(d);
  InputDigest texts;
  addLocalTexts(texts, d, tpl);
  const LocalRegisterData data = readLocalData(d);
  if (texts.result() + data.digest != saved.inputs || fileDigest(saved.path) != saved.bytes) return false;
  if (saved.path != path) {
    if (!fs::makePath(QFileInfo(path).absolutePath())) return false;
    QFile::remove(path);
    if (!QFile::rename(saved.path, path)) return false;
    saved.path = path;
    QFile moved(path);
    if (moved.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
      moved.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
  }
  gauge.restart(data.stays);
  for (int i = 0; i < data.stays; ++i) gauge.step();
  ctx.st.WrittenDocuments << path;
  return true;
}

bool writeLocal(DocRun& d) {
  RunContext& ctx = d.ctx;
  RunState& st = ctx.st;
  if (ctx.app.ExcelTemplateDir.isEmpty()) return true;
  Gauge gauge(ctx.op, QStringLiteral("Формирование реестра пролеченных больных..."));
  st.InvoiceCareText = RegistryCareText(st, HospitalCareText(d.hospitalType()));
  const QString workFile = localWorkFile(d);
  if (keepSavedLocal(d, FindTemplate(ctx, QStringLiteral("sreestr.xlsx")), gauge)) {
    if (workFile != st.LocalRegister.path) RemoveOutput(workFile);
    return true;
  }
  st.LocalRegister = {};
  RemoveOutput(workFile);
  const QString tpl = RequireTemplate(ctx, QStringLiteral("sreestr.xlsx"));
  if (tpl.isEmpty()) return false;
  auto book = StartWorkbook(ctx, tpl);
  if (!book) return false;
  workbook::Sheet& s = book->active();
  s.setText(1, 1, titleOf(st));
  s.setText(3, 1, localHeading(d));

  // The texts apart from the data: the data may be read again on other connections.
  InputDigest texts, children;
  addLocalTexts(texts, d, tpl);
  const auto repns = ReportSet::Slots(st, 0);
  const std::vector<Stay> list = readLocalStays(ctx.db, repns, d.lpu.Mcod);
  gauge.restart(int(list.size()));

  SheetRun run(s, kCopiedRows, kColumns);
  StayWriter writer(ctx, run, true, kLocalTail);
  StaysDigest data(list.size());
  writer.digest = &data;
  Totals all;
  writer.write(list, all, &gauge);
  writer.reserveTail();
  const ChildFigures childFigures = readChildren(ctx.db, repns);
  addChildren(children, childFigures);
  writeLocalTotals(ctx, writer.sheet(), writer.P, all, childFigures);
  s.select(8, 1);

  if (all.total > 0) {
    const QString path = localPath(d);
    SaveWorkbook(d.ctx, *book, path);
    st.LocalRegister = {path, texts.result() + data.result() + children.result(), fileDigest(path)};
  }
  return true;
}

// An insurer's block of an out-of-region register: its name, its stays and its total lines; the
// block of the next insurer is copied below unless this one is the last.
void writeInsurerName(workbook::Sheet& s, int row, const QString& name) {
  s.setText(row, 2, name);
  const workbook::Range nameCell(row, 2, row, 2);
  s.setBold(nameCell, true);
  s.setFontSize(nameCell, 8);
  s.setItalic(nameCell, true);
}

void writeInsurerBlock(StayWriter& writer, const TemplateBlock& insurerBlock, const std::vector<Stay>& stays,
                       const QString& name, bool last, Totals& slotTotals) {
  writeInsurerName(writer.sheet(), writer.P - 4, name);
  // A continuation sheet names the insurer whose stays go on there.
  writer.onNewSheet = [&name](workbook::Sheet& next) { writeInsurerName(next, 4, name); };

  Totals insurer;
  writer.write(stays, insurer, nullptr);
  writer.onNewSheet = nullptr;
  workbook::Sheet& s = writer.sheet();
  int P = writer.P;
  writeTotalLines(s, P + 1, QStringLiteral("Итого по страх. компании"), insurer);
  s.setText(P + 3, 3, QStringLiteral("в т.ч. по сопутств."));
  s.setText(P + 3, 14, FloatText(insurer.dop));
  s.setItalic(workbook::Range(P + 1, 1, P + 3, 19), true);
  OutlineRange(s, cell(P + 1, 1), cell(P + 3, 19));
  slotTotals.add(insurer);
  P += 5;
  if (!last) insurerBlock.copyTo(s, P, 1);
  writer.P = P + 3;
}

// The totals of every insurer of a slot, the children's line and the version line from row P - 3.
void writeSlotTotals(const RunContext& ctx, workbook::Sheet& s, int P, const Totals& slotTotals,
                     const ReportSet& repns) {
  s.setText(P - 3, 2, QStringLiteral("По всем страховым организациям"));
  s.setBold(workbook::Range(P - 3, 2, P - 3, 2), true);
  writeTotalLines(s, P - 2, QStringLiteral("Итого"), slotTotals);
  s.setText(P, 3, QStringLiteral("в т.ч. по сопутств."));
  s.setText(P, 14, FloatText(slotTotals.dop));
  writeChildren(s, P + 1, readChildren(ctx.db, repns), false);
  OutlineRange(s, cell(P - 2, 1), cell(P + 1, 19));
  s.setText(P + 3, 2, ctx.app.ReportVersionLine);
}

bool writeOutOfRegion(DocRun& d) {
  RunContext& ctx = d.ctx;
  RunState& st = ctx.st;
  RemoveOutput(WorkFolderFile(ctx, QStringLiteral("Sreestri") + d.N() + QStringLiteral(".xlsx")));
  st.ExtraZipFiles.clear();
  const QString tpl = FindTemplate(ctx, QStringLiteral("sreestr.xlsx"));
  const int count = SlotCount(st, 1);
  if (tpl.isEmpty() || count < 1) return true;
  Gauge gauge(ctx.op, QStringLiteral("Формирование реестра пролеченных больных..."));

  // The statements of one slot's report.
  const auto single = ReportSet::Single(0);
  Statement insurers(ctx.db, single.sql(QString::fromUtf8(kReestr1)));
  Statement stays(ctx.db, single.sql(QString::fromUtf8(kStaysHead) + QString::fromUtf8(kReestr2Where) +
                                 QString::fromUtf8(kStaysByName)));
  for (int i = 0; i < count; ++i) {
    const rRepn slot = st.ReportLists[1][i];
    // A cleared slot carries no hospital type: no care text or file name of its own.
    if (slot.Tip < 1 || slot.Tip > 4) continue;
    st.InvoiceCareText = HospitalCareText(slot.Tip);
    auto book = StartWorkbook(ctx, tpl);
    if (!book) return false;
    workbook::Sheet& s = book->active();
    const TemplateBlock insurerBlock(s, kInsurerBlock);
    s.setText(1, 1, titleOf(st));
    s.setText(3, 1, TrimSpaces(d.lpu.Name) + QStringLiteral(" (") + st.InvoiceCareText +
                        QStringLiteral(", иногороднее население)"));

    const auto repns = ReportSet::Single(slot.Repn);
    repns.bind(insurers).bind(QStringLiteral(":oplat"), st.CurOplat);
    insurers.exec();
    std::vector<std::pair<QString, QString>> list;
    while (insurers.next()) list.emplace_back(insurers.value(0).toString(), insurers.value(1).toString());
    gauge.restart(int(list.size()));

    SheetRun run(s, kCopiedRows, kColumns);
    StayWriter writer(ctx, run, false, kInsurerTail);
    Totals slotTotals;
    for (size_t j = 0; j < list.size(); ++j) {
      repns.bind(stays).bind(QStringLiteral(":polis"), list[j].first);
      writeInsurerBlock(writer, insurerBlock, ReadRegisterStays(stays), list[j].second, j + 1 == list.size(),
                        slotTotals);
      gauge.step();
    }
    writeSlotTotals(ctx, writer.sheet(), writer.P, slotTotals, repns);
    s.select(8, 1);

    if (slotTotals.total > 0) {
      const QString path = OutOfRegionFile(
          ctx, NumberedFileName(QStringLiteral("Sreestri") + QString::number(slot.Tip) + QStringLiteral("(") + d.kind() +
                                    QStringLiteral(").xlsx"),
                                SlotTypeOrdinal(st, 1, i)));
      SaveWorkbook(d.ctx, *book, path);
      st.ExtraZipFiles << path;
    }
  }
  return true;
}

}  // namespace

bool WriteTreatedRegister(DocRun& d, int population) {
  return population == 0 ? writeLocal(d) : writeOutOfRegion(d);
}

}  // namespace documents
