/*
 * Builds, binds and reads the pricing cursor. The SQL joins each stay with its report, institution
 * code, representative, treatment records and their standards. The reader turns each result row
 * into a PricingCursorRow through a table that maps column names to members. Rows are either
 * ordered by the engine, or read unordered and then sorted in memory: ReadPricingCursorPart
 * collects rows with their sort keys, and OrderPricingCursor sorts the keys of one or more parts
 * and moves the rows into that order. Parameters are bound before execution, and parts are read
 * from an executed query.
 */
#include "pricing/PricingCursor.h"

#include <QVariant>
#include <algorithm>
#include <tuple>
#include <type_traits>
#include <variant>

namespace {

using Field = std::variant<int PricingCursorRow::*, QString PricingCursorRow::*, QDate PricingCursorRow::*,
                           double PricingCursorRow::*>;

// Pairs a result column name with the member it fills; which variant alternative it holds picks
// the conversion in assign.
struct Column {
  const char* name;
  Field field;
};

// The cursor's columns and the members they fill.
const std::vector<Column>& columns() {
  using R = PricingCursorRow;
  // Built on the first call; its order is the order of PricingCursorReader::at_. A new entry is
  // read with no other change, as long as its member type is one of Field's four.
  static const std::vector<Column> list{
      {"TIP_STAC", &R::tip_stac},     {"IS_MEK", &R::is_mek},         {"LPU", &R::LPU},
      {"ID_ILL", &R::ID_ILL},         {"REPN", &R::REPN},             {"FAMILY", &R::FAMILY},
      {"NAME", &R::NAME},             {"FATHER", &R::FATHER},         {"POL", &R::POL},
      {"DR", &R::DR},                 {"VOZRAST", &R::VOZRAST},       {"NOMIB", &R::NOMIB},
      {"OUT_STAC", &R::OUT_STAC},     {"DZ", &R::DZ},                 {"SRES_LECHEN", &R::SRES_LECHEN},
      {"SISHOD_LECE", &R::SISHOD_LECE}, {"RANKIN", &R::RANKIN},       {"ID", &R::ID},
      {"NOM_MTL", &R::NOM_MTL},       {"KOD_MES", &R::KOD_MES},       {"PROFILE", &R::PROFILE},
      {"PR_OMS", &R::PR_OMS},         {"STAC_DIAG", &R::STAC_DIAG},   {"DREANIM", &R::DREANIM},
      {"VMP_MET", &R::VMP_MET},       {"STAN_OBSL", &R::STAN_OBSL},   {"STAN_LECEN", &R::STAN_LECEN},
      {"INTENSIV", &R::INTENSIV},     {"APP_KD", &R::APP_KD},         {"STARTD", &R::STARTD},
      {"FINISH", &R::FINISH},         {"COST_SF", &R::COST_SF},       {"OMS", &R::OMS},
      {"PR_FAM", &R::pr_fam},         {"PR_NAME", &R::pr_name},       {"PR_POLIS", &R::pr_polis},
      {"LPU_MCOD", &R::lpu_mcod},     {"DATE_END", &R::DATE_END},
  };
  return list;
}

// A null value leaves the member at its default (0, a null text, the zero date).
void assign(PricingCursorRow& row, const Field& field, const QVariant& v) {
  if (v.isNull()) return;
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(row.*member)>;
        // The member's type, fixed per alternative at compile time, picks the conversion. A value
        // that gives no valid QDate is skipped, so that member also keeps its default.
        if constexpr (std::is_same_v<T, int>) row.*member = v.toInt();
        else if constexpr (std::is_same_v<T, double>) row.*member = v.toDouble();
        else if constexpr (std::is_same_v<T, QString>) row.*member = v.toString();
        else if (const QDate d = v.toDate(); d.isValid()) row.*member = d;
      },
      field);
}

}  // namespace

// Compares the code as an integer only when the trimmed code is under seven characters and is an
// optional minus sign followed by 1-5 digits. Otherwise it yields null and no standard joins; the
// text comparison must hold as well. Example: '123 ' trims to '123' and joins on mi.kod=123, while
// a seven-character code joins nothing here.
const char* const kMesItJoin =
    "mes_it mi on mi.kod=iif(char_length(trim(trailing from m.kod_mes))<7 and "
    "trim(trailing from m.kod_mes) similar to '#-?[0-9]{1,5}' escape '#', "
    "cast(trim(trailing from m.kod_mes) as integer), null) "
    "and cast(mi.kod as varchar(5))=coalesce(m.kod_mes,'')";

