/*
 * Shared pieces for building the documents: loading institution and fund requisites, text and
 * value conversions, a throwing wrapper around prepared queries, and writers for invoice headers,
 * signatures and profile rows. ReportSet turns a list of report numbers into an IN list of named
 * parameters that Query binds. ProfileRecordSums and RegisterRecords read per-stay records through
 * such queries; RegisterRecords reads them in fixed-size batches that are cached between calls.
 * Template lookup and workbook opening report failures to the operator, and SaveWorkbook records
 * each output path in the run state. SheetRun, StaySheets and SheetsOfRun continue a table over
 * numbered copies of the first sheet when that sheet runs out of rows.
 */
#include "documents/DocumentCommon.h"

#include "common/Money.h"

#include "common/AppState.h"
#include "documents/ExcelHelpers.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "platform/fs/Fs.h"
#include "platform/workbook/CellText.h"
#include "run/RunContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSet>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>

namespace documents {

namespace {

// Reads a column by name with TrimSpaces applied; only the fund's requisites use it.
QString text(const QSqlQuery& q, const char* field) { return TrimSpaces(q.value(QLatin1String(field)).toString()); }

}  // namespace

// The left join keeps the institution when it has no lpu_mcod row (Mcod is then empty), and
// first() takes only the first row returned. An unknown id gives a default Institution. The texts
// are kept as read, untrimmed; WriteInvoiceHeader trims what it shows.
Institution LoadInstitution(const QSqlDatabase& db, int lpuId) {
  Query q(db, QStringLiteral(
                  "select l.name, l.fname, l.adr, l.phone_glv, l.p_c, l.bank, l.inn, l.kpp, l.bikbank, l.gl_vr, "
                  "l.gl_bx, lm.mcod, l.mod_pc, l.mod_rec_pay, l.mod_bank, l.mod_bikbank, l.mod_kbk, l.attach "
                  "from lpu l left join lpu_mcod lm on lm.lpu_id = l.id where l.id = :id"));
  q.bind(QStringLiteral(":id"), lpuId);
  Institution r;
  if (!q.first()) return r;
  auto t = [&](int i) { return q.value(i).toString(); };
  r.Name = t(0);
  r.Fname = t(1);
  r.Adr = t(2);
  r.PhoneGlv = t(3);
  r.PC = t(4);
  r.Bank = t(5);
  r.Inn = t(6);
  r.Kpp = t(7);
  r.BikBank = t(8);
  r.GlVr = t(9);
  r.GlBx = t(10);
  r.Mcod = t(11);
  r.ModPc = t(12);
  r.ModRecPay = t(13);
  r.ModBank = t(14);
  r.ModBikBank = t(15);
  r.ModKbk = t(16);
  // A null attach becomes 0 through IntOf.
  r.Attach = IntOf(q.value(17));
  return r;
}

// Only the row with id 1 is read, and a missing row gives empty requisites; a failed prepare or
// execution throws RunError with the driver's text.
FundRequisites LoadFundRequisites(const QSqlDatabase& db) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(QStringLiteral("select address, phone, p_c, bank, inn, kpp, bikbank from tfoms where id = 1")))
    throw RunError(q.lastError().text());
  if (!q.exec()) throw RunError(q.lastError().text());
  FundRequisites r;
  if (!q.next()) return r;
  r.Address = text(q, "address");
  r.Phone = text(q, "phone");
  r.PC = text(q, "p_c");
  r.Bank = text(q, "bank");
  r.Inn = text(q, "inn");
  r.Kpp = text(q, "kpp");
  r.BikBank = text(q, "bikbank");
  return r;
}

// A name that already holds a dot is treated as shortened and returned trimmed. Otherwise the
// surname is kept and the next two words become initials: "Abc Def Ghi" has its space at 3, so p
// is 4 and left(5) is "Abc D"; rest is "Def Ghi" with q 4, and the result is "Abc D.G.".
QString SignatureName(const QString& fullName) {
  QString s = TrimSpaces(fullName);
  if (s.contains(QLatin1Char('.'))) return s;
  const int p = s.indexOf(QLatin1Char(' ')) + 1;  // 1-based, 0 when there is none
  QString result = s.left(p + 1) + QLatin1Char('.');
  const QString rest = s.mid(p);
  const int q = rest.indexOf(QLatin1Char(' ')) + 1;
  if (q < rest.size()) result += rest.at(q);
  result += QLatin1Char('.');
  return result;
}

QString Fmt2(Money amount) { return FormatMoney(amount); }

