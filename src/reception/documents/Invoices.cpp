// Invoice workbooks: the one-channel invoices, the local invoice with its additional-tariff
// invoices and the out-of-region invoices.

#include "common/AppState.h"
#include "common/ExcelHelpers.h"
#include "common/Operator.h"
#include "common/ReportPeriod.h"
#include "common/Text.h"
#include "platform/fs/Fs.h"
#include "reception/RunContext.h"
#include "reception/documents/Documents.h"

#include <vector>

namespace documents {

namespace {

const char* const kSfaktOnechCost =
    "select sum(m.kdoms) kdoms,sum(m.onech_cost) onech_cost from mtl m\n"
    "where (m.repn=:repn1 or m.repn=:repn2 or m.repn=:repn3 or m.repn=:repn4)  and (m.oplat=1)";

const char* const kSfaktOnechCostInogr =
    "select sum(m.kdoms) kdoms,\n"
    "sum(m.onech_cost) onech_cost\n"
    "from STACION s\n"
    "left JOIN mtl m on ((s.repn=m.repn) and (s.id_ill=m.id_ill))\n"
    "where \n"
    "(s.repn=:repn1 or s.repn=:repn2 or s.repn=:repn3 or s.repn=:repn4) and (s.polis=:polis) and (m.oplat=1)";

// Insurers of the stays of the reports, with or without the reserve condition.
const char* const kSfakt1 =
    "select distinct s.polis, iif(c.comp_name is null, smo.name, c.comp_name) comp_name\n"
    "from STACION s\n"
    "left join company c on c.comp_code=s.polis\n"
    "left JOIN smo on smo.o_cod=s.polis\n"
    "left join mtl m on m.id_ill=s.id_ill\n"
    "where (s.repn=:repn1 or s.repn=:repn2 or s.repn=:repn3 or s.repn=:repn4) and (m.oplat=:oplat) and "
    "coalesce(s.dopfond,0)=:dopfond\n"
    "order by s.polis";
const char* const kSfakt1AnyReserve =
    "select distinct s.polis, iif(c.comp_name is null, smo.name, c.comp_name) comp_name\n"
    "from STACION s\n"
    "left join company c on c.comp_code=s.polis\n"
    "left JOIN smo on smo.o_cod=s.polis\n"
    "left join mtl m on m.id_ill=s.id_ill\n"
    "where (s.repn=:repn1 or s.repn=:repn2 or s.repn=:repn3 or s.repn=:repn4) and (m.oplat=:oplat)\n"
    "order by s.polis";

const char* const kSfakt2m =
    "select sum(m.kdoms) kdoms,\n"
    "sum(m.ocncost-m.mod_ffoms_cost-m.mod_tfoms_cost-m.mod_train_cost) ocncost,\n"
    "sum(m.dopcost) dopcost,sum(m.onech_cost) onech_cost,\n"
    "sum(m.ocncost-coalesce(m.onech_cost,0)-coalesce(m.mod_ffoms_cost,0)-\n"
    "coalesce(m.mod_tfoms_cost,0)-coalesce(m.mod_train_cost,0)) withoutonech from mtl m\n"
    "join stacion s on s.id_ill=m.id_ill\n"
    "where ((m.repn=:repn1) or (m.repn=:repn2) or (m.repn=:repn3) or (m.repn=:repn4))  and (m.oplat=:oplat)\n"
    "and coalesce(s.dopfond,0)=:dopfond";

const char* const kSfaktAtt =
    "select sum(M.KDOMS) KDOMS, sum(M.OCNCOST - M.MOD_FFOMS_COST - M.MOD_TFOMS_COST - M.MOD_TRAIN_COST) OCNCOST,\n"
    "sum(M.DOPCOST) DOPCOST, sum(M.COST_TRP) as WITHOUTONECH\n"
    "from MTL M\n"
    "join STACION S on S.ID_ILL = M.ID_ILL\n"
    "where ((M.REPN = :REPN1) or (M.REPN = :REPN2) or (M.REPN = :REPN3) or (M.REPN = :REPN4)) and\n"
    "(M.OPLAT = 1) and\n"
    "((S.MCOD = :MCOD) or(S.MCOD <> :MCOD)) and coalesce(S.DOPFOND,0)=:dopfond";

const char* const kSfakt2 =
    "select sum(m.kdoms) kdoms,\n"
    "sum((m.ocncost-coalesce(m.mod_tfoms_cost,0)-coalesce(m.mod_ffoms_cost,0))) ocncost,\n"
    "sum(m.dopcost) dopcost,\n"
    "sum((m.ocncost-coalesce(m.onech_cost,0)-coalesce(m.mod_ffoms_cost,0)-\n"
    "coalesce(m.mod_tfoms_cost,0))) withoutonech,\n"
    "sum(m.onech_cost) onech_cost\n"
    "from STACION s\n"
    "left JOIN mtl m on ((s.repn=m.repn) and (s.id_ill=m.id_ill))\n"
    "where \n"
    "((s.repn=:repn1) or (s.repn=:repn2) or (s.repn=:repn3) or (s.repn=:repn4)) and (s.polis=:polis) and "
    "(m.oplat=:oplat)\n"
    "and coalesce(s.dopfond,0)=:dopfond";

const char* const kGetSm =
    "select coalesce(sum(m.mod_ffoms_cost),0) ffoms,\n"
    "coalesce(sum(m.mod_tfoms_cost),0) tfoms,\n"
    "coalesce(sum(m.mod_kd),0) kdoms  from mtl m\n"
    "where m.repn=:repn and (m.mod_ffoms_cost>0 or m.mod_tfoms_cost>0)";

const char* const kGetSmChild =
    "select coalesce(sum(m.mod_ffoms_cost),0) ffoms,\n"
    "coalesce(sum(m.mod_tfoms_cost),0) tfoms,\n"
    "coalesce(sum(m.mod_kd),0) kdoms  from mtl m\n"
    "join stacion s on m.id_ill=s.id_ill\n"
    "where m.repn=:repn and (m.mod_ffoms_cost>0 or m.mod_tfoms_cost>0)\n"
    "and s.vozrast<18";

const char* const kGetTrain =
    "select coalesce(sum(m.mod_train_cost),0) train,\n"
    "coalesce(sum(m.kdoms),0) kdoms  from mtl m\n"
    "where m.repn=:repn";

const QString kInvoiceProgress = QStringLiteral("Формирование счет-фактуры...");

QString sql(const char* text) { return QString::fromUtf8(text); }

struct Insurer {
  QString polis;
  QString name;
};

std::vector<Insurer> insurers(Query& q) {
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

// ---- one-channel invoices ----

bool localOneChannel(DocRun& d, bool secondTime) {
  RunContext& ctx = d.ctx;
  RunState& st = ctx.st;
  st.CurRepn = st.SavedLocalRepn;
  st.InvoiceCareText = RegistryCareText(st, HospitalCareText(d.hospitalType()));
  RemoveOutput(WorkFolderFile(ctx, QStringLiteral("Sfakt") + d.N() + QStringLiteral("_ON.xlsx")));
  if (secondTime) RemoveOutput(TempFile(ctx, QStringLiteral("Sfakt(") + d.kind() + QStringLiteral(")_ON.xlsx")));
  const QString tpl = FindTemplate(ctx, QStringLiteral("sfakt_on.xlsx"));
  if (tpl.isEmpty()) {
    ReportMissingTemplate(ctx, QStringLiteral("sfakt_on.xlsx"));
    return false;
  }
  auto book = StartWorkbook(ctx, tpl);
  if (!book) return false;
  workbook::Sheet& s = book->active();
  WriteInvoiceHeader(s, d.lpu, d.fund, st.InvoiceCareText);
  s.setText(16, 1, PeriodLine(st.PeriodBeg, st.PeriodEnd));

  Query q(ctx.db, sql(kSfaktOnechCost));
  q.bindSlots(SlotParams(st, 0));
  q.first();
  const int kdoms = IntOf(q.value(0));
  const Money onech = MoneyOf(q.value(1));

  s.setText(16, 2, st.DayUnitText);
  s.setNumber(16, 3, kdoms);
  s.setNumber(17, 3, kdoms);
  s.setText(17, 1, QStringLiteral("Всего"));
  for (int row : {16, 17})
    for (int col : {5, 8}) s.setNumber(row, col, onech.toDouble());
  GridRange(s, QStringLiteral("A16"), QStringLiteral("H17"));
  WriteSignatureRows(s, 19, 5, 6, d.head, d.accountant);

  if (onech > Money()) {
    const QString path =
        st.XmlPackagesFound ? TempFile(ctx, QStringLiteral("Sfakt(") + d.kind() + QStringLiteral(")_ON.xlsx"))
                            : WorkFolderFile(ctx, QStringLiteral("Sfakt") + d.N() + QStringLiteral("_ON.xlsx"));
    SaveWorkbook(*book, path);
  }
  return true;
}

bool outOfRegionOneChannel(DocRun& d, bool secondTime) {
  RunContext& ctx = d.ctx;
  RunState& st = ctx.st;
  if (st.SavedInogRepn == 0) return true;
  st.CurRepn = st.SavedInogRepn;
  st.InvoiceCareText = RegistryCareText(st, HospitalCareText(d.hospitalType()));
  RemoveOutput(WorkFolderFile(ctx, QStringLiteral("Sfakti") + d.N() + QStringLiteral("_ON.xlsx")));
  if (secondTime) RemoveOutput(TempFile(ctx, QStringLiteral("Sfakti(") + d.kind() + QStringLiteral(")_ON.xlsx")));
  const QString tpl = FindTemplate(ctx, QStringLiteral("sfakt_on.xlsx"));
  if (tpl.isEmpty()) {
    ReportMissingTemplate(ctx, QStringLiteral("sfakt_on.xlsx"));
    return false;
  }
  // The first time only a run whose out-of-region reports are known makes it; the second time
  // an empty list makes it with report number 0, so its total is null and it is not saved.
  if (!secondTime && SlotCount(st, 1) < 1) return true;

  auto book = StartWorkbook(ctx, tpl);
  if (!book) return false;
  workbook::Sheet& s = book->active();
  WriteInvoiceHeader(s, d.lpu, d.fund, st.InvoiceCareText);
  s.setText(3, 2,
            TrimSpaces(d.lpu.Fname) + QStringLiteral(" (") + st.InvoiceCareText + QStringLiteral(", иногородние)"));
  s.setText(16, 1, PeriodLine(st.PeriodBeg, st.PeriodEnd));

  const auto repns = SlotParams(st, 1);
  Query total(ctx.db, sql(kSfaktOnechCost));
  total.bindSlots(repns);
  total.first();
  const Money onech = MoneyOf(total.value(1));

  // Every insurer of the reports' stays: the rows then add up to the total whatever the
  // reserve mark of the stays.
  Query list(ctx.db, sql(kSfakt1AnyReserve));
  list.bindSlots(repns).bind(QStringLiteral(":oplat"), st.CurOplat);
  const std::vector<Insurer> rows = insurers(list);

  Gauge gauge(ctx.op, kInvoiceProgress);
  gauge.reset(int(rows.size()));
  Query one(ctx.db, sql(kSfaktOnechCostInogr));
  int r = 16;
  for (const Insurer& ins : rows) {
    one.bindSlots(repns).bind(QStringLiteral(":polis"), ins.polis);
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
  s.setText(r, 1, QStringLiteral("Всего"));
  s.setNumber(r, 5, onech.toDouble());
  s.setNumber(r, 8, onech.toDouble());
  GridRange(s, QStringLiteral("A16"), QStringLiteral("H") + QString::number(r));
  WriteSignatureRows(s, r + 2, 5, 6, d.head, d.accountant);

  if (onech > Money()) {
    QString path;
    if (!st.XmlPackagesFound)
      path = WorkFolderFile(ctx, QStringLiteral("Sfakti") + d.N() + QStringLiteral("_ON.xlsx"));
    else if (!secondTime)
      path = TempFile(ctx, QStringLiteral("Sfakti(") + d.kind() + QStringLiteral(")_ON.xlsx"));
    else
      path = OutOfRegionFile(ctx, QStringLiteral("Sfakti(") + d.kind() + QStringLiteral(")_ON.xlsx"));
    if (!secondTime) {
      SaveWorkbook(*book, path);
    } else {
      try {
        SaveWorkbook(*book, path);
      } catch (const workbook::Error&) {
        ctx.op.message(QStringLiteral("Ошибка в строке - 18396"));
      }
    }
  }
  return true;
}

// ---- additional-tariff invoices ----

const QString kFfRoundClock = QStringLiteral(
    "Оплата медицинской помощи по дополнительному тарифу на поэтапный переход к оказанию медицинской помощи в "
    "соответствии со стандартами медицинской помощи, устанавливаемыми Минздравсоцразвития ( бюджет ФФ ОМС). За "
    "период с ");
const QString kFfDayCare = QStringLiteral(
    "Оплата медицинской помощи по дополнительному тарифу на повышение доступности и качества медицинской помощи, в "
    "том числе предоставляемой врачами-специалистами  За период с ");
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

ModernSums modernSums(const QSqlDatabase& db, const char* text, int repn) {
  Query q(db, sql(text));
  q.bind(QStringLiteral(":repn"), repn);
  ModernSums r;
  if (q.first()) {
    r.ffoms = DoubleOf(q.value(0));
    r.tfoms = DoubleOf(q.value(1));
    r.kdoms = IntOf(q.value(2));
  }
  return r;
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
  return localOneChannel(d, secondTime) && outOfRegionOneChannel(d, secondTime);
}

bool WriteLocalInvoice(DocRun& d, bool secondSet) {
  RunContext& ctx = d.ctx;
  RunState& st = ctx.st;
  st.CurRepn = st.SavedLocalRepn;
  Gauge gauge(ctx.op, kInvoiceProgress);
  if (ctx.app.ExcelTemplateDir.isEmpty()) {
    ctx.op.message(QStringLiteral("Не найден путь к файлам шаблонам! Прдолжение невозможно."), QStringLiteral("Ошибка"),
                   MsgIcon::Error);
    ctx.op.progressClose();
    ctx.op.restoreMainWindow();
    return false;
  }
  st.InvoiceCareText = HospitalCareText(d.hospitalType());
  if (secondSet) st.InvoiceCareText = RegistryCareText(st, st.InvoiceCareText);
  for (const QString& tail : {QStringLiteral(".xlsx"), QStringLiteral("_FF.xlsx"), QStringLiteral("_TF.xlsx"),
                              QStringLiteral("_Neprik.xlsx")})
    RemoveOutput(WorkFolderFile(ctx, QStringLiteral("Sfakt") + d.N() + tail));
  RemoveOutput(WorkFolderFile(ctx, QStringLiteral("Sfakt_NSZ") + d.N() + QStringLiteral(".xlsx")));
  const QString tpl = FindTemplate(ctx, QStringLiteral("sfakt.xlsx"));
  if (tpl.isEmpty()) {
    ReportMissingTemplate(ctx, QStringLiteral("sfakt.xlsx"));
    return false;
  }

  const auto repns = SlotParams(st, 0);
  const bool attached = !(d.hospitalType() == 1 || d.lpu.Attach == 0);
  Query src(ctx.db, sql(attached ? kSfaktAtt : kSfakt2m));
  for (int pass = 0; pass <= 1; ++pass) {
    auto book = StartWorkbook(ctx, tpl);
    if (!book) return false;
    workbook::Sheet& s = book->active();
    WriteInvoiceHeader(s, d.lpu, d.fund, st.InvoiceCareText);
    s.setText(16, 1, PeriodLine(st.PeriodBeg, st.PeriodEnd));

    int kd = 0;
    Money sum;
    if (!attached) {
      src.bindSlots(repns).bind(QStringLiteral(":oplat"), st.CurOplat).bind(QStringLiteral(":dopfond"), pass);
      if (src.first()) {
        kd = IntOf(src.value(QStringLiteral("KDOMS")));
        sum = MoneyOf(src.value(QStringLiteral("WITHOUTONECH"))) + MoneyOf(src.value(QStringLiteral("DOPCOST")));
      }
    } else {
      src.bindSlots(repns, QStringLiteral(":REPN"))
          .bind(QStringLiteral(":MCOD"), d.lpu.Mcod)
          .bind(QStringLiteral(":dopfond"), pass);
      if (src.first()) {
        kd = IntOf(src.value(QStringLiteral("KDOMS")));
        const Money main = MoneyOf(src.value(secondSet ? QStringLiteral("OCNCOST") : QStringLiteral("WITHOUTONECH")));
        sum = main + MoneyOf(src.value(QStringLiteral("DOPCOST")));
      }
    }

    s.setText(16, 2, st.DayUnitText);
    s.setText(16, 3, QString::number(kd));
    s.setText(16, 5, Fmt2(sum));
    s.setText(16, 8, Fmt2(sum));
    s.setText(17, 1, QStringLiteral("Всего"));
    s.setText(17, 3, QString::number(kd));
    s.setText(17, 8, Fmt2(sum));
    GridRange(s, QStringLiteral("A16"), QStringLiteral("H17"));
    WriteSignatureRows(s, 19, 5, 6, d.head, d.accountant);

    if (RoundToKopecks(sum) > Money()) {
      QString path;
      if (st.XmlPackagesFound)
        path = TempFile(ctx, QStringLiteral("Sfakt") + (pass ? QStringLiteral("_NSZ") : QString()) + QStringLiteral("(") +
                                 d.kind() + QStringLiteral(").xlsx"));
      else
        path = WorkFolderFile(ctx, (pass ? QStringLiteral("Sfakt_NSZ") : QStringLiteral("Sfakt")) + d.N() +
                                       QStringLiteral(".xlsx"));
      SaveWorkbook(*book, path);
    }
  }
  return secondSet ? true : WriteAdditionalTariffInvoices(d, false);
}

bool WriteAdditionalTariffInvoices(DocRun& d, bool outOfRegion) {
  RunContext& ctx = d.ctx;
  RunState& st = ctx.st;
  const QString prefix = outOfRegion ? QStringLiteral("Sfakti") : QStringLiteral("Sfakt");
  const QString period = DateText(st.PeriodBeg) + QStringLiteral(" по ") + DateText(st.PeriodEnd);
  const int nameCol = outOfRegion ? 9 : 7;
  const QString templateName = QStringLiteral("sfaktM.xlsx");

  auto open = [&]() -> std::unique_ptr<workbook::Workbook> {
    const QString tpl = FindTemplate(ctx, templateName);
    if (tpl.isEmpty()) {
      ReportMissingTemplate(ctx, templateName);
      return nullptr;
    }
    auto book = StartWorkbook(ctx, tpl);
    if (!book) return nullptr;
    workbook::Sheet& s = book->active();
    WriteInvoiceHeader(s, d.lpu, d.fund, st.InvoiceCareText);
    if (outOfRegion) s.setText(1, 1, invoiceNumberLine(st));
    return book;
  };
  // One fund's invoice: the sum and bed days of the report, the children's row, the total row.
  auto fundInvoice = [&](bool federal, double amount, int kdoms) -> bool {
    auto book = open();
    if (!book) return false;
    workbook::Sheet& s = book->active();
    if (federal && outOfRegion) {
      s.setText(5, 2, TrimSpaces(d.lpu.ModPc) + QStringLiteral(" ") + TrimSpaces(d.lpu.ModRecPay) + QStringLiteral(" ") +
                          TrimSpaces(d.lpu.ModBank));
      s.setText(7, 2, TrimSpaces(d.lpu.ModBikBank));
      s.setText(8, 1, QStringLiteral("КБК"));
      s.setText(8, 2, TrimSpaces(d.lpu.ModKbk));
    }
    const QString title = !federal ? kTf : d.hospitalType() == 1 ? kFfRoundClock : kFfDayCare;
    s.setText(16, 1, title + period);
    s.setText(16, 2, st.DayUnitText);
    s.setText(16, 3, QString::number(kdoms));
    s.setNumber(16, 5, (outOfRegion ? 13 : 10) + (federal ? 0 : 1));
    s.setText(16, 9, FloatText(amount));
    const ModernSums child = modernSums(ctx.db, kGetSmChild, st.CurRepn);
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
    WriteSignatureRows(s, 20, 5, nameCol, d.head, d.accountant);
    SaveWorkbook(*book, WorkFolderFile(ctx, prefix + d.N() + (federal ? QStringLiteral("_FF.xlsx")
                                                                       : QStringLiteral("_TF.xlsx"))));
    return true;
  };

  const ModernSums sums = modernSums(ctx.db, kGetSm, st.CurRepn);
  if (sums.ffoms > 0 && !fundInvoice(true, sums.ffoms, sums.kdoms)) return false;
  if (sums.tfoms > 0 && !fundInvoice(false, sums.tfoms, sums.kdoms)) return false;
  if (outOfRegion) return true;

  Query train(ctx.db, sql(kGetTrain));
  train.bind(QStringLiteral(":repn"), st.CurRepn);
  if (!train.first()) return true;
  const double trainSum = DoubleOf(train.value(0));
  const int kdoms = IntOf(train.value(1));
  if (!(trainSum > 0)) return true;
  auto book = open();
  if (!book) return false;
  workbook::Sheet& s = book->active();
  s.setText(16, 1, kTr + period);
  s.setText(16, 2, st.DayUnitText);
  s.setText(16, 3, QString::number(kdoms));
  s.setNumber(16, 5, 12);
  s.setText(16, 9, FloatText(trainSum));
  s.setText(17, 1, QStringLiteral("Всего"));
  s.setText(17, 3, QString::number(kdoms));
  s.setText(17, 9, FloatText(trainSum));
  GridRange(s, QStringLiteral("A16"), QStringLiteral("I17"));
  WriteSignatureRows(s, 19, 5, nameCol, d.head, d.accountant);
  SaveWorkbook(*book, WorkFolderFile(ctx, prefix + d.N() + QStringLiteral("_TR.xlsx")));
  return true;
}

bool WriteOutOfRegionInvoices(DocRun& d) {
  RunContext& ctx = d.ctx;
  RunState& st = ctx.st;
  Gauge gauge(ctx.op, kInvoiceProgress);
  if (ctx.app.ExcelTemplateDir.isEmpty()) return true;
  st.InvoiceCareText = HospitalCareText(d.hospitalType()) + QStringLiteral(", иногородние");
  for (const QString& tail : {QStringLiteral(".xlsx"), QStringLiteral("_FF.xlsx"), QStringLiteral("_TF.xlsx")})
    RemoveOutput(WorkFolderFile(ctx, QStringLiteral("Sfakti") + d.N() + tail));
  const QString tpl = FindTemplate(ctx, QStringLiteral("sfakt.xlsx"));
  const int count = SlotCount(st, 1);
  if (tpl.isEmpty() || count < 1) return true;

  Query list(ctx.db, sql(kSfakt1));
  Query one(ctx.db, sql(kSfakt2));
  for (int i = 0; i < count; ++i) {
    const rRepn slot = st.ReportLists[1][i];
    // A cleared slot carries no hospital type: no care text, day unit or file name of its own.
    if (slot.Tip < 1 || slot.Tip > 4) continue;
    st.InvoiceCareText = HospitalCareText(slot.Tip);
    const std::array<int, 4> repns{slot.Repn, 0, 0, 0};
    for (int pass = 0; pass <= 1; ++pass) {
      auto book = StartWorkbook(ctx, tpl);
      if (!book) return false;
      workbook::Sheet& s = book->active();
      s.setText(1, 1, invoiceNumberLine(st));
      WriteInvoiceHeader(s, d.lpu, d.fund, st.InvoiceCareText);
      s.setText(16, 1, PeriodLine(st.PeriodBeg, st.PeriodEnd));

      int r = 16;
      Money total;
      int days = 0;
      list.bindSlots(repns).bind(QStringLiteral(":oplat"), st.CurOplat).bind(QStringLiteral(":dopfond"), pass);
      const std::vector<Insurer> rows = insurers(list);
      gauge.reset(int(rows.size()));
      for (const Insurer& ins : rows) {
        one.bindSlots(repns)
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

      if (RoundToKopecks(total) > Money()) {
        const QString reserve = pass ? QStringLiteral("_NSZ") : QString();
        const QString path =
            st.XmlPackagesFound
                ? OutOfRegionFile(ctx, QStringLiteral("Sfakti") + QString::number(slot.Tip) + reserve +
                                           QStringLiteral("(") + d.kind() + QStringLiteral(").xlsx"))
                : WorkFolderFile(ctx, QStringLiteral("Sfakti") + reserve + d.N() + QStringLiteral(".xlsx"));
        try {
          QString error;
          if (!fs::makePath(OutOfRegionFile(ctx, QString()), &error)) throw workbook::Error(error);
          SaveWorkbook(*book, path);
        } catch (const workbook::Error&) {
          ctx.op.message(QStringLiteral("Ошибка в строке - 17400"));
        }
      }
    }
    if (!WriteAdditionalTariffInvoices(d, true)) return false;
  }
  return true;
}

}  // namespace documents