QString PricingCursorSql() {
  return PricingCursorUnorderedSql() + QStringLiteral("\norder by s.out_stac, s.id_ill,m.nom_mtl");
}

// Keeps records of the bound reports with the given payment kind and vidmtl 0. For kinds 1 and 7,
// a coded record needs its standard valid from the month's first through its last day: MES for
// codes of seven characters or more, MES_IT for shorter ones. An uncoded record passes. For kind
// 6, only coded records pass.
QString PricingCursorUnorderedSql() {
  // The stay and record columns are named one by one: STACION and MTL share several column
  // names, and the pricing reads each from its own table.
  return QStringLiteral(
      "select r.tip_stac, iif((coalesce(s.sum_mek, 0)=0) and s.sum_mek is not null ,1,0) is_mek, r.lpu,\n"
      "s.id_ill, s.repn, s.family, s.name, s.father, s.pol, s.dr, s.vozrast, s.nomib, s.out_stac, s.dz,\n"
      "s.sres_lechen, s.sishod_lece, s.rankin,\n"
      "m.id, m.nom_mtl, m.kod_mes, m.profile, m.pr_oms, m.stac_diag, m.dreanim, m.vmp_met, m.stan_obsl,\n"
      "m.stan_lecen, m.intensiv, m.app_kd, m.startd, m.finish, m.cost_sf,\n"
      "lk.oms, coalesce(pr.family,'') pr_fam,\n"
      "coalesce(pr.name,'') pr_name, coalesce(pr.polis,'') pr_polis, lm.mcod lpu_mcod, cast(r.date_end as date) date_end\n"
      "from STACION s\n"
      "left join parents pr on pr.id_ill=s.id_ill\n"
      "join reports r on r.repn=s.repn\n"
      "join lpu_mcod lm on lm.lpu_id=r.lpu\n"
      "left JOIN MTL m on s.id_ill=m.id_ill\n"
      "left JOIN LST_KOIKI lk on lk.tip=m.profile\n"
      "left JOIN MES mes on mes.kod=m.kod_mes and mes.datefrom<=s.out_stac and (mes.dateto>=s.out_stac or mes.dateto is null)\n"
      "left join ") + QLatin1String(kMesItJoin) + QStringLiteral("\n"
      "where (s.repn=:repn1 or s.repn=:repn2 or s.repn=:repn3 or s.repn=:repn4) and (m.oplat=:oplat) and (m.vidmtl=0) and\n"
      " (\n"
      "  ( ((1=:oplat) or (7=:oplat)) and\n"
      "   (((trim(m.kod_mes)<>'') and ( ((mes.datefrom<=:deps) and ((mes.dateto>=:depp) or (mes.dateto is null)) and (char_length(trim(m.kod_mes))>=7)) or\n"
      "       ((mi.datefrom<=:deps) and ((mi.dateto>=:depp) or (mi.dateto is null)) and (char_length(trim(m.kod_mes))<7)) ) ) or\n"
      "    (trim(m.kod_mes)='')) ) or\n"
      "   ( (6=:oplat) and (trim(m.kod_mes)<>'') )\n"
      " )");
}

void BindPricingCursor(QSqlQuery& query, const std::vector<int>& repns, int oplat, const QDate& deps,
                       const QDate& depp) {
  // Example: repns {5, 9} binds 5, 9, 9, 9, so the four equality tests admit only the listed
  // reports.
  for (int i = 0; i < 4; ++i) {
    int repn = 0;
    if (!repns.empty()) repn = repns[std::min<size_t>(size_t(i), repns.size() - 1)];
    query.bindValue(QStringLiteral(":repn%1").arg(i + 1), repn);
  }
  query.bindValue(QStringLiteral(":oplat"), oplat);
  query.bindValue(QStringLiteral(":deps"), deps);
  query.bindValue(QStringLiteral(":depp"), depp);
}

// Each column is looked up once; read relies on at_ holding one entry per entry of columns(), -1
// for a missing one.
PricingCursorReader::PricingCursorReader(const QSqlRecord& record) {
  for (const Column& c : columns()) at_.push_back(record.indexOf(QLatin1String(c.name)));
}