QString DateText(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

QString PeriodLine(const QDate& beg, const QDate& end) {
  return QStringLiteral("Оказанная медицинская помощь с ") + DateText(beg) + QStringLiteral(" по ") + DateText(end);
}

// Types outside 1 to 4 give an empty text.
QString HospitalCareText(int hospitalType) {
  switch (hospitalType) {
    case 1: return QStringLiteral("стационарная медицинская помощь");
    case 2: return QStringLiteral("дневной стационар при поликлинике");
    case 3: return QStringLiteral("дневной стационар на дому");
    case 4: return QStringLiteral("дневной стационар при стационаре");
    default: return {};
  }
}

// The selections count only when XML packages were found. With both kinds selected, the combined
// text wins; with neither, the given text stays.
QString RegistryCareText(const RunState& st, const QString& text) {
  if (!st.XmlPackagesFound) return text;
  if (st.RoundClockSelected && st.DayCareSelected) return QStringLiteral("Круглосуточный и дневные стационары");
  QString r = text;
  if (st.RoundClockSelected) r = QStringLiteral("стационарная медицинская помощь");
  if (st.DayCareSelected) r = QStringLiteral("Дневные стационары");
  return r;
}

// Type 1 counts in "к/дн."; every other type, unknown ones included, counts in "п/дн.".
QString DayUnitOf(int hospitalType) {
  return hospitalType == 1 ? QStringLiteral("к/дн.") : QStringLiteral("п/дн.");
}

// The stored count is clamped to the list's size, so it never indexes past the list: a count of 5
// over 3 slots gives 3, and a count of -1 gives 0.
int SlotCount(const RunState& st, int list) {
  return std::clamp(st.ReportCounts[list], 0, int(st.ReportLists[list].size()));
}

ReportSet ReportSet::Slots(const RunState& st, int list) {
  std::vector<int> repns;
  const int n = SlotCount(st, list);
  for (int i = 0; i < n; ++i) repns.push_back(st.ReportLists[size_t(list)][size_t(i)].Repn);
  // An empty selection becomes the single number 0, so sql() always has at least one parameter for
  // the IN list, which SQL does not allow to be empty.
  if (repns.empty()) repns.push_back(0);
  return ReportSet(std::move(repns));
}

ReportSet ReportSet::Single(int repn) { return ReportSet({repn}); }

// Plain concatenation: a number found in both sets appears twice in the IN list, which does not
// change what the list matches.
ReportSet ReportSet::with(const ReportSet& other) const {
  std::vector<int> repns = repns_;
  repns.insert(repns.end(), other.repns_.begin(), other.repns_.end());
  return ReportSet(std::move(repns));
}

// Every ":repns" in the text is replaced by this set's parameter names joined by ", ", so a set of
// three numbers gives three names. bind() must then be called with the same set on the query made
// from that text, because it binds the same names by position.
QString ReportSet::sql(const QString& text) const {
  QStringList params;
  for (size_t i = 0; i < repns_.size(); ++i) params << param(i);
  QString r = text;
  return r.replace(QStringLiteral(":repns"), params.join(QStringLiteral(", ")));
}

void ReportSet::bind(QSqlQuery& q) const {
  for (size_t i = 0; i < repns_.size(); ++i) q.bindValue(param(i), repns_[i]);
}

// The 1-based place of slot i among the slots with the same Tip up to it: for Tips 2, 1, 2, slot 2
// gets 2, and slots 0 and 1 each get 1.
int SlotTypeOrdinal(const RunState& st, int list, int i) {
  const auto& slots = st.ReportLists[size_t(list)];
  int ordinal = 1;
  for (int j = 0; j < i; ++j)
    if (slots[size_t(j)].Tip == slots[size_t(i)].Tip) ++ordinal;
  return ordinal;
}

// The ordinal goes before the last dot: "act.xlsx" with 2 gives "act_2.xlsx", and "act" with 3
// gives "act_3". Ordinals of 1 and below keep the name, so the first file of a type is unnumbered.
QString NumberedFileName(const QString& name, int ordinal) {
  if (ordinal <= 1) return name;
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString tail = QStringLiteral("_") + QString::number(ordinal);
  return dot < 0 ? name + tail : name.left(dot) + tail + name.mid(dot);
}

// Rows 3 to 7 of column 2 hold the institution and rows 9 to 13 the fund. The institution's values
// are trimmed here because LoadInstitution keeps them as read; the fund's values are already
// trimmed.
void WriteInvoiceHeader(workbook::Sheet& s, const Institution& lpu, const FundRequisites& fund,
                        const QString& careText) {
  auto t = [](const QString& v) { return TrimSpaces(v); };
  s.setText(3, 2, t(lpu.Fname) + QStringLiteral(" (") + careText + QStringLiteral(")"));
  s.setText(4, 2, t(lpu.Adr) + QStringLiteral(", тел. ") + t(lpu.PhoneGlv));
  s.setText(5, 2, t(lpu.PC) + QStringLiteral(" ") + t(lpu.Bank));
  s.setText(6, 2, t(lpu.Inn) + QStringLiteral(" / ") + t(lpu.Kpp));
  s.setText(7, 2, t(lpu.BikBank));
  s.setText(9, 2, QStringLiteral("ТФ ОМС Тормалской области"));
  s.setText(10, 2, fund.Address + QStringLiteral(", тел. ") + fund.Phone);
  s.setText(11, 2, fund.PC + QStringLiteral(" ") + fund.Bank);
  s.setText(12, 2, fund.Inn + QStringLiteral(" / ") + fund.Kpp);
  s.setText(13, 2, fund.BikBank);
}

// titleCol and nameCol place the accountant's title and name; the stamp mark goes two rows below
// them.
void WriteSignatureRows(workbook::Sheet& s, int row, int titleCol, int nameCol, const QString& head,
                        const QString& accountant) {
  s.setText(row, 1, QStringLiteral("Руководитель"));
  s.setText(row, 2, QStringLiteral("/") + head + QStringLiteral("/"));
  s.setText(row, titleCol, QStringLiteral("Главный бухгалтер"));
  s.setText(row, nameCol, QStringLiteral("/") + accountant + QStringLiteral("/"));
  s.setText(row + 2, 1, QStringLiteral("М.П."));
}

// Both texts end with "с ", so the caller can append the period's first date.
QString FederalTariffText(int hospitalType) {
  if (hospitalType == 1)
    return QStringLiteral(
        "Оплата медицинской помощи по дополнительному тарифу на поэтапный переход к оказанию медицинской помощи в "
        "соответствии со стандартами медицинской помощи, устанавливаемыми Минздравсоцразвития ( бюджет ФФ ОМС). За "
        "период с ");
  return QStringLiteral(
      "Оплата медицинской помощи по дополнительному тарифу на повышение доступности и качества медицинской помощи, в "
      "том числе предоставляемой врачами-специалистами  За период с ");
}

// Fills the template's one-line table. The day count goes to column 3 of rows 16 and 17, and the
// amount to columns 5 and 8 of row 16; WriteOneChannelTotal then fills row 17, grids A16:H17 and
// writes the signatures on row 19.
void WriteOneChannelLine(workbook::Sheet& s, const QString& dayUnit, int kdoms, Money onech, const QString& head,
                         const QString& accountant) {
  s.setText(16, 2, dayUnit);
  s.setNumber(16, 3, kdoms);
  s.setNumber(17, 3, kdoms);
  s.setNumber(16, 5, onech.toDouble());
  s.setNumber(16, 8, onech.toDouble());
  WriteOneChannelTotal(s, 17, onech, head, accountant);
}

// The grid always starts at A16 and ends at column H of the total row.
void WriteOneChannelTotal(workbook::Sheet& s, int row, Money onech, const QString& head, const QString& accountant) {
  s.setText(row, 1, QStringLiteral("Всего"));
  s.setNumber(row, 5, onech.toDouble());
  s.setNumber(row, 8, onech.toDouble());
  GridRange(s, QStringLiteral("A16"), QStringLiteral("H") + QString::number(row));
  WriteSignatureRows(s, row + 2, 5, 6, head, accountant);
}

// Null gives 0 rather than going through QVariant's conversion, so a missing database value counts
// as zero in sums.
int IntOf(const QVariant& v) { return v.isNull() ? 0 : v.toInt(); }

double DoubleOf(const QVariant& v) { return v.isNull() ? 0.0 : v.toDouble(); }

Money MoneyOf(const QVariant& v) {
  if (v.isNull()) return Money();
  if (v.typeId() == QMetaType::QString) {
    if (auto m = Money::parse(v.toString())) return *m;
  }
  return Money::fromDouble(v.toDouble());
}

QString FloatText(double v) { return workbook::generalNumber(v); }

// A date-time at midnight shows as a date only; any other adds the time without a leading zero on
// the hour, e.g. "9:05:00". Null gives an empty text.
QString FieldText(const QVariant& v) {
  if (v.isNull()) return {};
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return FloatText(v.toDouble());
    case QMetaType::QDate: return DateText(v.toDate());
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      if (dt.time() == QTime(0, 0)) return DateText(dt.date());
      return DateText(dt.date()) + QLatin1Char(' ') + dt.time().toString(QStringLiteral("H:mm:ss"));
    }
    default: return v.toString();
  }
}

