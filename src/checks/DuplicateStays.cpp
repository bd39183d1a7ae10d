/*
 * Reads the received Stacion.dbf stays that fall in the reporting period and writes two act
 * sections: stays repeated with the same person and the same dates, and neighbouring stays of one
 * person that overlap in time. Each section has a Select step that only queries and a Report step
 * that formats rows into the act, and the one-argument forms chain the two. The overlap report
 * relies on the query's ordering by person and admission. It keeps every stay that overlaps its
 * next or previous row, then groups the kept stays by person. A person's group is printed only
 * when one of its stays has the run's hospital type.
 */
#include "checks/DuplicateStays.h"

#include "run/ReportSql.h"
#include "run/RunContext.h"

#include <QDate>
#include <vector>

namespace {

using Row = dbf::RowSet::Row;

// One stay of the overlap check: the text fields are kept as read for printing, in and out as
// dates for comparing, and print marks the stays of a run to be shown.
struct TRec {
  QString NOMIB, FAMILY, NAME, FATHER, DR;
  int TIP_STAC = 0;
  QString IN_STAC, OUT_STAC;
  QDate in, out;
  bool print = false;
};

TRec fromRow(const Row& r) {
  TRec t;
  t.NOMIB = r.toText("NOMIB");
  t.FAMILY = r.toText("FAMILY");
  t.NAME = r.toText("NAME");
  t.FATHER = r.toText("FATHER");
  t.DR = r.toText("DR");
  t.TIP_STAC = int(r.toInt("TIP_STAC"));
  t.in = r.toDate("IN_STAC");
  t.out = r.toDate("OUT_STAC");
  t.IN_STAC = r.toText("IN_STAC");
  t.OUT_STAC = r.toText("OUT_STAC");
  return t;
}

// Exact text comparison of names and birth-date text; because the query orders by these fields,
// stays of one person come out adjacent.
bool samePerson(const TRec& a, const TRec& b) {
  return a.FAMILY == b.FAMILY && a.NAME == b.NAME && a.FATHER == b.FATHER && a.DR == b.DR;
}

}  // namespace

// Groups by person and both dates and keeps groups with more than one row; the period bounds are
// inclusive here, unlike the strict bounds of SelectOverlappingStays.
dbf::RowSet SelectDuplicateStays(RunContext& ctx) {
  return reception::SelectDbf(
      ctx,
      QStringLiteral("select FAMILY, NAME, FATHER, DR, IN_STAC, OUT_STAC, count(*) from Stacion.dbf where "
                     "(((out_stac>=:dPS) and (out_stac<=:dPP) and (res_lecen<>6)) or "
                     "((dz>=:dPS) and (dz<=:dPP) and (res_lecen=6))) "
                     "group by FAMILY,NAME,FATHER,DR,IN_STAC,OUT_STAC having count(*)>1"),
      {{QStringLiteral("dPS"), ctx.st.PeriodBeg}, {QStringLiteral("dPP"), ctx.st.PeriodEnd}});
}

void ReportDuplicateStays(RunContext& ctx) { ReportDuplicateStays(ctx, SelectDuplicateStays(ctx)); }

void ReportDuplicateStays(RunContext& ctx, const dbf::RowSet& rows) {
  ActWriter& a = ctx.act;
  // An empty result still writes a line, so the act always has this section.
  if (rows.isEmpty()) {
    a.line(QStringLiteral("Двойных записей в базе не обнаружено."));
    return;
  }
  a.line(QStringLiteral("Обнаружены двойные записи в базе:"));
  auto row = [&](const QString& f, const QString& i, const QString& o, const QString& in, const QString& out) {
    a.row({{f, 20}, {i, 15}, {o, 15}, {in, 10}, {out, 10}});
  };
  a.rule(76);
  row(QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Отчество"), QStringLiteral("Дата пост."),
      QStringLiteral("Дата вып."));
  a.rule(76);
  for (const auto r : rows) row(r.toText("FAMILY"), r.toText("NAME"), r.toText("FATHER"), r.toText("IN_STAC"), r.toText("OUT_STAC"));
  a.rule(76);
}