// Shared by the query and record readers: value maps a record index to its value and is never
// asked for an absent column.
PricingCursorRow PricingCursorReader::read(const std::function<QVariant(int)>& value) const {
  PricingCursorRow row;
  const auto& cols = columns();
  for (size_t i = 0; i < cols.size(); ++i)
    if (at_[i] >= 0) assign(row, cols[i].field, value(at_[i]));
  return row;
}

PricingCursorRow PricingCursorReader::read(const QSqlQuery& q) const {
  return read([&q](int i) { return q.value(i); });
}

// Reads every row left in the executed query; expectedRows only reserves space. In each key a flag
// precedes its value, so a null discharge date or record number sorts first. at is the read
// position, so equal keys keep read order, and part stays 0 until OrderPricingCursor sets it.
PricingCursorPart ReadPricingCursorPart(QSqlQuery& q, size_t expectedRows) {
  const QSqlRecord record = q.record();
  const PricingCursorReader reader(record);
  const int outStac = record.indexOf(QStringLiteral("OUT_STAC"));
  const int nomMtl = record.indexOf(QStringLiteral("NOM_MTL"));
  PricingCursorPart part;
  part.rows.reserve(expectedRows);
  part.keys.reserve(expectedRows);
  while (q.next()) {
    const QVariant out = q.value(outStac), nom = q.value(nomMtl);
    const QDate date = out.isNull() ? QDate() : out.toDate();
    PricingCursorRow row = reader.read(q);
    // ID_ILL is taken from the converted row, so a null stay id sorts as 0.
    part.keys.push_back({date.isValid(), date.isValid() ? date.toJulianDay() : 0, row.ID_ILL, !nom.isNull(),
                         nom.isNull() ? 0 : nom.toInt(), row.ID, part.rows.size(), 0});
    part.rows.push_back(std::move(row));
  }
  return part;
}

// Gathers every part's keys with their part index and sorts them. With several parts, the rows
// move into a new vector; with one, they are permuted in place.
std::vector<PricingCursorRow> OrderPricingCursor(std::vector<PricingCursorPart>& parts) {
  std::vector<PricingCursorPart::Key> keys;
  size_t total = 0;
  for (const PricingCursorPart& part : parts) total += part.rows.size();
  keys.reserve(total);
  for (size_t p = 0; p < parts.size(); ++p)
    for (PricingCursorPart::Key k : parts[p].keys) {
      k.part = p;
      keys.push_back(k);
    }
  std::sort(keys.begin(), keys.end());
  if (parts.size() == 1) {
    // One part is put in order where it lies: no second copy of the rows in fresh memory.
    std::vector<PricingCursorRow> rows = std::move(parts[0].rows);
    parts.clear();
    std::vector<size_t> from(keys.size());  // the row that goes to each place; done: itself
    for (size_t i = 0; i < keys.size(); ++i) from[i] = keys[i].at;
    // Walks each cycle of the permutation: place i's row is held aside, each place takes the row
    // its from entry names and is marked done, and the held row fills the place naming i. Example:
    // from {2, 0, 1} yields old rows 2, 0, 1.
    for (size_t i = 0; i < from.size(); ++i) {
      if (from[i] == i) continue;
      PricingCursorRow first = std::move(rows[i]);
      size_t to = i;
      for (;;) {
        const size_t next = from[to];
        from[to] = to;
        if (next == i) {
          rows[to] = std::move(first);
          break;
        }
        rows[to] = std::move(rows[next]);
        to = next;
      }
    }
    return rows;
  }
  std::vector<PricingCursorRow> rows;
  rows.reserve(total);
  for (const PricingCursorPart::Key& k : keys) rows.push_back(std::move(parts[k.part].rows[k.at]));
  parts.clear();
  return rows;
}

std::vector<PricingCursorRow> ReadPricingCursor(QSqlQuery& q) {
  std::vector<PricingCursorPart> parts;
  parts.push_back(ReadPricingCursorPart(q));
  return OrderPricingCursor(parts);
}

// Builds the column lookup anew on each call and reads from the record rather than from a query.
PricingCursorRow ReadPricingCursorRow(const QSqlRecord& record) {
  return PricingCursorReader(record).read([&record](int i) { return record.value(i); });
}