// Every Query is forward-only and prepared on construction; a failed prepare throws RunError with
// the SQL appended, before any value is bound.
Query::Query(const QSqlDatabase& db, const QString& sql) : q_(db) {
  q_.setForwardOnly(true);
  if (!q_.prepare(sql)) throw RunError(q_.lastError().text() + QStringLiteral("\n") + sql);
}

Query& Query::bind(const QString& name, const QVariant& value) {
  q_.bindValue(name, value);
  return *this;
}

Query& Query::bindReports(const ReportSet& reports) {
  reports.bind(q_);
  return *this;
}

// lastQuery appends the statement's text to the driver's message.
void Query::exec() {
  if (!q_.exec()) throw RunError(q_.lastError().text() + QStringLiteral("\n") + q_.lastQuery());
}

// Executes the query and moves to the first row; false when the result is empty.
bool Query::first() {
  exec();
  return q_.next();
}

QString WorkFolderFile(const RunContext& ctx, const QString& name) { return fs::join(ctx.in.ReportFolder, name); }

// Temporary files go under "temp" of the run's output folder, and out-of-region files one level
// deeper, in "Иногородние".
QString TempFile(const RunContext& ctx, const QString& name) {
  return fs::join({ctx.st.OutputBaseDir, QStringLiteral("temp"), name});
}

