/*
 * Works out two inputs of a case's price: a diagnosis code normalised for lookups, and the
 * record's level of care. NormalizeMkb maps a code through the mkbMap table before 2016 and early
 * in the year, and otherwise drops one trailing non-digit. GetCareLevel takes the level from the
 * institution's monthly plan for day-care rows (tip_stac other than 1) and for payment kind 6, and
 * otherwise from a digit of the standard's code. Both use statements from statements_ and finish
 * each one after reading its first row. GetCareLevel also stores the level in st.Row.UR_COST.
 */
#include "pricing/Pricing.h"
#include "data/Statements.h"

#include "common/Operator.h"
#include "common/Text.h"

#include <QVariant>

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

QString Pricing::NormalizeMkb(const PricingContext& ctx, const QString& code) {
  const QString trimmed = TrimSpaces(code);
  // A blank code is returned as given, untrimmed.
  if (trimmed.isEmpty()) return code;
  // The mapping table is used only when the year is before 2016 and MonthIndex is below 3.
  if (ctx.Year() < 2016 && ctx.MonthIndex < 3) {
    Statement& q = statements_.get(QStringLiteral("mkbMap"),
                                   QStringLiteral("select mk.mkb_old, mk.mkb_new from mkb_to_mkb14 mk\n"
                                                  "where mk.mkb_old=:mkb"));
    // The untrimmed code is bound. A code with no mapping row comes back trimmed.
    q.bind(QStringLiteral(":mkb"), code);
    q.exec();
    const bool found = q.next();
    const QString mapped = found ? q.value(1).toString() : trimmed;
    q.finish();
    return mapped;
  }
  QString t = trimmed;
  // Only one trailing character is dropped, for example "A09.9+" becomes "A09.9". The code is not
  // empty here, so back() is valid.
  if (!isAsciiDigit(t.back())) t.chop(1);
  return t;
}

int Pricing::GetCareLevel(const PricingContext& ctx, const PricingCursorRow& row) {
  int level = 0;
  if (row.tip_stac != 1 || ctx.CurOplat == 6) {
    // Level from the institution's plan for the profile and the discharge month. Of doubled
    // plan rows the one of the lowest id decides; of doubled month rows, the greatest volumes.
    Statement& q = statements_.get(
        QStringLiteral("plan"),
        QStringLiteral("select first 1 iif(coalesce(p2.pgk_m,0)>0, iif(coalesce(l.fed_lpu,0)=1,5,4), "
                       "iif(coalesce(p2.pgg_m,0)>0,3,1)) urov from planindex p\n"
                       "join lpu l on l.id=p.lpu\n"
                       "join plan2month p2 on p2.plan_idx=p.id\n"
                       "where p.lpu=:lpu and p.oplat=:oplat and p.ts=:ts and p.profile=:prof and p2.n_month=:M\n"
                       "order by p.id, coalesce(p2.pgk_m,0) desc, coalesce(p2.pgg_m,0) desc"));
    q.bind(QStringLiteral(":lpu"), ctx.LpuId);
    q.bind(QStringLiteral(":ts"), row.tip_stac);
    q.bind(QStringLiteral(":oplat"), ctx.CurOplat);
    q.bind(QStringLiteral(":prof"), row.PR_OMS);
    q.bind(QStringLiteral(":M"), row.OUT_STAC.month());
    q.exec();
    if (q.next()) {
      level = q.value(0).toInt();
    } else {
      // With no plan row the level stays 0 and the record is listed for a zero price.
      ZeroPriceRows.push_back({row.ID, zero_reason::kNoLicence});
    }
    q.finish();
  } else {
    // Level from the standard's code: the first character less one for a short code, the 12th
    // plus one for a long one.
    const QString& code = row.KOD_MES;
    // The length is taken after trimming, but the digit is read from the untrimmed code.
    const bool shortCode = TrimSpaces(code).size() < 12;
    const qsizetype pos = shortCode ? 0 : 11;
    if (pos < code.size() && isAsciiDigit(code[pos])) {
      const int digit = code[pos].unicode() - u'0';
      level = shortCode ? digit - 1 : digit + 1;
      if (level == 2) level = 1;
      if (level == 4) {
        Statement& q =
            statements_.get(QStringLiteral("fedLpu"), QStringLiteral("select l.fed_lpu from lpu l where l.id=:lpu"));
        q.bind(QStringLiteral(":lpu"), ctx.LpuId);
        q.exec();
        if (q.next() && q.value(0).toInt() == 1) level = 5;
        q.finish();
      }
    } else {
      // A missing or non-digit character gives this message and level 0.
      message(QStringLiteral("Не указан код МЭС ") + row.FAMILY + u' ' + row.NAME + u' ' + row.FATHER + u'\n' +
                  row.KOD_MES);
      level = 0;
    }
  }
  st.Row.UR_COST = level;
  return level;
}