dbf::RowSet SelectOverlappingStays(RunContext& ctx) {
  return reception::SelectDbf(
      ctx,
      QStringLiteral("select NOMIB, FAMILY, NAME, FATHER, DR, TIP_STAC, IN_STAC, OUT_STAC from Stacion.dbf where "
                     "(((out_stac>:ps) and (out_stac<:pp) and (res_lecen<>6)) or "
                     "((dz>:ps) and (dz<:pp) and (res_lecen=6))) "
                     "order by family, name, father, dr, in_stac, out_stac"),
      {{QStringLiteral("ps"), ctx.st.PeriodBeg}, {QStringLiteral("pp"), ctx.st.PeriodEnd}});
}

void ReportOverlappingStays(RunContext& ctx) { ReportOverlappingStays(ctx, SelectOverlappingStays(ctx)); }

void ReportOverlappingStays(RunContext& ctx, const dbf::RowSet& rows) {
  ActWriter& a = ctx.act;

  // Stays overlapping a neighbour of the same person (the table grows as needed).
  std::vector<TRec> table;
  if (!rows.isEmpty()) {
    TRec cur = fromRow(rows[0]);
    bool prevOverlap = false;
    // cur is compared with the next row only. A discharge equal to the next admission is not an
    // overlap, since the test is strict. Example for one person: A 1–10, B 5–12, C 20–25. A
    // against B overlaps, so A is kept; B against C does not, but B is kept because prevOverlap is
    // set; C is dropped.
    for (int i = 1; i < rows.size(); ++i) {
      TRec r = fromRow(rows[i]);
      const bool overlap = samePerson(cur, r) && cur.out > r.in;
      if (overlap || prevOverlap) table.push_back(cur);
      prevOverlap = overlap;
      cur = r;
    }
    // The last row has no successor, so it is kept only when it overlapped the one before it.
    if (prevOverlap) table.push_back(cur);
  }

  // Runs of one person are printed whole when any stay is of the chosen hospital type.
  bool any = false;
  // All kept stays of one person form one run, even when they come from separate overlapping
  // pairs.
  for (size_t b = 0; b < table.size();) {
    size_t e = b + 1;
    while (e < table.size() && samePerson(table[b], table[e])) ++e;
    bool mark = false;
    // The run is marked when any of its stays matches ctx.in.HospitalType, so its other stays are
    // printed too.
    for (size_t i = b; i < e; ++i) mark = mark || table[i].TIP_STAC == ctx.in.HospitalType;
    for (size_t i = b; i < e; ++i) table[i].print = mark;
    any = any || mark;
    b = e;
  }

  // Nothing marked means nothing matched the chosen type, even if overlaps of other types were
  // found.
  if (!any) {
    a.line(QStringLiteral(
        "В базе не обнаружено случаев госпитализации с перекрытием сроков по выбранному типу стационара."));
    return;
  }
  a.line(QStringLiteral("В базе обнаружены случаи госпитализации с перекрытием сроков лечения:"));
  a.rule(102);
  auto row = [&](const QString& n, const QString& f, const QString& i, const QString& o, const QString& dr,
                 const QString& ts, const QString& in, const QString& out) {
    a.row({{n, 10}, {f, 20}, {i, 15}, {o, 15}, {dr, 10}, {ts, 3}, {in, 10}, {out, 10}});
  };
  row(QStringLiteral("Ист.бол."), QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Отчество"),
      QStringLiteral("Дата рожд."), QStringLiteral("ТС"), QStringLiteral("Дата пост."), QStringLiteral("Дата вып."));
  for (const TRec& t : table) {
    // Each printed stay is preceded by its own 102-wide rule, and the loop is closed by the final
    // rule.
    if (!t.print) continue;
    a.rule(102);
    row(t.NOMIB, t.FAMILY, t.NAME, t.FATHER, t.DR, QString::number(t.TIP_STAC), t.IN_STAC, t.OUT_STAC);
  }
  a.rule(102);
}