QString OutOfRegionFile(const RunContext& ctx, const QString& name) {
  return fs::join({ctx.st.OutputBaseDir, QStringLiteral("temp"), QStringLiteral("Иногородние"), name});
}

// Adds every counter, including the record and social counts.
void ProfileSums::add(const ProfileSums& o) {
  kd += o.kd;
  kdoms += o.kdoms;
  ocncost += o.ocncost;
  dopcost += o.dopcost;
  records += o.records;
  social += o.social;
}

// The code is trimmed before the lookup, so " 05 " matches but "5" does not.
bool SocialGroup(const QString& socium) {
  static const QStringList kCodes = {QStringLiteral("00"), QStringLiteral("05"), QStringLiteral("06"),
                                     QStringLiteral("07"), QStringLiteral("08"), QStringLiteral("09"),
                                     QStringLiteral("10")};
  return kCodes.contains(TrimSpaces(socium));
}

// Column 4 shows the sum of the two amounts, and columns 5 and 6 show each amount separately;
// every value is written as text.
void WriteProfileRow(workbook::Sheet& s, int row, const QString& name, const ProfileSums& v) {
  s.setText(row, 1, name);
  s.setText(row, 2, QString::number(v.kd));
  s.setText(row, 3, QString::number(v.kdoms));
  s.setText(row, 4, FormatMoney(v.ocncost + v.dopcost));
  s.setText(row, 5, FormatMoney(v.ocncost));
  s.setText(row, 6, FormatMoney(v.dopcost));
  s.setText(row, 7, QString::number(v.records));
  s.setText(row, 8, QString::number(v.social));
}

// Columns are taken by position, so the caller's select must list these eleven columns in this
// order. Column 10 marks a reserve stay only when it equals 1, and null counts as 0.
std::vector<RegisterStay> ReadRegisterStays(Query& q) {
  q.exec();
  std::vector<RegisterStay> out;
  while (q.next()) {
    RegisterStay s;
    s.idIll = q.value(0);
    s.family = q.value(1).toString();
    s.name = q.value(2).toString();
    s.father = q.value(3).toString();
    s.dr = q.value(4);
    s.nomib = q.value(5).toString();
    s.seria = q.value(6).toString();
    s.number = q.value(7).toString();
    s.dSeria = q.value(8).toString();
    s.dNomber = q.value(9).toString();
    s.reserve = IntOf(q.value(10)) == 1;
    out.push_back(std::move(s));
  }
  return out;
}

// Columns are found by name in the executed result, so the select may list them in any order; a
// missing column throws "Нет поля" with its name before any row is added.
ProfileRecordSums::ProfileRecordSums(Query& records) {
  records.exec();
  const QSqlRecord columns = records.statement().record();
  auto column = [&](const char* name) {
    const int i = columns.indexOf(QLatin1String(name));
    if (i < 0) throw RunError(QStringLiteral("Нет поля ") + QLatin1String(name));
    return i;
  };
  const int profile = column("PR_OMS"), pass = column("PASS"), kd = column("KD"), kdoms = column("KDOMS"),
            ocncost = column("OCNCOST"), dopcost = column("DOPCOST"), socium = column("SOCIUM"),
            summed = column("SUMMED");
  while (records.next())
    add(records.value(profile), IntOf(records.value(pass)), records.value(kd), records.value(kdoms),
        records.value(ocncost), records.value(dopcost), SocialGroup(records.value(socium).toString()),
        IntOf(records.value(summed)) == 1);
}

