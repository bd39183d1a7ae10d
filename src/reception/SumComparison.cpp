/*
 * Compares a pass's computed amounts with the institution's after pricing and writes the results
 * into the act. CompareWithInstitutionSums is the entry point. With registry packages, it pairs
 * each row of sp_analiz with the stay's first package patient and writes a difference row whenever
 * the patient's summed sheet amounts differ from the computed cost. Without packages, only a zero
 * total line is written. It then stores the population's computed bed-days and lists the records
 * priced at zero, taking each reason from the pricing pass's ZeroPriceRows.
 */
#include "reception/SumComparison.h"

#include "common/Money.h"
#include "common/Operator.h"
#include "common/Text.h"
#include "reception/ActTables.h"
#include "data/Statements.h"
#include "documents/DocumentCommon.h"
#include "reception/PricingPass.h"
#include "reception/ReportSlots.h"
#include "run/Gauge.h"
#include "run/RunContext.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>
#include <unordered_map>

namespace reception {

namespace {

// A null column gives an empty text rather than the variant's own conversion.
QString textOf(const QSqlRecord& r, const char* name) {
  const QVariant v = r.value(QLatin1String(name));
  return v.isNull() ? QString() : v.toString();
}

// An empty or blank text gives an empty initial.
QString initial(const QString& s) { return TrimSpaces(s).left(1); }

struct AnalizRow {
  QString Family, Name, Father, Nomib;
  Money MtlCost;
  int IdIll = 0;
};

// The rows of the per-patient comparison and its total line.
void WriteComparisonRows(RunContext& ctx, int population, const std::vector<int>& repns) {
  RunState& st = ctx.st;
  ActWriter& act = ctx.act;
  Money difference;
  // Only registry packages carry the institution's amount of each patient.
  if (st.XmlPackagesFound) {
    std::vector<AnalizRow> rows;
    {
      Statement q(ctx.db);
      q.prepare(QStringLiteral("select * from sp_analiz (:repn1, :repn2, :repn3, :repn4)"));
      BindReportNumbers(q, QStringLiteral(":repn"), repns, false);
      q.exec();
      while (q.next()) {
        const QSqlRecord r = q.record();
        AnalizRow a;
        a.Family = textOf(r, "FAMILY");
        a.Name = textOf(r, "NAME");
        a.Father = textOf(r, "FATHER");
        a.Nomib = textOf(r, "NOMIB");
        const QVariant cost = r.value(QStringLiteral("MTLCOSTMTL"));
        a.MtlCost = cost.isNull() ? Money() : Money::fromDouble(cost.toDouble());
        a.IdIll = r.value(QStringLiteral("ID_ILL")).toInt();
        rows.push_back(a);
      }
    }
    const QString text = population == kLocalPopulation ? QStringLiteral("Поиск разницы в суммах... ")
                                                        : QStringLiteral("Поиск разницы в суммах...");
    Gauge gauge(ctx.op, text, qint64(rows.size()));

    // The first package patient of each stay.
    std::unordered_map<int, size_t> patientOfStay;
    // emplace keeps the first index for a repeated CaseId, so later package patients of the same
    // stay are not compared.
    for (size_t i = 0; i < st.XmlPatients.size(); ++i) patientOfStay.emplace(st.XmlPatients[i].CaseId, i);

    for (size_t i = 0; i < rows.size(); ++i) {
      const AnalizRow& a = rows[i];
      const auto it = patientOfStay.find(a.IdIll);
      // Rows whose stay has no package patient are skipped without a line.
      if (it != patientOfStay.end()) {
        Money amount;
        for (const PatientSheet& sheet : st.XmlPatients[it->second].Sheets) amount += Money::fromDouble(sheet.Sumv);
        // Both sides are rounded before comparing. For example, 100.004 against 100.00 both become
        // 100.00, so no row is written.
        if (RoundToKopecks(amount) != RoundToKopecks(a.MtlCost)) {
          WriteDifferenceRow(act, {a.Nomib, a.Family, a.Name, a.Father, amount.shortText(), RoundToKopecks(a.MtlCost),
                                   RoundHalfUpToKopecks(amount - a.MtlCost)});
          // The difference builds up unrounded and is rounded once for the total.
          difference += amount - a.MtlCost;
        }
      }
      gauge.step();
    }
  }
  WriteDifferenceTotal(act, RoundHalfUpToKopecks(difference));
}

// The population's computed bed-days.
int ComputedBedDays(RunContext& ctx, const documents::ReportSet& reports) {
  Statement q(ctx.db);
  q.prepare(reports.sql(QStringLiteral("select sum(KDOMS) from MTL\nwhere repn in (:repns)")));
  reports.bind(q);
  q.exec();
  // No sum (no records) comes back as null, which toInt turns into 0.
  return q.next() ? q.value(0).toInt() : 0;
}

// The records priced with zero cost, each with the reason the pricing gave. The records are read by
// their reports and their stays by key ("m.id_ill+0" keeps the engine from scanning every stay of
// the database instead).
void WriteZeroCostRecords(RunContext& ctx, int population, const documents::ReportSet& reports) {
  RunState& st = ctx.st;
  Statement q(ctx.db);
  q.prepare(
      reports.sql(QStringLiteral(
             "select t.nomib,t.family,t.name,t.father, t.id, t.ksg_id, t.ocncost, t.app_cost, t.cost from\n"
             "   (select s.nomib,s.family,s.name,s.father, m.id, m.ksg_id, m.ocncost, m.app_cost, "
             "sum(coalesce(o.cost,0)) cost from mtl m\n"
             "    join stacion s on m.id_ill+0=s.id_ill\n"
             "    left join operat o on o.id_ill=m.id_ill and o.nom_mtl=m.nom_mtl\n"
             "    where (m.repn in (:repns)) and "
             "m.oplat=:oplat and s.sum_mek is null\n"
             "    group by s.nomib,s.family,s.name,s.father, m.id, m.ksg_id, m.ocncost, m.app_cost\n"
             "    order by s.family,s.name,s.father) t\n"
             "where ((t.ocncost=0 or (t.ocncost is null)) or (t.ocncost=t.app_cost) or (t.ocncost=t.cost)) and\n"
             "      (t.ksg_id=0 or t.ksg_id is null)\n"
             "order by t.family,t.name,t.father,t.id")));
  reports.bind(q);
  q.bind(QStringLiteral(":oplat"), st.CurOplat);
  q.exec();
  // Nothing at all, not even the heading, is written when no record qualifies.
  if (!q.next()) return;

  std::unordered_map<int, QString> reasons;
  // For a repeated MtlId only the first reason is kept; records without a reason get an empty
  // column.
  for (const rNull& z : st.ZeroPriceRows) reasons.emplace(z.MtlId, z.Reason);

  ActWriter& act = ctx.act;
  act.line();
  act.line(population == kLocalPopulation ? QStringLiteral("Внимание: некоторые записи по местному населению")
                                          : QStringLiteral("Внимание: некоторые записи по иногороднему населению"));
  act.line(QStringLiteral("          были рассчитаны с нулевой стоимостью койко дня"));
  act.rule(86);
  act.row({{QStringLiteral("Ист.бол."), 10}, {QStringLiteral("Фамилия И.О."), 22}, {QStringLiteral("Возможная ошибка"), 50}});
  act.rule(86);
  // A do-while loop is used because the first row was already fetched by the emptiness test.
  do {
    const QSqlRecord r = q.record();
    const auto it = reasons.find(r.value(QStringLiteral("ID")).toInt());
    act.row({{TrimSpaces(textOf(r, "NOMIB")) + QStringLiteral(" "), 10},
             {TrimSpaces(textOf(r, "FAMILY")) + QStringLiteral(" ") + initial(textOf(r, "NAME")) + QStringLiteral(".") +
                  initial(textOf(r, "FATHER")) + QStringLiteral(" "),
              22},
             {it == reasons.end() ? QString() : it->second, 50}});
  } while (q.next());
  act.rule(86);
}

}  // namespace

void CompareWithInstitutionSums(RunContext& ctx, int population) {
  RunState& st = ctx.st;
  const bool local = population == kLocalPopulation;
  // Only the local pass depends on DataPresent; the out-of-region pass always goes on.
  if (local && !st.DataPresent) return;
  const std::vector<int> repns = ReportNumbers(st, population);

  if (st.ComparisonTableOpen) {
    // The flag is cleared before writing, so the per-patient table is written once per run, by
    // whichever population reaches it first.
    st.ComparisonTableOpen = false;
    WriteComparisonRows(ctx, population, repns);
  }
  const auto reports = documents::ReportSet::Slots(st, population);
  (local ? st.ComputedBedDaysLocal : st.ComputedBedDaysInog) = ComputedBedDays(ctx, reports);
  WriteZeroCostRecords(ctx, population, reports);
}

}  // namespace reception
