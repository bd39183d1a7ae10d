// Payer documents of a forming run: the frame, the invoices and the bills.

#include "packages/PayerDocuments.h"

#include "common/AppState.h"
#include "documents/ExcelHelpers.h"
#include "common/ReportPeriod.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "packages/PayerDocumentSet.h"
#include "packages/Payers.h"
#include "packages/RegistryPair.h"
#include "platform/fs/Fs.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"

#include <QSqlError>
#include <QSqlQuery>

using documents::DateText;
using documents::FieldText;
using documents::Fmt2;
using documents::IntOf;
using documents::MoneyOf;

// ---- condition ----

QString PayerCondition::sql() const {
  // The insurer clause names the parameter :cond_polis, which bind() fills; the out-of-region
  // clause carries its value in the text and needs no parameter.
  return kind_ == Kind::Insurer ? QStringLiteral(" and (s.polis=:cond_polis)") : QStringLiteral(" and (s.pol_obl<>'1137')");
}

void PayerCondition::bind(Statement& q) const {
  // Only the insurer clause has a parameter, so for the out-of-region patients nothing is bound;
  // callers pair sql() with bind() so one code path serves both kinds.
  if (kind_ == Kind::Insurer) q.bind(QStringLiteral(":cond_polis"), insurerText());
}

QString PayerCondition::insurerList(const QString& fromWhere) const {
  // All of one insurer's stays share one POLIS, so "first 1" returns one row from the first stay
  // the engine meets; fromWhere sits between the columns and the clause, so it must end inside its
  // where clause.
  if (kind_ == Kind::Insurer) return QStringLiteral("select first 1 s.polis, c.comp_name\n") + fromWhere + sql();
  // Out-of-region stays can belong to several insurers: distinct gives one row per POLIS and name,
  // ordered by POLIS. For example, stays of insurers 5, 3 and 5 give the rows 3 and 5.
  return QStringLiteral("select distinct s.polis, c.comp_name\n") + fromWhere + sql() + QStringLiteral("\norder by s.polis");
}