// Reads the sums in two ways. First the reports' stays are loaded into a hash by id_ill, and the
// MTL rows are read without a join, each taking its pass, social group and summed flag from its
// stay. If any MTL row has a null id_ill or no stay, what was read is dropped and joined() runs
// the left-join query instead, where such a row gets pass 0. summed is SQL text evaluated on alias
// s in both queries, and bindSummed binds its parameters on each query that uses it.
ProfileRecordSums ProfileRecordSums::Read(const QSqlDatabase& db, const ReportSet& reports, int oplat,
                                          const QString& summed, const std::function<void(Query&)>& bindSummed) {
  auto joined = [&] {
    Query records(db, reports.sql(
                          QStringLiteral("select m.pr_oms, coalesce(s.dopfond,0) pass, m.kd, m.kdoms, m.ocncost, "
                                         "m.dopcost, s.socium, ") +
                          summed +
                          QStringLiteral(" summed\nfrom MTL m\nleft JOIN STACION s on (m.id_ill=s.id_ill)\n"
                                         "where (m.repn in (:repns)) and (m.oplat=:oplat)")));
    records.bindReports(reports).bind(QStringLiteral(":oplat"), oplat);
    if (bindSummed) bindSummed(records);
    return ProfileRecordSums(records);
  };

  struct Stay {
    int pass;
    bool social, summed;
  };
  QHash<qint64, Stay> stays;
  Query stayRows(db, reports.sql(QStringLiteral("select s.id_ill, coalesce(s.dopfond,0) pass, s.socium, ") + summed +
                                 QStringLiteral(" summed\nfrom STACION s\nwhere s.repn in (:repns)")));
  stayRows.bindReports(reports);
  if (bindSummed) bindSummed(stayRows);
  stayRows.exec();
  while (stayRows.next())
    stays.insert(stayRows.value(0).toLongLong(), {IntOf(stayRows.value(1)),
                                                  SocialGroup(stayRows.value(2).toString()),
                                                  IntOf(stayRows.value(3)) == 1});

  Query records(db, reports.sql(QStringLiteral("select m.id_ill, m.pr_oms, m.kd, m.kdoms, m.ocncost, m.dopcost\n"
                                               "from MTL m\nwhere (m.repn in (:repns)) and (m.oplat=:oplat)")));
  records.bindReports(reports).bind(QStringLiteral(":oplat"), oplat);
  records.exec();
  ProfileRecordSums out;
  while (records.next()) {
    const QVariant id = records.value(0);
    const auto stay = id.isNull() ? stays.cend() : stays.constFind(id.toLongLong());
    // An unmatched row triggers the fallback; out is discarded.
    if (stay == stays.cend()) return joined();
    out.add(records.value(1), stay->pass, records.value(2), records.value(3), records.value(4), records.value(5),
            stay->social, stay->summed);
  }
  return out;
}

// A null profile only records that the pass has such rows, with no sums. Any other profile is
// listed for its pass even when the row is not summed, so profiles() can return a profile whose
// sums are all zero.
void ProfileRecordSums::add(const QVariant& profile, int pass, const QVariant& kd, const QVariant& kdoms,
                            const QVariant& ocncost, const QVariant& dopcost, bool social, bool summed) {
  if (profile.isNull()) {
    nullListed_.insert(pass);
    return;
  }
  const qint64 code = profile.toLongLong();
  listed_[pass].insert(code);
  if (!summed) return;
  // The (pass, profile) entry is created on its first summed row.
  ProfileSums& v = sums_[{pass, code}];
  v.kd += IntOf(kd);
  v.kdoms += IntOf(kdoms);
  v.ocncost += MoneyOf(ocncost);
  v.dopcost += MoneyOf(dopcost);
  ++v.records;
  if (social) ++v.social;
}

// A null profile, or a pair without summed rows, gives zero sums.
ProfileSums ProfileRecordSums::of(int pass, const QVariant& profile) const {
  if (profile.isNull()) return {};
  const auto it = sums_.find({pass, profile.toLongLong()});
  return it == sums_.end() ? ProfileSums() : it->second;
}

// The null profile, when present, comes first as an empty QVariant; the listed codes follow in
// their container's order.
std::vector<QVariant> ProfileRecordSums::profiles(int pass) const {
  std::vector<QVariant> out;
  if (nullListed_.count(pass)) out.emplace_back();
  const auto it = listed_.find(pass);
  if (it != listed_.end())
    for (const qint64 code : it->second) out.emplace_back(code);
  return out;
}

