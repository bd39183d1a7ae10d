// Invoice workbooks: the one-channel invoices, the local invoice with its additional-tariff
// invoices and the out-of-region invoices.

#include "common/AppState.h"
#include "documents/ExcelHelpers.h"
#include "common/Operator.h"
#include "common/ReportPeriod.h"
#include "common/Text.h"
#include "platform/fs/Fs.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"
#include "reception/documents/Documents.h"

#include <vector>

namespace documents {

namespace {

const char* const kSfaktOnechCost =
    "select sum(m.kdoms) kdoms,sum(m.onech_cost) onech_cost from mtl m\n"
    "where (m.repn in (:repns))  and (m.oplat=1)";

// The records of a stay are found by the stay (m.repn+0: not by the report's index, which would
// read every record of the report for each stay).
const char* const kSfaktOnechCostInogr =
    "select sum(m.kdoms) kdoms,\n"
    "sum(m.onech_cost) onech_cost\n"
    "from STACION s\n"
    "left JOIN mtl m on ((s.repn=m.repn+0) and (s.id_ill=m.id_ill))\n"
    "where \n"
    "(s.repn in (:repns)) and (s.polis=:polis) and (m.oplat=1)";

// Insurers of the stays of the reports, with or without the reserve condition.
const char* const kSfakt1 =
    "select distinct s.polis, iif(c.comp_name is null, smo.name, c.comp_name) comp_name\n"
    "from STACION s\n"
    "left join company c on c.comp_code=s.polis\n"
    "left JOIN smo on smo.o_cod=s.polis\n"
    "where (s.repn in (:repns)) and exists (select 1 from mtl m where m.id_ill=s.id_ill and m.oplat=:oplat) and "
    "coalesce(s.dopfond,0)=:dopfond\n"
    "order by s.polis";
const char* const kSfakt1AnyReserve =
    "select distinct s.polis, iif(c.comp_name is null, smo.name, c.comp_name) comp_name\n"
    "from STACION s\n"
    "left join company c on c.comp_code=s.polis\n"
    "left JOIN smo on smo.o_cod=s.polis\n"
    "where (s.repn in (:repns)) and exists (select 1 from mtl m where m.id_ill=s.id_ill and m.oplat=:oplat)\n"
    "order by s.polis";

// The local invoice's sums (see reservePassSums) and the records they read: those of the reports,
// or, for day care of an institution with an attached population, those of its own statement.
const std::initializer_list<std::pair<const char*, const char*>> kSfakt2mSums = {
    {"kdoms", "m.kdoms"},
    {"ocncost", "m.ocncost-m.mod_ffoms_cost-m.mod_tfoms_cost-m.mod_train_cost"},
    {"dopcost", "m.dopcost"},
    {"withoutonech",
     "m.ocncost-coalesce(m.onech_cost,0)-coalesce(m.mod_ffoms_cost,0)-\n"
     "coalesce(m.mod_tfoms_cost,0)-coalesce(m.mod_train_cost,0)"}};
// The records and the stays are each read by their reports (a record's REPN is its stay's) and
// matched by a hash join (keys as expressions, here and in kSfaktAttFrom and kGetSmChild): cheaper
// than finding each record's stay by its key, and led by a condition on the stays alone the engine
// could walk every stay of the database.
const char* const kSfakt2mFrom =
    "from mtl m\n"
    "join stacion s on s.id_ill+0=m.id_ill+0\n"
    "where (m.repn in (:repns))  and (m.oplat=:oplat) and (s.repn in (:repns))";

const std::initializer_list<std::pair<const char*, const char*>> kSfaktAttSums = {
    {"KDOMS", "M.KDOMS"},
    {"OCNCOST", "M.OCNCOST - M.MOD_FFOMS_COST - M.MOD_TFOMS_COST - M.MOD_TRAIN_COST"},
    {"DOPCOST", "M.DOPCOST"},
    {"WITHOUTONECH", "M.COST_TRP"}};
const char* const kSfaktAttFrom =
    "from MTL M\n"
    "join STACION S on S.ID_ILL+0 = M.ID_ILL+0\n"
    "where (M.REPN in (:repns)) and (S.REPN in (:repns)) and\n"
    "(M.OPLAT = 1) and\n"
    "((S.MCOD = :MCOD) or(S.MCOD <> :MCOD))";

// m.repn+0: as in kSfaktOnechCostInogr.
const char* const kSfakt2 =
    "select sum(m.kdoms) kdoms,\n"
    "sum((m.ocncost-coalesce(m.mod_tfoms_cost,0)-coalesce(m.mod_ffoms_cost,0))) ocncost,\n"
    "sum(m.dopcost) dopcost,\n"
    "sum((m.ocncost-coalesce(m.onech_cost,0)-coalesce(m.mod_ffoms_cost,0)-\n"
    "coalesce(m.mod_tfoms_cost,0))) withoutonech,\n"
    "sum(m.onech_cost) onech_cost\n"
    "from STACION s\n"
    "left JOIN mtl m on ((s.repn=m.repn+0) and (s.id_ill=m.id_ill))\n"
    "where \n"
    "(s.repn in (:repns)) and (s.polis=:polis) and "
    "(m.oplat=:oplat)\n"
    "and coalesce(s.dopfond,0)=:dopfond";

const char* const kGetSm =
    "select coalesce(sum(m.mod_ffoms_cost),0) ffoms,\n"
    "coalesce(sum(m.mod_tfoms_cost),0) tfoms,\n"
    "coalesce(sum(m.mod_kd),0) kdoms  from mtl m\n"
    "where (m.repn in (:repns)) and (m.mod_ffoms_cost>0 or m.mod_tfoms_cost>0)";

const char* const kGetSmChild =
    "select coalesce(sum(m.mod_ffoms_cost),0) ffoms,\n"
    "coalesce(sum(m.mod_tfoms_cost),0) tfoms,\n"
    "coalesce(sum(m.mod_kd),0) kdoms  from mtl m\n"
    "join stacion s on s.id_ill+0=m.id_ill+0\n"
    "where (m.repn in (:repns)) and (m.mod_ffoms_cost>0 or m.mod_tfoms_cost>0)\n"
    "and s.repn in (:repns) and s.vozrast<18";

const char* const kGetTrain =
    "select coalesce(sum(m.mod_train_cost),0) train,\n"
    "coalesce(sum(m.kdoms),0) kdoms  from mtl m\n"
    "where m.repn in (:repns)";

const QString kInvoiceProgress = QStringLiteral("Формирование счет-фактуры...");

QString sql(const char* text) { return QString::fromUtf8(text); }

// The select list of sums of both reserve passes read in one pass over the records: for each
// name and expression, NAME0 sums it over the stays with DOPFOND 0 or null and NAME1 over those
// with DOPFOND 1, each in the order the records are read.
QString reservePassSums(std::initializer_list<std::pair<const char*, const char*>> sums) {
  QStringList columns;
  for (int pass = 0; pass <= 1; ++pass)
    for (const auto& [name, expression] : sums)
      columns << QStringLiteral("sum(iif(coalesce(s.dopfond,0)=") + QString::number(pass) + QStringLiteral(", ") +
                     QString::fromUtf8(expression) + QStringLiteral(", null)) ") + QString::fromUtf8(name) +
                     QString::number(pass);
  return QStringLiteral("select ") + columns.join(QStringLiteral(",\n")) + QLatin1Char('\n');
}

struct Insurer {
  QString polis;
  QString name;
};

std::vector<Insurer> insurers(Statement& q) {
  q.exec();
  std::vector<Insurer> out;
  while (q.next()) out.push_back({q.value(0).toString(), q.value(1).toString()});
  return out;
}

QString periodTail(const RunState& st) {
  return QStringLiteral(" с ") + DateText(st.PeriodBeg) + QStringLiteral(" по ") + DateText(st.PeriodEnd);
}

// "СЧЕТ № _____ от "DD.MM.YYYY "" with the last day of the report month.
QString invoiceNumberLine(const RunState& st) {
  const QDate last = ReportMonthLastDay(ReportPeriod{st.PeriodBeg, st.PeriodEnd});
  return QStringLiteral("СЧЕТ № _____ от \"") + DateText(last) + QStringLiteral(" \"");
}

// ---- file names ----

// Where an invoice goes: the run's report folder (reports read from dBase tables), the scratch
// folder or its out-of-region folder (the registry-package route).
enum class Route { ReportFolder, Scratch, OutOfRegionFolder };

// Which invoice a file holds, told by the tail of its name.
enum class Invoice { Main, OneChannel, Federal, Territorial, Training, NotAttached };

QString invoiceTail(Invoice invoice) {
  switch (invoice) {
    case Invoice::Main: return {};
    case Invoice::OneChannel: return QStringLiteral("_ON");
    case Invoice::Federal: return QStringLiteral("_FF");
    case Invoice::Territorial: return QStringLiteral("_TF");
    case Invoice::Training: return QStringLiteral("_TR");
    case Invoice::NotAttached: return QStringLiteral("_Neprik");
  }
  return {};
}

// An invoice's file: "Sfakt" ("Sfakti" for the out-of-region population); in the report folder
// "_NSZ" for the reserve pass and the run's hospital type; on the package route the slot's
// hospital type when given, "_NSZ" and the registry kind in brackets; then the invoice's tail.
QString invoicePath(const DocRun& d, Route route, int population, int pass, Invoice invoice, int slotType = 0) {
  const QString reserve = pass == 1 ? QStringLiteral("_NSZ") : QString();
  QString name = population == 1 ? QStringLiteral("Sfakti") : QStringLiteral("Sfakt");
  if (route == Route::ReportFolder)
    name += reserve + d.N();
  else
    name += (slotType > 0 ? QString::number(slotType) : QString()) + reserve + QStringLiteral("(") + d.kind() +
            QStringLiteral(")");
  name += invoiceTail(invoice) + QStringLiteral(".xlsx");
  switch (route) {
    case Route::ReportFolder: return WorkFolderFile(d.ctx, name);
    case Route::Scratch: return TempFile(d.ctx, name);
    case Route::OutOfRegionFolder: return OutOfRegionFile(d.ctx, name);
  }
  return {};
}

// ---- one-channel invoices ----

// The out-of-region rows: one per insurer of the reports' stays, whatever their reserve mark, so
// that the rows add up to the total; returns the row after them.
int outOfRegionOneChannelRows(DocRun& d, workbook::Sheet& s, const ReportSet& repns) {
  RunContext& ctx = d.ctx;
  const RunState& st = ctx.st;
  Statement list(ctx.db, repns.sql(sql(kSfakt1AnyReserve)));
  repns.bind(list).bind(QStringLiteral(":oplat"), st.CurOplat);
  const std::vector<Insurer> rows = insurers(list);

  Gauge gauge(ctx.op, kInvoiceProgress);
  gauge.restart(int(rows.size()));
  Statement one(ctx.db, repns.sql(sql(kSfaktOnechCostInogr)));
  int r = 16;
  for (const Insurer& ins : rows) {
    repns.bind(one).bind(QStringLiteral(":polis"), ins.polis);
    one.first();
    const int kd = IntOf(one.value(0));
    const Money o = MoneyOf(one.value(1));
    s.setText(r, 1, TrimSpaces(ins.name) + periodTail(st));
    s.setText(r, 2, st.DayUnitText);
    s.setText(r, 3, QString::number(kd));
    s.setText(r, 5, Fmt2(o));
    s.setText(r, 8, Fmt2(o));
    ++r;
    gauge.step();
  }
  return r;
}

// The one-channel invoice of a population (0 local, 1 out-of-region), the first time or the
// second time after the out-of-region documents. The local one is one line, the out-of-region
// one a line per insurer; it is saved when its one-channel amount is above zero.
bool oneChannelInvoice(DocRun& d, int population, bool secondTime) {
  RunContext& ctx = d.ctx;
  RunState& st = ctx.st;
  const bool outOfRegion = population == 1;
  if (outOfRegion && st.SavedInogRepn == 0) return true;
  st.CurRepn = outOfRegion ? st.SavedInogRepn : st.SavedLocalRepn;
  st.InvoiceCareText = RegistryCareText(st, HospitalCareText(d.hospitalType()));
  RemoveOutput(invoicePath(d, Route::ReportFolder, population, 0, Invoice::OneChannel));
  if (secondTime) RemoveOutput(invoicePath(d, Route::Scratch, population, 0, Invoice::OneChannel));
  const QString tpl = RequireTemplate(ctx, QStringLiteral("sfakt_on.xlsx"));
  if (tpl.isEmpty()) return false;
  // The first time only a run whose out-of-region reports are known makes it; the second time
  // an empty list makes it with report number 0, so its total is null and it is not saved.
  if (outOfRegion && !secondTime && SlotCount(st, 1) < 1) return true;

  auto book = StartWorkbook(ctx, tpl);
  if (!book) return false;
  workbook::Sheet& s = book->active();
  WriteInvoiceHeader(s, d.lpu, d.fund, st.InvoiceCareText);
  if (outOfRegion)
    s.setText(3, 2,
              TrimSpaces(d.lpu.Fname) + QStringLiteral(" (") + st.InvoiceCareText + QStringLiteral(", иногородние)"));
  s.setText(16, 1, PeriodLine(st.PeriodBeg, st.PeriodEnd));

  const auto repns = ReportSet::Slots(st, population);
  Statement total(ctx.db, repns.sql(sql(kSfaktOnechCost)));
  repns.bind(total);
  total.first();
  const Money onech = MoneyOf(total.value(1));
  if (outOfRegion)
    WriteOneChannelTotal(s, outOfRegionOneChannelRows(d, s, repns), onech, d.head, d.accountant);
  else
    WriteOneChannelLine(s, st.DayUnitText, IntOf(total.value(0)), onech, d.head, d.accountant);
  if (!(onech > Money())) return true;

  Route route = Route::Scratch;
  if (!st.XmlPackagesFound)
    route = Route::ReportFolder;
  else if (outOfRegion && secondTime)
    route = Route::OutOfRegionFolder;
  const QString path = invoicePath(d, route, population, 0, Invoice::OneChannel);
  if (!(outOfRegion && secondTime)) {
    SaveWorkbook(d.ctx, *book, path);
    return true;
  }
  try {
    SaveWorkbook(d.ctx, *book, path);
  } catch (const workbook::Error&) {
    reception::TellWhenNoRowsHeld(ctx, QStringLiteral("Ошибка в строке - 18396"));
  }
  return true;
}

// ---- the local invoice ----

// Bed days and amount of the local invoice of both reserve passes: without the one-channel part,
// with the additional tariff. Day care of an institution with an attached population reads
// them from its own statement, the second set with the one-channel part.
LocalInvoiceSums readLocalInvoiceSums(const DocRun& d, bool attached, bool secondSet) {
  const QSqlDatabase& db = d.ctx.db;
  const auto repns = ReportSet::Slots(d.ctx.st, 0);
  const QString mcod = d.lpu.Mcod;
  const int oplat = d.ctx.st.CurOplat;
  Statement src(db, repns.sql(attached ? reservePassSums(kSfaktAttSums) + sql(kSfaktAttFrom)
                                   : reservePassSums(kSfakt2mSums) + sql(kSfakt2mFrom)));
  repns.bind(src);
  if (attached)
    src.bind(QStringLiteral(":MCOD"), mcod);
  else
    src.bind(QStringLiteral(":oplat"), oplat);
  LocalInvoiceSums r;
  if (!src.first()) return r;
  const QString main = attached && secondSet ? QStringLiteral("OCNCOST") : QStringLiteral("WITHOUTONECH");
  for (int pass = 0; pass <= 1; ++pass) {
    const QString n = QString::number(pass);
    r[size_t(pass)].kd = IntOf(src.value(QStringLiteral("KDOMS") + n));
    r[size_t(pass)].sum = MoneyOf(src.value(main + n)) + MoneyOf(src.value(QStringLiteral("DOPCOST") + n));
  }
  return r;
}

bool attachedInvoice(const DocRun& d) { return !(d.hospitalType() == 1 || d.lpu.Attach == 0); }

// Rows 16 and 17 of the local invoice, the grid and the signatures.
void writeLocalInvoiceRows(const DocRun& d, workbook::Sheet& s, const LocalInvoicePassSums& v) {
  const RunState& st = d.ctx.st;
  s.setText(16, 2, st.DayUnitText);
  s.setText(16, 3, QString::number(v.kd));
  s.setText(16, 5, Fmt2(v.sum));
  s.setText(16, 8, Fmt2(v.sum));
  s.setText(17, 1, QStringLiteral("Всего"));
  s.setText(17, 3, QString::number(v.kd));
  s.setText(17, 8, Fmt2(v.sum));
  GridRange(s, QStringLiteral("A16"), QStringLiteral("H17"));
  WriteSignatureRows(s, 19, 5, 6, d.head, d.accountant);
}

// ---- additional-tariff invoices ----

const QString kTf = QStringLiteral(
    "Оплата медицинской помощи по дополнительному тарифу на поэтапный переход к оказанию медицинской помощи в "
    "соответствии со стандартами медицинской помощи, устанавливаемыми Минздравсоцразвития ( бюджет ТФ ОМС). За "
    "период с ");
const QString kTr = QStringLiteral(
    "Оплата медицинской помощи по дополнительному тарифу на повышение квалификации врачебных кадров За период с ");

struct ModernSums {
  double ffoms = 0;
  double tfoms = 0;
  int kdoms = 0;
};

// The sums of every report of the population's slots.
ModernSums modernSums(const QSqlDatabase& db, const char* text, const ReportSet& reports) {
  Statement q(db, reports.sql(sql(text)));
  reports.bind(q);
  ModernSums r;
  if (q.first()) {
    r.ffoms = DoubleOf(q.value(0));
    r.tfoms = DoubleOf(q.value(1));
    r.kdoms = IntOf(q.value(2));
  }
  return r;
}

// The additional-tariff template opened with the invoice header (and the out-of-region invoice
// number line); nothing after the message when it is missing or cannot be opened.
std::unique_ptr<workbook::Workbook> openTariffInvoice(DocRun& d, bool outOfRegion) {
  RunContext& ctx = d.ctx;
  const QString tpl = RequireTemplate(ctx, QStringLiteral("sfaktM.xlsx"));
  if (tpl.isEmpty()) return nullptr;
  auto book = StartWorkbook(ctx, tpl);
  if (!book) return nullptr;
  workbook::Sheet& s = book->active();
  WriteInvoiceHeader(s, d.lpu, d.fund, ctx.st.InvoiceCareText);
  if (outOfRegion) s.setText(1, 1, invoiceNumberLine(ctx.st));
  return book;
}

QString tariffPeriod(const RunState& st) { return DateText(st.PeriodBeg) + QStringLiteral(" по ") + DateText(st.PeriodEnd); }

// One fund's invoice (federal or territorial): the sum and bed days of the report, the
// children's row, the total row.
bool fundInvoice(DocRun& d, bool outOfRegion, bool federal, double amount, int kdoms, const ReportSet& reports) {
  RunContext& ctx = d.ctx;
  const RunState& st = ctx.st;
  auto book = openTariffInvoice(d, outOfRegion);
  if (!book) return false;
  workbook::Sheet& s = book->active();
  if (federal && outOfRegion) {
    s.setText(5, 2, TrimSpaces(d.lpu.ModPc) + QStringLiteral(" ") + TrimSpaces(d.lpu.ModRecPay) + QStringLiteral(" ") +
                        TrimSpaces(d.lpu.ModBank));
    s.setText(7, 2, TrimSpaces(d.lpu.ModBikBank));
    s.setText(8, 1, QStringLiteral("КБК"));
    s.setText(8, 2, TrimSpaces(d.lpu.ModKbk));
  }
  const QString title = federal ? FederalTariffText(d.hospitalType()) : kTf;
  s.setText(16, 1, title + tariffPeriod(st));
  s.setText(16, 2, st.DayUnitText);
  s.setText(16, 3, QString::number(kdoms));
  s.setNumber(16, 5, (outOfRegion ? 13 : 10) + (federal ? 0 : 1));
  s.setText(16, 9, FloatText(amount));
  const ModernSums child = modernSums(ctx.db, kGetSmChild, reports);
  const double childAmount = federal ? child.ffoms : child.tfoms;
  s.setText(17, 1, QStringLiteral("в том числе дети:"));
  s.setText(17, 2, st.DayUnitText);
  s.setText(17, 3, QString::number(child.kdoms));
  s.setText(17, 5, FloatText(childAmount));
  s.setText(17, 9, FloatText(childAmount));
  s.setText(18, 1, QStringLiteral("Всего"));
  s.setText(18, 3, QString::number(kdoms));
  s.setText(18, 9, FloatText(amount));
  GridRange(s, QStringLiteral("A16"), QStringLiteral("I18"));
  WriteSignatureRows(s, 20, 5, outOfRegion ? 9 : 7, d.head, d.accountant);
  SaveWorkbook(d.ctx, *book, invoicePath(d, Route::ReportFolder, outOfRegion ? 1 : 0, 0,
                                  federal ? Invoice::Federal : Invoice::Territorial));
  return true;
}

// The training invoice of the local population, when the report has a training sum.
bool trainingInvoice(DocRun& d) {
  RunContext& ctx = d.ctx;
  const RunState& st = ctx.st;
  const auto reports = ReportSet::Slots(st, 0);
  Statement train(ctx.db, reports.sql(sql(kGetTrain)));
  reports.bind(train);
  if (!train.first()) return true;
  const double trainSum = DoubleOf(train.value(0));
  const int kdoms = IntOf(train.value(1));
  if (!(trainSum > 0)) return true;
  auto book = openTariffInvoice(d, false);
  if (!book) return false;
  workbook::Sheet& s = book->active();
  s.setText(16, 1, kTr + tariffPeriod(st));
  s.setText(16, 2, st.DayUnitText);
  s.setText(16, 3, QString::number(kdoms));
  s.setNumber(16, 5, 12);
  s.setText(16, 9, FloatText(trainSum));
  s.setText(17, 1, QStringLiteral("Всего"));
  s.setText(17, 3, QString::number(kdoms));
  s.setText(17, 9, FloatText(trainSum));
  GridRange(s, QStringLiteral("A16"), QStringLiteral("I17"));
  WriteSignatureRows(s, 19, 5, 7, d.head, d.accountant);
  SaveWorkbook(d.ctx, *book, invoicePath(d, Route::ReportFolder, 0, 0, Invoice::Training));
  return true;
}

// ---- out-of-region invoices ----

// The out-of-region invoice of a slot's report in one reserve pass: a row per insurer of its
// stays, then the total. False when the workbook cannot be started.
bool outOfRegionInvoice(DocRun& d, const QString& tpl, int index, int pass, Statement& list, Statement& one,
                        Gauge& gauge) {
  RunContext& ctx = d.ctx;
  const RunState& st = ctx.st;
  const rRepn& slot = st.ReportLists[1][size_t(index)];
  const auto repns = ReportSet::Single(slot.Repn);
  auto book = StartWorkbook(ctx, tpl);
  if (!book) return false;
  workbook::Sheet& s = book->active();
  s.setText(1, 1, invoiceNumberLine(st));
  WriteInvoiceHeader(s, d.lpu, d.fund, st.InvoiceCareText);
  s.setText(16, 1, PeriodLine(st.PeriodBeg, st.PeriodEnd));

  int r = 16;
  Money total;
  int days = 0;
  repns.bind(list).bind(QStringLiteral(":oplat"), st.CurOplat).bind(QStringLiteral(":dopfond"), pass);
  const std::vector<Insurer> rows = insurers(list);
  gauge.restart(int(rows.size()));
  for (const Insurer& ins : rows) {
    repns.bind(one)
        .bind(QStringLiteral(":polis"), ins.polis)
        .bind(QStringLiteral(":oplat"), st.CurOplat)
        .bind(QStringLiteral(":dopfond"), pass);
    int kd = 0;
    Money sum;
    if (one.first()) {
      kd = IntOf(one.value(QStringLiteral("KDOMS")));
      sum = MoneyOf(one.value(QStringLiteral("DOPCOST"))) + MoneyOf(one.value(QStringLiteral("WITHOUTONECH")));
    }
    total = RoundToKopecks(total + sum);
    days += kd;
    s.setText(r, 1, TrimSpaces(ins.name) + periodTail(st));
    s.setText(r, 2, DayUnitOf(slot.Tip));
    s.setText(r, 3, QString::number(kd));
    s.setText(r, 5, Fmt2(sum));
    s.setText(r, 8, Fmt2(sum));
    ++r;
    gauge.step();
  }
  s.setText(r, 1, QStringLiteral("Всего"));
  s.setText(r, 3, QString::number(days));
  s.setText(r, 8, Fmt2(total));
  GridRange(s, QStringLiteral("A16"), QStringLiteral("H") + QString::number(r));
  WriteSignatureRows(s, r + 3, 6, 8, d.head, d.accountant);

  if (!(RoundToKopecks(total) > Money())) return true;
  // The next reports of a hospital type (of the desk, on the folder route) get names of their own.
  const QString path =
      st.XmlPackagesFound
          ? NumberedFileName(invoicePath(d, Route::OutOfRegionFolder, 1, pass, Invoice::Main, slot.Tip),
                             SlotTypeOrdinal(st, 1, index))
          : NumberedFileName(invoicePath(d, Route::ReportFolder, 1, pass, Invoice::Main), index + 1);
  try {
    QString error;
    if (!fs::makePath(OutOfRegionFile(ctx, QString()), &error)) throw workbook::Error(error);
    SaveWorkbook(d.ctx, *book, path);
  } catch (const workbook::Error&) {
    reception::TellWhenNoRowsHeld(ctx, QStringLiteral("Ошибка в строке - 17400"));
  }
  return true;
}

}  // namespace

DocRun::DocRun(RunContext& c) : ctx(c) {
  lpu = LoadInstitution(ctx.db, ctx.in.LpuId);
  fund = LoadFundRequisites(ctx.db);
  head = SignatureName(lpu.GlVr);
  accountant = SignatureName(lpu.GlBx);
}

int DocRun::hospitalType() const { return ctx.in.HospitalType; }
QString DocRun::N() const { return QString::number(ctx.in.HospitalType); }
QString DocRun::kind() const { return ctx.st.RegistryKindName; }

bool WriteOneChannelInvoices(DocRun& d, bool secondTime) {
  if (d.ctx.st.SavedLocalRepn == 0) return true;
  return oneChannelInvoice(d, 0, secondTime) && oneChannelInvoice(d, 1, secondTime);
}

bool WriteLocalInvoice(DocRun& d, bool secondSet) {
  RunContext& ctx = d.ctx;
  RunState& st = ctx.st;
  st.CurRepn = st.SavedLocalRepn;
  Gauge gauge(ctx.op, kInvoiceProgress);
  if (ctx.app.ExcelTemplateDir.isEmpty()) {
    ReportDocumentsStop(ctx, QStringLiteral("Не найден путь к файлам шаблонам! Прдолжение невозможно."));
    return false;
  }
  st.InvoiceCareText = HospitalCareText(d.hospitalType());
  if (secondSet) st.InvoiceCareText = RegistryCareText(st, st.InvoiceCareText);
  for (const Invoice invoice : {Invoice::Main, Invoice::Federal, Invoice::Territorial, Invoice::NotAttached})
    RemoveOutput(invoicePath(d, Route::ReportFolder, 0, 0, invoice));
  RemoveOutput(invoicePath(d, Route::ReportFolder, 0, 1, Invoice::Main));
  const QString tpl = RequireTemplate(ctx, QStringLiteral("sfakt.xlsx"));
  if (tpl.isEmpty()) return false;

  const bool attached = attachedInvoice(d);
  const LocalInvoiceSums passSums = readLocalInvoiceSums(d, attached, secondSet);
  for (int pass = 0; pass <= 1; ++pass) {
    auto book = StartWorkbook(ctx, tpl);
    if (!book) return false;
    workbook::Sheet& s = book->active();
    WriteInvoiceHeader(s, d.lpu, d.fund, st.InvoiceCareText);
    s.setText(16, 1, PeriodLine(st.PeriodBeg, st.PeriodEnd));
    const LocalInvoicePassSums& sums = passSums[size_t(pass)];
    writeLocalInvoiceRows(d, s, sums);
    if (RoundToKopecks(sums.sum) > Money())
      SaveWorkbook(d.ctx, *book, invoicePath(d, st.XmlPackagesFound ? Route::Scratch : Route::ReportFolder, 0, pass,
                                      Invoice::Main));
  }
  return secondSet ? true : WriteAdditionalTariffInvoices(d, false);
}

bool WriteAdditionalTariffInvoices(DocRun& d, bool outOfRegion) {
  const auto reports = ReportSet::Slots(d.ctx.st, outOfRegion ? 1 : 0);
  const ModernSums sums = modernSums(d.ctx.db, kGetSm, reports);
  if (sums.ffoms > 0 && !fundInvoice(d, outOfRegion, true, sums.ffoms, sums.kdoms, reports)) return false;
  if (sums.tfoms > 0 && !fundInvoice(d, outOfRegion, false, sums.tfoms, sums.kdoms, reports)) return false;
  return outOfRegion || trainingInvoice(d);
}

bool WriteOutOfRegionInvoices(DocRun& d) {
  RunContext& ctx = d.ctx;
  RunState& st = ctx.st;
  Gauge gauge(ctx.op, kInvoiceProgress);
  if (ctx.app.ExcelTemplateDir.isEmpty()) return true;
  st.InvoiceCareText = HospitalCareText(d.hospitalType()) + QStringLiteral(", иногородние");
  for (const Invoice invoice : {Invoice::Main, Invoice::Federal, Invoice::Territorial})
    RemoveOutput(invoicePath(d, Route::ReportFolder, 1, 0, invoice));
  const QString tpl = FindTemplate(ctx, QStringLiteral("sfakt.xlsx"));
  const int count = SlotCount(st, 1);
  if (tpl.isEmpty() || count < 1) return true;

  // The statements of one slot's report.
  const auto single = ReportSet::Single(0);
  Statement list(ctx.db, single.sql(sql(kSfakt1)));
  Statement one(ctx.db, single.sql(sql(kSfakt2)));
  for (int i = 0; i < count; ++i) {
    const rRepn slot = st.ReportLists[1][i];
    // A cleared slot carries no hospital type: no care text, day unit or file name of its own.
    if (slot.Tip < 1 || slot.Tip > 4) continue;
    st.InvoiceCareText = HospitalCareText(slot.Tip);
    for (int pass = 0; pass <= 1; ++pass)
      if (!outOfRegionInvoice(d, tpl, i, pass, list, one, gauge)) return false;
    if (!WriteAdditionalTariffInvoices(d, true)) return false;
  }
  return true;
}

}  // namespace documents
