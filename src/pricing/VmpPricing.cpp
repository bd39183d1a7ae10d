/*
 * Prices one row of a ВМП case. It counts the row's bed-days and care level, reads the record's
 * operations and the method valid at the end of the discharge month, and checks the method's
 * diagnosis, service and anaesthesia lists. It then writes the tariff into the row's price or
 * lists the row with a zero-price reason. It works on the shared state st, whose DischargeMonthEnd
 * must already be set, and reuses prepared statements by key.
 */
#include "pricing/Pricing.h"
#include "data/Statements.h"

#include "common/Calendar.h"
#include "common/ReportPeriod.h"
#include "common/Text.h"

#include <QVariant>

namespace {

const QString kStentService = QStringLiteral("A16.12.004.009");

// Coronary stenting tariffs from August 2017 on by the number of stents (1, 2, 3 or more).
constexpr qint64 kStentCostGrp27[3] = {155748'88, 214154'71, 272560'54};
constexpr qint64 kStentCostGrp28[3] = {138869'51, 190945'58, 243021'65};

}  // namespace

void Pricing::PriceVmpCase(const PricingContext& ctx, const PricingCursorRow& row) {
  RowPrice& r = st.Row;
  st.RowBedDays = CountStayDays(calendar_, row.LPU, row.tip_stac, row.STARTD, row.FINISH);
  r.UR_COST = GetCareLevel(ctx, row);

  // The record's operations: the last service, the stents, any anaesthesia.
  QString lastService;
  int stents = 0;
  bool anaesthesia = false;
  {
    Statement& q = statements_.get(QStringLiteral("operat"),
                                   QStringLiteral("select o.uslug, o.anaesthes from operat o\n"
                                                  "where o.id_ill=:id_ill and o.nom_mtl=:nom_mtl order by o.id"));
    q.bind(QStringLiteral(":id_ill"), row.ID_ILL);
    q.bind(QStringLiteral(":nom_mtl"), row.NOM_MTL);
    q.exec();
    // Operations come ordered by id, so lastService is the last operation's service. Every stent
    // service counts, and any non-zero anaesthesia flag sets anaesthesia.
    while (q.next()) {
      lastService = TrimSpaces(q.value(0).toString());
      if (lastService == kStentService) ++stents;
      const QVariant a = q.value(1);
      if (!a.isNull() && a.toInt() != 0) anaesthesia = true;
    }
    q.finish();
  }

  // The method, valid at the end of the discharge month.
  bool found = false;
  int methodId = 0, grp = 0;
  Money cost;
  QString diags, services;
  QVariant anaestes;
  {
    Statement& q =
        statements_.get(QStringLiteral("vmp"),
                        QStringLiteral("select v.id, v.vmp_mes, v.vmp_kod, v.diags, v.uslug, v.cost, v.anaestes, "
                                       "v.grp from vmp v\n"
                                       "where v.vmp_mes=:v_mes and v.datefrom<=:dbeg and ((v.dateto>=:dbeg) or "
                                       "(v.dateto is null)) and v.met_kod=:v_met order by v.id"));
    q.bind(QStringLiteral(":v_mes"), row.KOD_MES);
    q.bind(QStringLiteral(":dbeg"), st.DischargeMonthEnd);
    q.bind(QStringLiteral(":v_met"), row.VMP_MET);
    q.exec();
    // Only the first matching method by id is used; a null cost reads as zero.
    if (q.next()) {
      found = true;
      methodId = q.value(0).toInt();
      diags = q.value(3).toString();
      services = q.value(4).toString();
      cost = q.value(5).isNull() ? Money() : Money::fromDouble(q.value(5).toDouble());
      anaestes = q.value(6);
      grp = q.value(7).toInt();
    }
    q.finish();
  }

  const QString d = NormalizeMkb(ctx, row.STAC_DIAG);
  const QString d3 = d.left(3), d5 = d.left(5);
  // A code matches only when wrapped in commas, so a list must start and end with a comma.
  // Example: diagnosis C50.12 passes against a list holding C50, C50.1 or C50.12.
  const auto listed = [](const QString& list, const QString& code) {
    return list.contains(u',' + code + u',');
  };

  QString verdict;
  if (!found) {
    verdict = zero_reason::kNoVmpMethod;
  } else {
    st.VmpCost = cost;
    r.KSG_ID = methodId;
    // The checks run in turn and a later failure overwrites the reason, so anaesthesia outranks
    // service, which outranks diagnosis. An empty list skips its check.
    if (!TrimSpaces(diags).isEmpty() && !listed(diags, d3) && !listed(diags, d5) && !listed(diags, d))
      verdict = zero_reason::kVmpDiagnosis;
    if (!TrimSpaces(services).isEmpty() && !listed(services, lastService)) verdict = zero_reason::kVmpService;
    const QString a = TrimSpaces(anaestes.toString());
    // A method demand other than blank or 0 must be 1 when the record had anaesthesia and 0 when
    // it had none.
    if (!anaestes.isNull() && !a.isEmpty() && a != QStringLiteral("0") && anaestes.toInt() != (anaesthesia ? 1 : 0))
      verdict = zero_reason::kVmpAnaesthesia;
  }
  // A missing method or a failed check clears the cost and group number and lists the row with its
  // reason.
  if (!verdict.isEmpty()) {
    st.VmpCost = Money();
    r.KSG_ID = 0;
    ZeroPriceRows.push_back({row.ID, verdict});
  }

  if (st.VmpCost > Money()) {
    // Example: two stents in group 27 take kStentCostGrp27[1]; three or more take the last entry.
    if (FromMonthOf2017(ctx.Year(), ctx.MonthIndex + 1, 8) && stents > 0 && (grp == 27 || grp == 28)) {
      const qint64* table = grp == 27 ? kStentCostGrp27 : kStentCostGrp28;
      st.VmpCost = Money::fromKopecks(table[std::min(stents, 3) - 1]);
    }
    r.KDOMS = r.KDMES = st.RowBedDays;
    r.OCNCOST = st.VmpCost.toDouble();
    r.OCNCOSTPOMES = r.OCNCOST;
  } else {
    // A zero cost, from a failed check or a method without a cost, leaves the bed-day columns and
    // prices at 0.
    r.KDOMS = r.KDMES = 0;
    r.OCNCOST = r.OCNCOSTPOMES = 0;
  }
  // Recorded after pricing so later rows can tell which stay was last priced.
  st.CurrentCaseId = row.ID_ILL;
}