// The whole table is loaded once, keyed by profil's tip_prof or res_lecen's mykey.
CodeNames::CodeNames(const QSqlDatabase& db, Table table) {
  Query q(db, table == Table::Profiles ? QStringLiteral("select tip_prof, name from profil")
                                       : QStringLiteral("select mykey, name from res_lecen"));
  q.exec();
  while (q.next()) names_.insert(q.value(0).toLongLong(), q.value(1).toString());
}

// A null or unknown code gives an empty name.
QString CodeNames::of(const QVariant& code) const {
  return code.isNull() ? QString() : names_.value(code.toLongLong());
}

namespace {

// The record query's columns in the order RegisterRecords reads them.
const char* const kRecordColumns[] = {
    "ID_ILL",   "STAC_DIAG", "KOD_MES",   "KD",        "KDOMS",     "KDMES",        "KDSVMES",
    "KDNOT",    "RES_LECHEN", "PR_OMS",   "ACCOMP1",   "ACCOMP2",   "ACCOMP3",      "MES_ACC1",
    "MES_ACC2", "MES_ACC3",  "ACCOMP_L1", "ACCOMP_L2", "ACCOMP_L3", "COP1COST",     "COP2COST",
    "COP3COST", "DOPCOST",   "OCNCOST",   "OCNCOSTPOMES", "OCNCOSTSVMES", "MODERN", "FFOMS"};

// Builds ":id0" to ":id<kBatch-1>" separated by commas, e.g. ":id0,:id1,:id2" for a batch of
// three. Rows are ordered by ID_ILL, then NOM_MTL, so each stay's records arrive in NOM_MTL order.
QString batchCondition() {
  QString ids;
  for (int i = 0; i < RegisterRecords::kBatch; ++i) {
    if (i) ids += QLatin1Char(',');
    ids += QStringLiteral(":id") + QString::number(i);
  }
  return QStringLiteral("\nwhere (m.ID_ILL in (") + ids + QStringLiteral(")) and (m.oplat=:oplat)\norder by m.ID_ILL, m.NOM_MTL");
}

}  // namespace

// The batch condition is appended to select, so select must end where a where clause can follow
// and must name the MTL table as m.
RegisterRecords::RegisterRecords(const QSqlDatabase& db, const QString& select)
    : q_(db, select + batchCondition()),
      results_(db, CodeNames::Table::Results),
      profiles_(db, CodeNames::Table::Profiles) {}

// Served from the batch in memory while oplat matches and the stay's id is in the batch; otherwise
// a new batch is read, starting at stay i. Walking the stays in order therefore runs one query per
// kBatch stays. The returned reference is valid only until the next read, which clears the batch.
const std::vector<RegisterRecord>& RegisterRecords::of(const std::vector<RegisterStay>& stays, size_t i, int oplat) {
  const qint64 id = stays[i].idIll.toLongLong();
  auto it = batch_.constFind(id);
  if (oplat != oplat_ || it == batch_.constEnd()) {
    read(stays, i, oplat);
    it = batch_.constFind(id);
  }
  // read inserts an entry for every id, so this lookup always succeeds after it, and a stay
  // without records gives an empty vector.
  return *it;
}

void RegisterRecords::read(const std::vector<RegisterStay>& stays, size_t from, int oplat) {
  batch_.clear();
  oplat_ = oplat;
  // E.g. with ten stays, a batch of four and from at 8, to is 10, and the four places get stays 8,
  // 9, 9 and 9.
  const size_t to = std::min(stays.size(), from + size_t(kBatch));
  QSet<qint64> reserve;
  for (size_t k = 0; k < size_t(kBatch); ++k) {
    // The places past the list's end repeat its last stay.
    const RegisterStay& stay = stays[std::min(from + k, to - 1)];
    q_.bind(QStringLiteral(":id") + QString::number(k), stay.idIll);
    // The empty entry lets of() find every stay of the batch, whether or not it has records; a
    // repeated stay just inserts the same key again.
    batch_.insert(stay.idIll.toLongLong(), {});
    if (stay.reserve) reserve.insert(stay.idIll.toLongLong());
  }
  q_.bind(QStringLiteral(":oplat"), oplat);
  q_.exec();
  // Column positions are resolved once, on the first execution, and reused for every later batch;
  // a missing column throws "Нет поля".
  if (columns_.empty()) {
    const QSqlRecord record = q_.statement().record();
    for (const char* name : kRecordColumns) {
      const int c = record.indexOf(QLatin1String(name));
      if (c < 0) throw RunError(QStringLiteral("Нет поля ") + QLatin1String(name));
      columns_.push_back(c);
    }
  }
  while (q_.next()) {
    int c = 0;
    // Each call takes the next name of kRecordColumns, so the reads below must follow that list's
    // order and take exactly as many values as it names.
    auto v = [&] { return q_.value(columns_[size_t(c++)]); };
    // ID_ILL, the first column, says which stay the record belongs to.
    const qint64 id = v().toLongLong();
    RegisterRecord r;
    r.stacDiag = v();
    r.kodMes = v();
    for (QVariant& d : r.days) d = v();
    // Result and profile codes are replaced by their names; a code without a name gives an empty
    // text.
    r.result = results_.of(v());
    r.profile = profiles_.of(v());
    for (QVariant& x : r.accomp) x = v();
    for (QVariant& x : r.mesAcc) x = v();
    for (QVariant& x : r.accompLevel) x = v();
    for (QVariant& x : r.cost) x = v();
    r.dopcost = v();
    r.ocncost = v();
    r.pomes = v();
    r.svmes = v();
    r.modern = v();
    r.ffoms = v();
    // Only reserve stays carry their ocncost into costNcz; every other stay gets 0.0.
    r.costNcz = reserve.contains(id) ? r.ocncost : QVariant(0.0);
    batch_[id].push_back(std::move(r));
  }
}