namespace packages {

namespace {

// The records and the stays are each read by their reports (a record's REPN is its stay's) and
// matched by a hash join (keys as expressions): cheaper than finding each record's stay by its key,
// and led by the condition on the stays alone the engine could walk every stay of the database.
const char* const kOneChannel =
    "select sum(m.kdoms) kdoms,sum(m.onech_cost) onech_cost from mtl m\n"
    "join stacion s on s.id_ill+0=m.id_ill+0\n"
    "where (m.repn in (:repns))  and (m.oplat=1)\n"
    "and (s.repn in (:repns)) and (s.polis=:polis)";

// The stays of a slot's report in one reserve pass with a record of the payment kind, and their
// insurers: the part of the insurer list after its columns.
const char* const kInsurerRows =
    "from STACION s\n"
    "left JOIN company c on c.comp_code=s.polis\n"
    "where (s.repn in (:repns)) and (coalesce(s.dopfond,0)=:dopfond) and\n"
    "exists (select 1 from mtl m where m.id_ill=s.id_ill and m.oplat=:oplat)";

// The stays lead the statements of an insurer's sums (a left join, the records' condition in
// the where clause): only the records of the report's stays are read, never every record.
const char* const kInsurerSums =
    "select sum(m.kdoms) kdoms,\n"
    "sum(m.ocncost-coalesce(m.mod_ffoms_cost,0)-coalesce(m.mod_tfoms_cost,0)-coalesce(m.mod_train_cost,0)) ocncost,\n"
    "sum(m.dopcost) dopcost,\n"
    "sum(m.ocncost-coalesce(m.onech_cost,0)-coalesce(m.mod_ffoms_cost,0)-coalesce(m.mod_tfoms_cost,0)-\n"
    "coalesce(m.mod_train_cost,0)) withoutonech,\n"
    "sum(m.onech_cost) onech_cost\n"
    "from STACION s\n"
    "left join mtl m on m.id_ill=s.id_ill\n"
    "where (s.repn in (:repns)) and (s.polis=:polis) and "
    "(m.oplat=:oplat)\n"
    "and coalesce(s.dopfond,0)=:dopfond";

// Day care of an institution with an attached population: the amount without the one-channel
// part is COST_TRP.
const char* const kInsurerSumsAttached =
    "select sum(M.KDOMS) KDOMS, sum(M.OCNCOST - M.MOD_FFOMS_COST - M.MOD_TFOMS_COST - M.MOD_TRAIN_COST) OCNCOST,\n"
    "sum(M.DOPCOST) DOPCOST, sum(M.COST_TRP) as WITHOUTONECH\n"
    "from MTL M\n"
    "join STACION S on S.ID_ILL = M.ID_ILL+0\n"
    "where (M.REPN in (:repns)) and\n"
    "(M.OPLAT = 1) and (S.POLIS = :polis) and\n"
    "((S.MCOD = :mcod) or (S.MCOD <> :mcod)) and coalesce(S.DOPFOND,0)=:dopfond";

// Additional-tariff sums of the payer's stays over the reports, counting only records with a
// positive federal or territorial part; coalesce turns the sums into zeros when no record matches.
const char* const kModernSums =
    "select coalesce(sum(m.mod_kd),0) kdoms,\n"
    "       coalesce(sum(m.mod_ffoms_cost),0) ffoms,\n"
    "       coalesce(sum(m.mod_tfoms_cost),0) tfoms from stacion s\n"
    " left join mtl m on m.id_ill=s.id_ill\n"
    "where (s.repn in (:repns)) and s.polis=:polis and m.oplat=:oplat and\n"
    "      (m.mod_ffoms_cost>0 or m.mod_tfoms_cost>0)";

// The same sums limited to patients under 18. There is no coalesce here, so a payer without such
// children gets null sums, which the invoices print through FieldText.
const char* const kModernSumsChildren =
    "select sum(m.mod_kd) kdoms,\n"
    "       sum(m.mod_ffoms_cost) ffoms,\n"
    "       sum(m.mod_tfoms_cost) tfoms from stacion s\n"
    " left join mtl m on m.id_ill=s.id_ill\n"
    "where (s.repn in (:repns)) and s.polis=:polis and m.oplat=:oplat and\n"
    "      (m.mod_ffoms_cost>0 or m.mod_tfoms_cost>0)\n"
    "      and s.vozrast<18";

// Line text of the territorial invoice; it ends in "с " so that the period built in
// additionalTariffDocuments completes it.
const QString kTf = QStringLiteral(
    "Оплата медицинской помощи по дополнительному тарифу на поэтапный переходк оказанию медицинской помощи в "
    "соответствии со стандартами медицинской помощи, устанавливаемыми Минздравсоцразвития ( бюджет ТФ ОМС) За период "
    "с ");

// Tariff codes of the additional-tariff invoices (column "Код тарифа").
constexpr int kFederalTariffCode = 4;
constexpr int kTerritorialTariffCode = 5;

// Statement texts are kept as UTF-8 char constants and converted here before use.
QString sql(const char* text) { return QString::fromUtf8(text); }

// Institution fields are trimmed before printing; the buyer's requisites are printed as loaded.
QString t(const QString& s) { return TrimSpaces(s); }

// The last day of the run's report month, which dates every invoice and the bill.
QDate monthLastDay(const RunContext& ctx) {
  return ReportMonthLastDay(ReportPeriod{ctx.st.PeriodBeg, ctx.st.PeriodEnd});
}

// The bill's care texts differ from the others for care at home.
QString billCareText(int hospitalType) {
  // Type 3 gets the home-care wording only on the bill; all other types, and all other documents,
  // use HospitalCareText.
  return hospitalType == 3 ? QStringLiteral("стационар на дому") : documents::HospitalCareText(hospitalType);
}

}  // namespace

// The names come from the institution's GlVr and GlBx fields and are shortened by SignatureName
// each time they are printed.
QString HeadName(const documents::Institution& lpu) { return documents::SignatureName(lpu.GlVr); }
QString AccountantName(const documents::Institution& lpu) { return documents::SignatureName(lpu.GlBx); }

QString PeriodTail(const RunContext& ctx) {
  return QStringLiteral("с ") + DateText(ctx.st.PeriodBeg) + QStringLiteral(" по ") + DateText(ctx.st.PeriodEnd);
}

// ---- one call ----

PayerDocumentSet::PayerDocumentSet(RunContext& ctx, const PayerCondition& condition, const QString& workFolder)
    : ctx_(ctx), cond_(condition), workFolder_(workFolder), payer_(PayerFor(condition.insurer())) {
  // The institution row and the payer's requisites are loaded once per call and shared by every
  // document; payerRow_ is found by the TFOMS id of the payer that PayerFor derives from the
  // condition's insurer.
  lpu_ = documents::LoadInstitution(ctx.db, ctx.in.LpuId);
  payerRow_ = LoadPayerRequisites(ctx, payer_.tfomsId);
}

// The package route is taken when the run found XML packages: files then go under
// OutputBaseDir/temp instead of the work folder.
bool PayerDocumentSet::packageRoute() const { return ctx_.st.XmlPackagesFound; }

QString PayerDocumentSet::payerFolderFile(const QString& name) const {
  // The folder is named by the payer's code.
  return fs::join({ctx_.st.OutputBaseDir, QStringLiteral("temp"), QString::number(payer_.code), name});
}

QString PayerDocumentSet::workFile(const QString& name) const { return fs::join(workFolder_, name); }

QString PayerDocumentSet::suffix(const QString& tail) const {
  // For example, a tail of "_ON.xlsx" gives "(" + kind name + ")_" + short name + "_ON.xlsx", so
  // package-route names carry the registry kind and the payer instead of the hospital type.
  return QStringLiteral("(") + ctx_.st.RegistryKindName + QStringLiteral(")_") + payer_.shortName + tail;
}

QString PayerDocumentSet::N() const { return QString::number(ctx_.in.HospitalType); }

QString PayerDocumentSet::slotFile(int index, const QString& packageName, const QString& folderName) const {
  // On the package route the number is the slot's ordinal among list 0's slots of its type; on the
  // folder route it is index + 1, so slot 0 gets number 1.
  if (packageRoute())
    return payerFolderFile(documents::NumberedFileName(packageName, documents::SlotTypeOrdinal(ctx_.st, 0, index)));
  return workFile(documents::NumberedFileName(folderName, index + 1));
}

// B3: the supplier's name, its additional-tariff account and budget code, the row as high as they need.
void PayerDocumentSet::supplierName(workbook::Sheet& s) const {
  // careText_ must be set before this runs: oneChannelInvoice, slotInvoice and bill each set it
  // first, and the tariff invoices reuse what the last slot invoice left.
  s.setText(3, 2, t(lpu_.Fname) + QStringLiteral(" (") + careText_ + QStringLiteral(")") + QLatin1Char('\n') +
                      t(lpu_.ModRecPay) + QLatin1Char('\n') + QStringLiteral("КБК ") + t(lpu_.ModKbk));
  // The cell holds three lines, and the row is grown so all of them show.
  FitRowToText(s, 3, 2);
}

// Rows 1-13: heading, supplier with its additional-tariff account, the buyer's requisites.
void PayerDocumentSet::invoiceHeader(workbook::Sheet& s, const PayerRequisites& buyer) const {
  // Rows 2-8 hold the supplier with its ordinary account, and rows 9-13 hold the buyer passed in;
  // the tariff invoices reuse only some supplier rows, through openTariffInvoice.
  s.setText(1, 1, QStringLiteral("СЧЕТ-ФАКТУРА № ____ от \" ") + DateText(monthLastDay(ctx_)) + QStringLiteral(" \""));
  supplierName(s);
  s.setText(4, 2, t(lpu_.Adr) + QStringLiteral(", тел. ") + t(lpu_.PhoneGlv));
  s.setText(5, 2, t(lpu_.PC) + QStringLiteral(" ") + t(lpu_.Bank));
  s.setText(6, 2, t(lpu_.Inn) + QStringLiteral(" / ") + t(lpu_.Kpp));
  s.setText(6, 1, QStringLiteral("Грузоотправитель и его адрес"));
  s.setText(7, 1, QStringLiteral("Грузополучатель и его адрес"));
  s.setText(8, 1, QStringLiteral("К платежно-расчетному документу №"));
  s.setText(9, 2, buyer.Fname);
  s.setText(10, 2, buyer.Address + QStringLiteral(", тел. ") + buyer.Phone);
  s.setText(11, 2, buyer.PC + QStringLiteral(" ") + buyer.Bank);
  s.setText(12, 2, buyer.Inn + QStringLiteral(" / ") + buyer.Kpp);
  s.setText(13, 2, buyer.BikBank);
}

bool PayerDocumentSet::oneChannelInvoice() {
  RunContext& ctx = ctx_;
  RunState& st = ctx.st;
  // Without a saved local report there is no one-channel money; returning true lets the routine go
  // on to the other documents.
  if (st.SavedLocalRepn == 0) return true;
  careText_ = documents::RegistryCareText(st, documents::HospitalCareText(ctx.in.HospitalType));
  // The earlier file is removed first, so a run whose one-channel amount is zero leaves no old
  // invoice behind.
  documents::RemoveOutput(workFile(QStringLiteral("Sfakt") + N() + QStringLiteral("_ON.xlsx")));
  const QString tpl = documents::RequireTemplate(ctx, QStringLiteral("sfakt_on.xlsx"));
  // RequireTemplate treats a missing template as the end of the routine: false stops
  // WritePayerDocuments before any other document.
  if (tpl.isEmpty()) return false;
  auto book = documents::StartWorkbook(ctx, tpl);
  if (!book) return false;
  workbook::Sheet& s = book->active();
  // The one-channel money is the fund's: its buyer block is the first row of TFOMS.
  invoiceHeader(s, LoadPayerRequisites(ctx, 0));
  s.setText(16, 1, documents::PeriodLine(st.PeriodBeg, st.PeriodEnd));

  const auto [kdoms, onech] = readOneChannel();

  documents::WriteOneChannelLine(s, st.DayUnitText, kdoms, onech, HeadName(lpu_), AccountantName(lpu_));

  // The workbook is always filled but is saved only for a positive amount; on the package route it
  // goes into the payer's temp folder under the kind-and-payer name.
  if (onech > Money()) {
    const QString path = packageRoute()
                             ? payerFolderFile(QStringLiteral("Sfakt") + suffix(QStringLiteral("_ON.xlsx")))
                             : workFile(QStringLiteral("Sfakt") + N() + QStringLiteral("_ON.xlsx"));
    documents::SaveWorkbook(ctx_, *book, path);
  }
  return true;
}

std::pair<int, Money> PayerDocumentSet::readOneChannel() const {
  const auto all = documents::ReportSet::Slots(ctx_.st, 0);
  // The report list is bound twice, once for the records and once for the stays, so both sides of
  // the hash join are cut to the reports' rows.
  Statement q(ctx_.db, all.sql(sql(kOneChannel)));
  all.bind(q).bind(QStringLiteral(":polis"), cond_.insurerText());
  q.first();
  // The statement has only aggregates and no group by, so first() lands on a row even when no
  // record matches.
  return {IntOf(q.value(0)), MoneyOf(q.value(1))};
}

// Every hospital type except 1 takes the attached-population form when the institution's Attach is
// set; that form takes the amount without the one-channel part from COST_TRP.
bool PayerDocumentSet::attachedInvoices() const { return ctx_.in.HospitalType != 1 && lpu_.Attach != 0; }

// The insurers of a slot's report in one reserve pass, and for each its bed days and amount:
// without the one-channel part, with the additional tariff.
PayerDocumentSet::SlotLines PayerDocumentSet::readSlotLines(int index, int pass, bool attached) const {
  const RunState& st = ctx_.st;
  const auto repns = documents::ReportSet::Single(st.ReportLists[0][size_t(index)].Repn);
  const auto one = documents::ReportSet::Single(0);
  const QString rowsSql = one.sql(cond_.insurerList(sql(kInsurerRows)));
  const QString sumsSql = one.sql(sql(attached ? kInsurerSumsAttached : kInsurerSums));
  const QSqlDatabase& db = ctx_.db;
  const PayerCondition& cond = cond_;
  const int oplat = st.CurOplat;
  const QString& mcod = lpu_.Mcod;
  Statement rows(db, rowsSql);
  // pass is compared with coalesce(DOPFOND,0): 0 selects the main stays and 1 selects the reserve
  // stays.
  repns.bind(rows).bind(QStringLiteral(":dopfond"), pass).bind(QStringLiteral(":oplat"), oplat);
  cond.bind(rows);
  rows.exec();
  std::vector<QString> polises;
  while (rows.next()) polises.push_back(rows.value(0).toString());
  Statement sums(db, sumsSql);
  SlotLines lines;
  for (const QString& polis : polises) {
    InvoiceLine line;
    // The sums statement is rebound and rerun for each insurer; the attached form has OPLAT = 1 in
    // its text and binds :mcod instead of :oplat.
    repns.bind(sums).bind(QStringLiteral(":polis"), polis).bind(QStringLiteral(":dopfond"), pass);
    if (attached)
      sums.bind(QStringLiteral(":mcod"), mcod);
    else
      sums.bind(QStringLiteral(":oplat"), oplat);
    // An insurer whose sums give no row keeps zero days and amount, but it still becomes the last
    // line.
    if (sums.first()) {
      line.days = IntOf(sums.value(QStringLiteral("KDOMS")));
      // The line's amount is the sum without the one-channel part plus the additional cost
      // DOPCOST.
      line.amount = MoneyOf(sums.value(QStringLiteral("WITHOUTONECH"))) + MoneyOf(sums.value(QStringLiteral("DOPCOST")));
    }
    // Example: insurer A with 10 days and 100.00, then B with 5 days and 50.00, give last = 5 /
    // 50.00 and total = 15 / 150.00; with no insurer, both stay zero.
    lines.last = line;
    lines.total.days += line.days;
    lines.total.amount += line.amount;
  }
  return lines;
}

// The invoice of a slot's report in one reserve pass: the last insurer's line and the total of
// all of them (which the bill adds up).
bool PayerDocumentSet::slotInvoice(const QString& tpl, int index, int pass, bool attached) {
  RunContext& ctx = ctx_;
  RunState& st = ctx.st;
  const rRepn& slot = st.ReportLists[0][size_t(index)];
  const SlotLines lines = readSlotLines(index, pass, attached);
  const InvoiceLine& last = lines.last;
  const InvoiceLine& total = lines.total;

  // This is set before the header, so the supplier cell names the slot's own type of care rather
  // than the run's.
  careText_ = documents::HospitalCareText(slot.Tip);
  auto book = documents::StartWorkbook(ctx, tpl);
  if (!book) return false;
  workbook::Sheet& s = book->active();
  invoiceHeader(s, payerRow_);
  s.setText(16, 1, documents::PeriodLine(st.PeriodBeg, st.PeriodEnd));

  // Each slot invoice adds its totals to the bill's figures whether or not its file is saved
  // below; bill() reads these totals, so it must run after invoices().
  billDays_ += total.days;
  billAmount_ += total.amount;

  s.setText(16, 2, documents::DayUnitOf(slot.Tip));
  s.setText(16, 3, QString::number(last.days));
  s.setText(17, 1, QStringLiteral("Всего"));
  s.setText(17, 3, QString::number(total.days));
  // The last insurer's amount goes to both columns E and H of row 16; row 17 carries only the
  // totals.
  s.setText(16, 5, Fmt2(last.amount));
  s.setText(16, 8, Fmt2(last.amount));
  s.setText(17, 8, Fmt2(total.amount));
  GridRange(s, QStringLiteral("A16"), QStringLiteral("H17"));
  documents::WriteSignatureRows(s, 19, 6, 8, HeadName(lpu_), AccountantName(lpu_));

  // The total is rounded to kopecks first, so a total that rounds to zero writes no file.
  if (RoundToKopecks(total.amount) > Money()) {
    // Reserve-pass files carry "_NSZ" after "Sfakt"; the package name uses the slot's type, and
    // the folder name uses the run's hospital type.
    const QString reserve = pass ? QStringLiteral("_NSZ") : QString();
    documents::SaveWorkbook(ctx_, *book, slotFile(index, QStringLiteral("Sfakt") + reserve + QString::number(slot.Tip) + suffix(),
                                            QStringLiteral("Sfakt") + reserve + N() + QStringLiteral(".xlsx")));
  }
  return true;
}

bool PayerDocumentSet::invoices() {
  RunContext& ctx = ctx_;
  RunState& st = ctx.st;
  // Without a template folder no invoice is written, but the routine continues.
  if (ctx.app.ExcelTemplateDir.isEmpty()) return true;
  careText_ = documents::HospitalCareText(ctx.in.HospitalType);
  // Both the main and the reserve folder-route invoices are removed up front, so only the files
  // written by this run remain.
  documents::RemoveOutput(workFile(QStringLiteral("Sfakt") + N() + QStringLiteral(".xlsx")));
  documents::RemoveOutput(workFile(QStringLiteral("Sfakt_NSZ") + N() + QStringLiteral(".xlsx")));
  const QString tpl = documents::FindTemplate(ctx, QStringLiteral("sfakt.xlsx"));
  const int count = documents::SlotCount(st, 0);
  // A missing invoice template or an empty list of slots is not an ending either: true lets the
  // bill and the registers follow.
  if (tpl.isEmpty() || count < 1) return true;

  const bool attached = attachedInvoices();
  for (int i = 0; i < count; ++i) {
    // Each slot is done in pass 0 and then pass 1; the first workbook that cannot be started ends
    // the routine with false.
    for (int pass = 0; pass <= 1; ++pass)
      if (!slotInvoice(tpl, i, pass, attached)) return false;
    // readTariff sums over all slots of list 0, not slot i alone, and the files it writes carry no
    // slot number.
    additionalTariffDocuments();
  }
  return true;
}

// The payer's additional-tariff figures over all slots: bed days, federal and territorial
// amounts, and those of the children.
PayerDocumentSet::TariffFigures PayerDocumentSet::readTariff() const {
  const RunState& st = ctx_.st;
  const auto all = documents::ReportSet::Slots(st, 0);
  const QSqlDatabase& db = ctx_.db;
  const QString polis = cond_.insurerText();
  const int oplat = st.CurOplat;
  TariffFigures f;
  Statement q(db, all.sql(sql(kModernSums)));
  all.bind(q).bind(QStringLiteral(":polis"), polis).bind(QStringLiteral(":oplat"), oplat);
  // found is false only when the statement gives no row at all; the coalesced sums still give a
  // row of zeros.
  if (!q.first()) return f;
  f.found = true;
  f.kdoms = q.value(QStringLiteral("kdoms"));
  f.ffoms = q.value(QStringLiteral("ffoms"));
  f.tfoms = q.value(QStringLiteral("tfoms"));
  // The children's statement runs only after the first one found a row; if it gives none, the
  // child fields stay null QVariants.
  Statement c(db, all.sql(sql(kModernSumsChildren)));
  all.bind(c).bind(QStringLiteral(":polis"), polis).bind(QStringLiteral(":oplat"), oplat);
  if (c.first()) {
    f.childKdoms = c.value(QStringLiteral("kdoms"));
    f.childFfoms = c.value(QStringLiteral("ffoms"));
    f.childTfoms = c.value(QStringLiteral("tfoms"));
  }
  return f;
}

std::unique_ptr<workbook::Workbook> PayerDocumentSet::openTariffInvoice() {
  const QString templateName = QStringLiteral("sfaktM.xlsx");
  const QString tpl = documents::FindTemplate(ctx_, templateName);
  // A missing sfaktM.xlsx is raised as RunError with its message; it is not returned as false like
  // the other invoice templates.
  if (tpl.isEmpty()) throw RunError(documents::MissingTemplateText(ctx_, templateName));
  auto book = workbook::Workbook::open(tpl);
  // The supplier's rows the two parts share.
  workbook::Sheet& s = book->active();
  // Rows 1, 3, 4 and 6 are the same in both tariff invoices; each caller then fills row 5 and rows
  // 7-13 with its own account and the buyer.
  s.setText(1, 1, QStringLiteral("СЧЕТ-ФАКТУРА № ____ от \" ") + DateText(monthLastDay(ctx_)) + QStringLiteral(" \""));
  supplierName(s);
  s.setText(4, 2, t(lpu_.Adr) + QStringLiteral(", тел. ") + t(lpu_.PhoneGlv));
  s.setText(6, 2, t(lpu_.Inn) + QStringLiteral(" / ") + t(lpu_.Kpp));
  return book;
}

// Rows 16-18 and the signatures, the same in both parts.
void PayerDocumentSet::tariffBody(workbook::Sheet& s, const QString& text, int tariffCode, const QVariant& kdoms,
                                  const QVariant& amount, const QVariant& childKdoms,
                                  const QVariant& childAmount) const {
  const RunState& st = ctx_.st;
  // Row 16 is the whole line and row 17 the children's share; row 18, the total, repeats row 16's
  // bed days and amount.
  s.setText(16, 1, text);
  s.setText(16, 2, st.DayUnitText);
  s.setText(17, 2, st.DayUnitText);
  s.setText(16, 3, FieldText(kdoms));
  s.setText(18, 3, FieldText(kdoms));
  s.setNumber(16, 5, tariffCode);
  s.setText(16, 9, FieldText(amount));
  s.setText(18, 9, FieldText(amount));
  s.setText(17, 1, QStringLiteral("в том числе дети:"));
  s.setText(17, 3, FieldText(childKdoms));
  s.setText(17, 5, FieldText(childAmount));
  s.setText(17, 9, FieldText(childAmount));
  s.setText(18, 1, QStringLiteral("Всего"));
  GridRange(s, QStringLiteral("A16"), QStringLiteral("I18"));
  documents::WriteSignatureRows(s, 20, 5, 9, HeadName(lpu_), AccountantName(lpu_));
}

void PayerDocumentSet::federalTariffInvoice(const TariffFigures& f, const QString& period) {
  auto book = openTariffInvoice();
  workbook::Sheet& s = book->active();
  // The federal invoice prints the institution's additional-tariff account, bank, BIK and budget
  // code, blanks the captions of rows 9 and 13, and puts the buyer in rows 10-12.
  s.setText(5, 2, t(lpu_.ModPc) + QStringLiteral(" ") + t(lpu_.ModRecPay) + QStringLiteral(" ") + t(lpu_.ModBank));
  s.setText(7, 2, t(lpu_.ModBikBank));
  s.setText(8, 1, QStringLiteral("КБК"));
  s.setText(8, 2, t(lpu_.ModKbk));
  s.setText(9, 1, QString());
  s.setText(13, 1, QString());
  s.setText(10, 1, QStringLiteral("Покупатель"));
  s.setText(10, 2, payerRow_.Fname);
  s.setText(11, 1, QStringLiteral("Адрес"));
  s.setText(11, 2, payerRow_.Address + QStringLiteral(", тел. ") + payerRow_.Phone);
  s.setText(12, 1, QStringLiteral("ИНН/КПП покупателя"));
  s.setText(12, 2, payerRow_.Inn + QStringLiteral(" / ") + payerRow_.Kpp);
  const QString text = documents::FederalTariffText(ctx_.in.HospitalType) + period;
  tariffBody(s, text, kFederalTariffCode, f.kdoms, f.ffoms, f.childKdoms, f.childFfoms);
  documents::SaveWorkbook(ctx_, *book, workFile(QStringLiteral("Sfakt") + N() + QStringLiteral("_FF.xlsx")));
  // For payer code 2778 the same federal figures and line text also go into the modernisation
  // bill.
  if (payer_.code == 2778) modernisationBill(text, f.kdoms, f.ffoms, f.childKdoms, f.childFfoms);
}

void PayerDocumentSet::territorialTariffInvoice(const TariffFigures& f, const QString& period) {
  auto book = openTariffInvoice();
  workbook::Sheet& s = book->active();
  // The territorial invoice prints the institution's ordinary account and bank, and shows the
  // buyer's account and BIK in rows 12-13.
  s.setText(5, 2, t(lpu_.PC) + QStringLiteral(" ") + t(lpu_.Bank));
  s.setText(7, 2, t(lpu_.BikBank));
  s.setText(9, 2, payerRow_.Fname);
  s.setText(10, 2, payerRow_.Address + QStringLiteral(", тел. ") + payerRow_.Phone);
  s.setText(11, 1, QStringLiteral("ИНН/КПП покупателя"));
  s.setText(11, 2, payerRow_.Inn + QStringLiteral(" / ") + payerRow_.Kpp);
  s.setText(12, 1, QStringLiteral("Р/счет №"));
  s.setText(12, 2, payerRow_.PC + QStringLiteral(" ") + payerRow_.Bank);
  s.setText(13, 1, QStringLiteral("БИК"));
  s.setText(13, 2, payerRow_.BikBank);
  tariffBody(s, kTf + period, kTerritorialTariffCode, f.kdoms, f.tfoms, f.childKdoms, f.childTfoms);
  documents::SaveWorkbook(ctx_, *book, workFile(QStringLiteral("Sfakt") + N() + QStringLiteral("_TF.xlsx")));
}

void PayerDocumentSet::additionalTariffDocuments() {
  const TariffFigures f = readTariff();
  if (!f.found) return;
  // This period has no leading "с ", because the texts it is appended to already end with it.
  const QString period = DateText(ctx_.st.PeriodBeg) + QStringLiteral(" по ") + DateText(ctx_.st.PeriodEnd);
  // Each invoice is written only when its own amount is positive, so a payer with only territorial
  // money gets no _FF file and no modernisation bill.
  if (documents::DoubleOf(f.ffoms) > 0) federalTariffInvoice(f, period);
  if (documents::DoubleOf(f.tfoms) > 0) territorialTariffInvoice(f, period);
}

void PayerDocumentSet::modernisationBill(const QString& federalText, const QVariant& kdoms, const QVariant& ffoms,
                                         const QVariant& childKdoms, const QVariant& childFfoms) {
  RunContext& ctx = ctx_;
  const QString tpl = documents::FindTemplate(ctx, QStringLiteral("Modern.xlsx"));
  // Without Modern.xlsx the modernisation bill is skipped without a message.
  if (tpl.isEmpty()) return;
  auto book = workbook::Workbook::open(tpl);
  workbook::Sheet& s = book->active();
  s.setText(1, 1, t(lpu_.Fname));
  s.setText(3, 1, QStringLiteral("Адрес: ") + t(lpu_.Adr) + QStringLiteral(". Тел. ") + t(lpu_.PhoneGlv));
  s.setText(7, 1, QStringLiteral("ИНН ") + t(lpu_.Inn) + QStringLiteral(" \\ КПП ") + t(lpu_.Kpp));
  s.setText(8, 1, t(lpu_.ModRecPay));
  s.setText(7, 6, QStringLiteral("Сч. №") + t(lpu_.ModPc));
  s.setText(10, 1, t(lpu_.ModBank));
  s.setText(9, 6, QStringLiteral("БИК ") + t(lpu_.ModBikBank));
  s.setText(10, 6, QStringLiteral("КБК ") + t(lpu_.ModKbk));
  // careText_ is the care caption that slotInvoice last set, which is that of the slot just
  // invoiced.
  s.setText(16, 1, QStringLiteral("Вид оказанной помощи: ") + careText_);
  s.setText(17, 1, QStringLiteral("Плательщик: ") + payerRow_.Fname);
  s.setText(18, 1, QStringLiteral("Адрес: ") + payerRow_.Indx + QStringLiteral(", ") + payerRow_.Address);
  s.setText(19, 1, QStringLiteral("ИНН ") + payerRow_.Inn + QStringLiteral(" КПП ") + payerRow_.Kpp);
  s.setText(21, 2, federalText);
  // The unit follows the run's hospital type: "к/дн" for type 1 and "п/дн" for every other type.
  s.setText(21, 5, ctx.in.HospitalType == 1 ? QStringLiteral("к/дн") : QStringLiteral("п/дн"));
  s.setText(21, 6, FieldText(kdoms));
  s.setText(21, 8, FieldText(ffoms));
  s.setText(22, 6, FieldText(childKdoms));
  s.setText(22, 8, FieldText(childFfoms));
  s.setText(23, 8, FieldText(ffoms));
  s.setText(24, 8, FieldText(ffoms));
  s.setText(26, 1, QStringLiteral("Всего наименований 1 на сумму ") + FieldText(ffoms) + QStringLiteral(" рублей"));
  // The federal amount is spelled out in words, as converted by DoubleOf.
  s.setText(27, 1, AmountInWords(documents::DoubleOf(ffoms)));
  s.setText(29, 5, HeadName(lpu_));
  s.setText(31, 7, AccountantName(lpu_));
  documents::SaveWorkbook(ctx_, *book, workFile(QStringLiteral("Modern") + N() + QStringLiteral("_FF.xlsx")));
}

void PayerDocumentSet::bill() {
  RunContext& ctx = ctx_;
  RunState& st = ctx.st;
  // Only payer 2778 gets a bill, and only when a template folder is configured.
  if (payer_.code != 2778 || ctx.app.ExcelTemplateDir.isEmpty()) return;
  careText_ = documents::RegistryCareText(st, billCareText(ctx.in.HospitalType));
  documents::RemoveOutput(workFile(QStringLiteral("Счет") + N() + QStringLiteral(".xlsx")));
  const QString tpl = documents::FindTemplate(ctx, QStringLiteral("Bill.xlsx"));
  if (tpl.isEmpty()) return;
  std::unique_ptr<workbook::Workbook> book;
  // Only opening the workbook is guarded here; anything raised while filling or saving it goes to
  // the caller.
  try {
    book = workbook::Workbook::open(tpl);
  } catch (const workbook::Error&) {
    return;  // a bill that cannot be started is skipped without a word
  }
  workbook::Sheet& s = book->active();
  // billAmount_ and billDays_ hold what every slotInvoice added, over the main and reserve passes
  // of all slots.
  const QString amount = FormatMoney(billAmount_);
  s.setText(1, 1, t(lpu_.Fname));
  s.setText(3, 1, QStringLiteral("Адрес: ") + t(lpu_.Adr) + QStringLiteral(",тел.:") + t(lpu_.PhoneGlv));
  s.setText(6, 7, t(lpu_.PC));
  s.setText(7, 1, QStringLiteral("ИНН ") + t(lpu_.Inn) + QStringLiteral("     \\КПП ") + t(lpu_.Kpp));
  s.setText(8, 1, t(lpu_.ModRecPay) + QLatin1Char('\n') + QStringLiteral("КБК ") + t(lpu_.ModKbk));
  s.setText(11, 1, t(lpu_.Bank));
  s.setText(10, 7, t(lpu_.BikBank));
  s.setText(13, 1, QStringLiteral("СЧЕТ № ___ от \" ") + DateText(monthLastDay(ctx)) + QStringLiteral(" \""));
  s.setText(15, 1, QStringLiteral("Вид оказанной медицинской помощи: ") + careText_);
  s.setText(16, 1, QStringLiteral("Плательщик: ") + payerRow_.Fname);
  s.setText(17, 1, QStringLiteral("Адрес: ") + payerRow_.Address);
  s.setText(21, 2, QStringLiteral("с ") + DateText(st.PeriodBeg) + QStringLiteral("г. по ") + DateText(st.PeriodEnd) +
                       QStringLiteral("г."));
  s.setText(20, 5, st.DayUnitText);
  s.setText(20, 6, QString::number(billDays_));
  // The same amount goes into column H of rows 20, 22 and 23.
  for (int row : {20, 22, 23}) s.setText(row, 8, amount);
  s.setText(25, 1, QStringLiteral("Всего наименований 1, на сумму ") + amount);
  s.setText(26, 1, AmountInWords(billAmount_));
  s.setText(28, 1, QStringLiteral("Руководитель учреждения__________________(") + HeadName(lpu_) + QStringLiteral(")"));
  s.setText(30, 1, QStringLiteral("Главный бухгалтер___________________(") + AccountantName(lpu_) + QStringLiteral(")"));
  // The bill is saved only for a positive total; on the package route it goes to the temp root,
  // not the payer folder, and is named by the registry kind alone.
  if (billAmount_ > Money()) {
    const QString path = packageRoute()
                             ? fs::join({st.OutputBaseDir, QStringLiteral("temp"),
                                         QStringLiteral("Счет(") + st.RegistryKindName + QStringLiteral(").xlsx")})
                             : workFile(QStringLiteral("Счет") + N() + QStringLiteral(".xlsx"));
    documents::SaveWorkbook(ctx_, *book, path);
  }
}

// ---- frame ----

void WritePayerDocuments(RunContext& ctx, const PayerCondition& condition, int mode, const QString& workFolder) {
  // Nothing is written while the run is accepting packages.
  if (ctx.in.Accepting()) return;
  RunState& st = ctx.st;
  // Mode 0 uses report list 0 and builds the documents; every other mode uses list 1 and writes
  // only the registry pair.
  const int list = mode == 0 ? 0 : 1;
  // The registry pair needs XML packages and at least one slot of the mode's list; this is decided
  // before any document is written.
  const bool pairWanted = st.XmlPackagesFound && documents::SlotCount(st, list) > 0;
  QStringList documentsOfPayer;
  if (mode == 0) {
    PayerDocumentSet set(ctx, condition, workFolder);
    // The temp folder named by the insurer text is made before the first document is saved there.
    fs::makePath(fs::join({st.OutputBaseDir, QStringLiteral("temp"), condition.insurerText()}));
    // A false from either call ends everything: the bill, the registers and the registry pair are
    // all skipped.
    if (!set.oneChannelInvoice() || !set.invoices()) return;
    // bill() must follow invoices(), whose slot invoices add up the bill's bed days and amount.
    set.bill();
    set.profileRegister();
    set.treatedRegister();
    // The registers saved on the package route go to the registry pair for its zip; in other modes
    // the list stays empty.
    documentsOfPayer = set.registerFiles();
  }
  if (pairWanted) WriteRegistryPair(ctx, condition, mode, documentsOfPayer);
}

}  // namespace packages
