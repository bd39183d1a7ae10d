/*
 * Builds the local SQL of a pass's stay and treatment-record selections from one shared condition
 * text, and gathers their parameters. Both selections get the same period, population and
 * repeat-upload condition, so the stays and their records match.
 */
#include "reception/StaySelection.h"

#include "run/ReportSql.h"
#include "run/RunContext.h"

namespace reception {

namespace {

// %1 follows the two period alternatives inside their parentheses, so the repeat-upload text must
// be empty or start with a joining operator. %2 becomes the comparison with the given code.
const char* kStayConditions =
    "(s.tip_stac=:tip_stac) and (s.family is not null) and (s.name is not null) and (s.pol is not null) and "
    "(s.obl is not null) and (s.nomib is not null) and (s.socium is not null) and (s.in_stac is not null) and "
    "(s.out_stac is not null) and (s.dz is not null) and (s.pol_obl is not null) and "
    "(((s.out_stac>=:ps) and (s.out_stac<=:pp) and (s.res_lecen<>6)) or "
    "((s.dz>=:ps) and (s.dz<=:pp) and (s.res_lecen=6)) %1 ) and (s.pol_obl %2 '1137')";

// The stay conditions with the repeat-upload condition and the population's comparison, both
// texts of the program.
QString stayConditions(const QString& repeatUplCondition, bool localResidents) {
  // Both placeholders are filled in one pass, so any % marker inside the condition text is left as
  // it stands.
  return QString::fromLatin1(kStayConditions)
      .arg(repeatUplCondition, localResidents ? QStringLiteral("=") : QStringLiteral("<>"));
}

}  // namespace

QString StaySelectionSql(const QString& repeatUplCondition, bool localResidents) {
  return QStringLiteral("Select s.* from stacion.dbf s Where ") + stayConditions(repeatUplCondition, localResidents) +
         QStringLiteral(" and (s.id in (select m.id from mtl.dbf m where m.oplat=:oplat group by m.id) )");
}

QString RecordSelectionSql(const QString& repeatUplCondition, bool localResidents) {
  return QStringLiteral("Select m.* from mtl.dbf m Where (m.oplat=:oplat) and m.id in (select s.id from stacion.dbf s "
                        "Where ") +
         stayConditions(repeatUplCondition, localResidents) + QStringLiteral(")");
}

// The period parameters plus the payment kind, which both selections filter on.
dbf::Params SelectionParams(const RunContext& ctx) {
  dbf::Params p = PeriodParams(ctx);
  p.set(QStringLiteral("oplat"), ctx.st.CurOplat);
  return p;
}

}  // namespace reception