// Writes the three accompanying positions on rows row to row+2. A position is shown only when its
// code, standard and level text are all present and the standard is not "0"; otherwise columns 5
// and 6 stay empty. The cost in column 14 is written in every case.
void WriteAccompanyingRows(workbook::Sheet& s, int row, const RegisterRecord& r) {
  for (size_t k = 0; k < 3; ++k) {
    QString code = TrimSpaces(r.accomp[k].toString());
    QString standard = TrimSpaces(r.mesAcc[k].toString());
    QString level = AccompLevelText(FieldText(r.accompLevel[k]));
    if (code.isEmpty() || standard.isEmpty() || standard == QLatin1String("0") || level.isEmpty())
      code = standard = level = QString();
    s.setText(row + int(k), 5, code);
    s.setText(row + int(k), 6, standard + level);
    s.setText(row + int(k), 14, FieldText(r.cost[k]));
  }
}

// Only a regular file is removed; a missing path or a folder is left alone.
void RemoveOutput(const QString& path) {
  if (QFileInfo(path).isFile()) QFile::remove(path);
}

// Built from the configured folder and the name even when no such file exists; it is used for
// messages.
QString TemplateShownPath(const RunContext& ctx, const QString& name) {
  return fs::nativePath(ctx.app.ExcelTemplateDir + QStringLiteral("/") + name);
}

