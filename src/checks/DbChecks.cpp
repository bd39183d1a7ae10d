/*
 * Looks in the database for other stays of the same person: namesakes within four report numbers,
 * stays whose dates overlap within a slot's report list, and repeated cases with the same dates. A
 * person is matched by family, name, patronymic and birth date, with a missing patronymic matching
 * one stored empty or null. The stay itself and stays with sum_mek set are left out. Report lists
 * come from st.ReportLists, cut to ReportCounts. The slot queries are kept in statements_ under a
 * name that carries the list length and are rebound on each call.
 */
#include "checks/DbChecks.h"

#include "checks/MekErrors.h"
#include "run/RunContext.h"

#include <QVariant>
#include <algorithm>

namespace {

// "(:r1, :r2, ...)" for a list of n report numbers.
QString listPlaceholders(size_t n) {
  // For example, n=3 gives "(:r1, :r2, :r3)" and n=0 gives "()". Both callers avoid the empty
  // list.
  QStringList p;
  for (size_t i = 1; i <= n; ++i) p << QStringLiteral(":r%1").arg(i);
  return QLatin1Char('(') + p.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void bindList(Statement& q, const std::vector<int>& repns) {
  // Numbering starts at 1, matching listPlaceholders.
  for (size_t i = 0; i < repns.size(); ++i) q.bind(QStringLiteral(":r%1").arg(i + 1), repns[i]);
}

// A person's patronymic as the searches match it: one that is missing is stored empty or null, and
// either is the same person's. The index of the person's columns serves both branches.
#define SAME_PERSON \
  "s.family=:family and s.name=:name and (s.father=:father or (s.father is null and 1=:no_father)) and s.dr=:dr"

void bindPerson(Statement& q, qint32 caseId, const QString& family, const QString& name, const QString& father,
                const QDate& dr, const QDate& inStac, const QDate& outStac) {
  q.bind(QStringLiteral(":id_ill"), caseId);
  q.bind(QStringLiteral(":family"), family);
  q.bind(QStringLiteral(":name"), name);
  // A null patronymic is bound as empty text. no_father is 1 for both null and empty, so either
  // one matches a stored empty or null value.
  q.bind(QStringLiteral(":father"), father.isNull() ? QStringLiteral("") : father);
  q.bind(QStringLiteral(":no_father"), father.isEmpty() ? 1 : 0);
  q.bind(QStringLiteral(":dr"), dr);
  q.bind(QStringLiteral(":in_stac"), inStac);
  q.bind(QStringLiteral(":out_stac"), outStac);
}

}  // namespace

// The statements are bound to the run's transaction and share one refusal text.
DbChecks::DbChecks(RunContext& ctx) : ctx_(ctx), statements_(ctx.tx, Refusal::DriverText()) {}

DbChecks::~DbChecks() = default;

// Runs the search on the run's own database.
std::unordered_set<qint32> DbChecks::StaysWithNamesakes(const std::array<int, 4>& repns) {
  return StaysWithNamesakes(ctx_.db, repns);
}

std::unordered_set<qint32> DbChecks::StaysWithNamesakes(const QSqlDatabase& db, const std::array<int, 4>& repns) {
  // The search binds the stay's texts: a missing one may go as an empty text, so it is matched
  // as one; a missing patronymic matches one stored empty or null. The dates of stay are left to
  // the search. One test per stay that stops at the first namesake: a join gave every pair of a
  // person's stays, the square of a large group.
  Statement q(db,
              QStringLiteral("select s0.id_ill from stacion s0\r"
                             "where s0.repn in (:r1, :r2, :r3, :r4) and exists (select 1 from stacion s\r"
                             "where s.family=coalesce(s0.family, '') and s.name=coalesce(s0.name, '') and "
                             "(s.father=coalesce(s0.father, '') or (s.father is null and coalesce(s0.father, '')='')) "
                             "and s.dr=s0.dr and s.id_ill<>s0.id_ill and s.sum_mek is null)"),
              Refusal::DriverText());
  // Binds all four report numbers to :r1 to :r4.
  for (size_t i = 0; i < repns.size(); ++i) q.bind(QStringLiteral(":r%1").arg(i + 1), repns[i]);
  q.exec();
  std::unordered_set<qint32> out;
  while (q.next()) out.insert(q.value(0).toInt());
  // Checked after the loop, once every row has been read.
  q.checkRead();
  return out;
}

// Words for payment kinds 1, 2, 6 and 7; any other code gives an empty string.
QString DbChecks::PaymentKindWord(int oplat) {
  switch (oplat) {
    case 1: return QStringLiteral("ОМС");
    case 2: return QStringLiteral("Бюджет");
    case 6: return QStringLiteral("ВМП");
    case 7: return QStringLiteral("Реабил.");
    default: return QString();
  }
}

QString DbChecks::HospitalTypeWord(int tipStac) {
  switch (tipStac) {
    case 1: return QStringLiteral("КС");
    case 2: return QStringLiteral("Ст.при Пол.");
    case 3: return QStringLiteral("Ст.на Дому");
    case 4: return QStringLiteral("Ст.при Стац.");
    default: return QString();
  }
}

std::vector<int> DbChecks::reportList(int slot) const {
  // at() throws for a slot outside the arrays. The count is clamped to 0 to list size, so a
  // negative count gives an empty list.
  const auto& list = ctx_.st.ReportLists.at(static_cast<size_t>(slot));
  const int count = std::clamp(ctx_.st.ReportCounts.at(static_cast<size_t>(slot)), 0, static_cast<int>(list.size()));
  std::vector<int> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(list[static_cast<size_t>(i)].Repn);
  return out;
}

void DbChecks::FindOverlapsInDatabase(int slot, qint32 caseId, const QString& family, const QString& name,
                                      const QString& father, const QDate& dr, const QDate& inStac,
                                      const QDate& outStac, MekState& mek, bool& rowErrorFlag) {
  const std::vector<int> repns = reportList(slot);
  // With no reports in the slot there is no query, and rowErrorFlag is left as it was.
  if (repns.empty()) return;
  // s.repn+0: the stay is found by the person's index whatever the index statistics say; by the
  // report's index every call would read the whole report.
  Statement& q = statements_.get(QStringLiteral("overlaps%1").arg(repns.size()), [&repns] {
    return QStringLiteral(
        "select s.nomib, r.tip_stac, r.oplat, r.repn from stacion s\r"
        "join mtl m on m.id_ill=s.id_ill\r"
        "join reports r on r.repn=s.repn+0\r"
        "where " SAME_PERSON "\r"
        "     and s.in_stac<:out_stac and s.out_stac>:in_stac\r"
        "     and s.id_ill<>:id_ill and s.sum_mek is null\r"
        "     and r.repn in %1\r"
        "order by r.repn, s.id_ill, m.nom_mtl").arg(listPlaceholders(repns.size()));
  });
  bindPerson(q, caseId, family, name, father, dr, inStac, outStac);
  bindList(q, repns);
  q.exec();
  QString kindWord, typeWord;
  while (q.next()) {
    // Any overlap sets the flag. The join with mtl gives one row, and so one text entry, per
    // record of the other stay.
    rowErrorFlag = true;
    const QString k = PaymentKindWord(q.value(2).toInt());
    const QString t = HospitalTypeWord(q.value(1).toInt());
    // An unknown code keeps the word from an earlier row, so the first row with an unknown code
    // leaves the word empty.
    if (!k.isEmpty()) kindWord = k;
    if (!t.isEmpty()) typeWord = t;
    mek.MekErrorText += QStringLiteral("Пересечение сроков с №") + q.value(0).toString() + QLatin1Char(' ') + kindWord +
                        QStringLiteral(" (") + typeWord + QStringLiteral(");");
  }
  q.finish();
}

void DbChecks::FindRepeatCasesInDatabase(int slot, qint32 nomMtl, qint32 caseId, const QString& family,
                                         const QString& name, const QString& father, const QDate& dr,
                                         const QDate& inStac, const QDate& outStac, MekState& mek) {
  const std::vector<int> repns = reportList(slot);
  // With an empty list, only reports with see1=1 and see2=1 are searched.
  const QString reports = repns.empty()
                              ? QStringLiteral("(r.see1=1 and r.see2=1)")
                              : QStringLiteral("(r.repn in %1 or (r.see1=1 and r.see2=1))").arg(listPlaceholders(repns.size()));
  // s.repn+0: as in FindOverlapsInDatabase.
  Statement& q = statements_.get(QStringLiteral("repeats%1").arg(repns.size()), [&reports] {
    return QStringLiteral(
        "select r.tip_stac, r.oplat, r.repn, count(distinct uc.id) u_cnt, count(distinct uc1.id) u_cnt1 from stacion s\r"
        "join mtl m on m.id_ill=s.id_ill\r"
        "join reports r on r.repn=s.repn+0\r"
        "left join operat o1 on o1.id_ill=:id_ill and o1.nom_mtl=:nom_mtl\r"
        "left join usl_cost uc1 on uc1.uslug=o1.uslug and (uc1.ts=r.tip_stac or (uc1.ts=5 and r.tip_stac<>1)) "
        "and uc1.dbeg<=o1.date_oper and (uc1.dend>=o1.date_oper or uc1.dend is null)\r"
        "left join operat o on o.id_ill=m.id_ill and o.nom_mtl=m.nom_mtl\r"
        "left join usl_cost uc on uc.uslug=o.uslug and (uc.ts=r.tip_stac or (uc.ts=5 and r.tip_stac<>1)) "
        "and uc.dbeg<=s.out_stac and (uc.dend>=s.out_stac or uc.dend is null)\r"
        "where " SAME_PERSON "\r"
        "     and s.in_stac=:in_stac and s.out_stac=:out_stac and s.id_ill<>:id_ill and s.sum_mek is null and\r"
        "     %1\r"
        "group by r.tip_stac, r.oplat, r.repn\r"
        "order by r.repn").arg(reports);
  });
  bindPerson(q, caseId, family, name, father, dr, inStac, outStac);
  // The current record's number selects its own services (o1), which are counted in u_cnt1.
  q.bind(QStringLiteral(":nom_mtl"), nomMtl);
  bindList(q, repns);
  q.exec();
  bool any = false;
  QString kindWord, typeWord;
  while (q.next()) {
    any = true;
    // A row is skipped when either the other stay's services or this record's services have a
    // matching cost, counted in u_cnt and u_cnt1.
    if (q.value(3).toLongLong() != 0 || q.value(4).toLongLong() != 0) continue;
    const QString k = PaymentKindWord(q.value(1).toInt());
    const QString t = HospitalTypeWord(q.value(0).toInt());
    if (!k.isEmpty()) kindWord = k;
    if (!t.isEmpty()) typeWord = t;
    const int repn = q.value(2).toInt();
    // A repeat inside the run's own reports is error 71; one found in another seen report is error
    // 70.
    const bool inRun = std::find(repns.begin(), repns.end(), repn) != repns.end();
    if (inRun)
      AddMekError(mek, QStringLiteral("Запись дублируется в ") + kindWord + QStringLiteral(" (") + typeWord + QLatin1Char(')'),
                  71, caseId);
    else
      AddMekError(mek, QStringLiteral("Запись оплачена ранее в ") + kindWord + QStringLiteral(" (") + typeWord + QLatin1Char(')'),
                  70, caseId);
  }
  q.finish();
  // The rule is written once after any row is found, even when every row was skipped.
  if (any) ctx_.act.rule(74);
}