// Empty when no template folder is set, when the name is not found in the folder, or when what was
// found is not a regular file.
QString FindTemplate(const RunContext& ctx, const QString& name) {
  if (ctx.app.ExcelTemplateDir.isEmpty()) return {};
  const QString found = fs::findInFolder(ctx.app.ExcelTemplateDir, name);
  return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

QString MissingTemplateText(const RunContext& ctx, const QString& name) {
  const QString ini = ctx.app.ExcelPathIni.isEmpty() ? QStringLiteral("Vornak.ini") : fs::nativePath(ctx.app.ExcelPathIni);
  if (ctx.app.ExcelTemplateDir.trimmed().isEmpty())
    return QStringLiteral("Не найден файл-шаблон %1: папка шаблонов не задана. Укажите её в ключе ExcelPath раздела "
                          "[Options] файла %2%3.")
        .arg(name, ini,
             QFileInfo::exists(ctx.app.ExcelPathIni) || ctx.app.ExcelPathIni.isEmpty() ? QString()
                                                                                         : QStringLiteral(" (файла нет)"));
  return QStringLiteral("Не найден файл-шаблон %1 (папка шаблонов задана ключом ExcelPath файла %2).")
      .arg(TemplateShownPath(ctx, name), ini);
}

// After the message, the progress window is closed and the main window restored, so the caller
// only has to stop.
void ReportMissingTemplate(RunContext& ctx, const QString& name) {
  ctx.op.message(MissingTemplateText(ctx, name), QStringLiteral("Ошибка"),
                 MsgIcon::Error);
  ctx.op.progressClose();
  ctx.op.restoreMainWindow();
}

// Returns the template's path, or an empty text once the operator has been told it is missing;
// callers stop on empty.
QString RequireTemplate(RunContext& ctx, const QString& name) {
  const QString found = FindTemplate(ctx, name);
  if (found.isEmpty()) ReportMissingTemplate(ctx, name);
  return found;
}

// A template that cannot be opened gives a message and nullptr instead of an exception.
std::unique_ptr<workbook::Workbook> StartWorkbook(RunContext& ctx, const QString& templatePath) {
  try {
    return workbook::Workbook::open(templatePath);
  } catch (const workbook::Error&) {
    ctx.op.message(QStringLiteral("Выгрузка в Excel не возможна!"), QStringLiteral("Ошибка!"), MsgIcon::Error);
    return nullptr;
  }
}

void SaveWorkbook(RunContext& ctx, workbook::Workbook& book, const QString& path) {
  QString error;
  const QString dir = QFileInfo(path).absolutePath();
  // The destination folder is created first; if that fails, workbook::Error is thrown with
  // fs::makePath's text.
  if (!fs::makePath(dir, &error)) throw workbook::Error(error);
  ctx.st.WrittenDocuments << path;  // before saving: a save that fails halfway is removed all the same
  book.saveAs(path);
}

namespace {

// Zero, the starting value, means the workbook's own limit; SetSheetRowLimit replaces it.
int sheetRowLimit = 0;

// "<name> (k)", the name shortened so that the whole stays within a sheet name's 31 characters.
QString continuationName(const QString& name, int k) {
  // E.g. a 40-character name with k 2: the tail " (2)" has four characters, so the first 27
  // characters are kept and the result is 31 long. SheetsOfRun builds the same names to find the
  // sheets again.
  const QString tail = QStringLiteral(" (%1)").arg(k);
  return name.left(31 - tail.size()) + tail;
}

}  // namespace

// A zero or negative setting falls back to workbook::kMaxRows.
int SheetRowLimit() { return sheetRowLimit > 0 ? sheetRowLimit : workbook::kMaxRows; }
void SetSheetRowLimit(int rows) { sheetRowLimit = rows; }

// copied_ covers rows 1 to copiedRows and columns 1 to copiedCols of the first sheet; it is copied
// to the top of each continuation sheet.
SheetRun::SheetRun(workbook::Sheet& first, int copiedRows, int copiedCols)
    : first_(first), current_(&first), copied_(1, 1, copiedRows, copiedCols) {}

// Each call names the new sheet with the incremented count_ and copies the first sheet's head
// block to A1; the new sheet also becomes current.
workbook::Sheet& SheetRun::next() {
  workbook::Workbook& book = first_.book();
  const int like = book.indexOf(first_.name());
  workbook::Sheet& s = book.addSheet(continuationName(first_.name(), ++count_), like);
  first_.copyRange(copied_, s, 1, 1);
  current_ = &s;
  return s;
}

// Returns true when a new sheet was started for a block of the given number of rows. No size, a
// block that fits from P, or a position already at kFirstRow all keep the current sheet, so a
// block too tall even for a fresh sheet is written where it is instead of opening one empty sheet
// after another.
bool StaySheets::startSheet(std::optional<int> rows) {
  if (!rows || run_.fits(P, *rows) || P == kFirstRow) return false;
  nextSheet();
  return true;
}

// When tail does not fit below P, the closing rows go to a new sheet whose rows kFirstRow to
// kBlockEnd, columns 1 to 19, are first cleared of anything the head copy put there.
void StaySheets::reserveTail() {
  if (run_.fits(P, tail)) return;
  nextSheet();
  sheet().clearContents(workbook::Range(kFirstRow, 1, kBlockEnd, 19));
}

// P restarts at kFirstRow, and onNewSheet, if set, is called with the new sheet.
void StaySheets::nextSheet() {
  run_.next();
  P = kFirstRow;
  if (onNewSheet) onNewSheet(sheet());
}

// Lets a run continue in a workbook that already holds its sheets: with "X", "X (2)" and "X (3)",
// resume on "X (3)" with 3 makes the next call of next() add "X (4)".
void SheetRun::resume(workbook::Sheet& last, int sheets) {
  current_ = &last;
  count_ = sheets;
}

// Starts at the active sheet and looks for "(2)", "(3)" and so on, case-insensitively, stopping at
// the first number not found; with "X" and "X (3)" but no "X (2)", the run is "X" alone.
std::vector<const workbook::SheetReader*> SheetsOfRun(const workbook::BookReader& book) {
  std::vector<const workbook::SheetReader*> run{&book.activeSheet()};
  const QString name = run.front()->name();
  for (int k = 2;; ++k) {
    const QString want = continuationName(name, k);
    const workbook::SheetReader* found = nullptr;
    for (int i = 0; i < book.sheetCount() && !found; ++i)
      if (book.sheetAt(i).name().compare(want, Qt::CaseInsensitive) == 0) found = &book.sheetAt(i);
    if (!found) return run;
    run.push_back(found);
  }
}

// The active sheet itself when it has no continuations.
const workbook::SheetReader& LastSheetOfRun(const workbook::BookReader& book) { return *SheetsOfRun(book).back(); }

}  // namespace documents
